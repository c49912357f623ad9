// Colour formats and pixel images.
#include "Library/Main/VkBaseImage.h"

#include <cstring>

#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

// File label passed with __LINE__ to the allocator for tracing.
constexpr const char* kSource = "Source\\Library\\Main\\VkBaseImage";

// Indexes into the four-element arrays of CHANNEL_LAYOUT and of channel values.
enum Channel { kRed, kGreen, kBlue, kAlpha };

// shift is the lowest set bit and width the length of the run of set bits starting there; bits
// above a gap are ignored. 0x07E0 gives shift 5 and width 6.
void MaskShiftWidth(uint32_t mask, uint8_t* shift, uint8_t* width) {
    *shift = 0;
    *width = 0;
    // Needed: with no set bit, the scan below would never stop.
    if (mask == 0) return;
    int low = 0;
    while (!((mask >> low) & 1)) ++low;
    int run = 0;
    while (low + run < 32 && ((mask >> (low + run)) & 1)) ++run;
    *shift = uint8_t(low);
    *width = uint8_t(run);
}

// The fields every standard format writes: red, green and blue as the bytes
// of a little-endian 0xRRGGBB, no alpha.
void SetStandardChannels(PIXEL_FORMAT* format, int bytes, int bits) {
    // formatType 0 is uncompressed rows; channelCount 0 is the mask-based layout. The unused
    // fields are left to each caller.
    format->formatType = 0;
    format->channelCount = 0;
    format->channelDepth = 0;
    format->floatFlag = 0;
    format->bytesPerPixel = uint8_t(bytes);
    format->bitsPerPixel = uint8_t(bits);
    format->redMask = 0xFF0000;
    format->greenMask = 0xFF00;
    format->blueMask = 0xFF;
    format->alphaMask = 0;
    format->redShift = 16;
    format->greenShift = 8;
    format->blueShift = 0;
    format->alphaShift = 0;
    format->redWidth = format->greenWidth = format->blueWidth = 8;
    format->alphaWidth = 0;
}

// Little-endian. 1 to 3 bytes read that many; any other count, 0 included, reads four.
uint32_t ReadCode(const uint8_t* at, int bytes) {
    switch (bytes) {
        case 1: return at[0];
        case 2: return uint32_t(at[0]) | uint32_t(at[1]) << 8;
        case 3: return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
        default: return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
}

// Low byte first; a count of 0 writes nothing.
void WriteCode(uint8_t* at, int bytes, uint32_t code) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(code >> (8 * i));
}

// Palette entries are four bytes: blue, green, red, then a fourth. They are packed like a 32-bit
// pixel, so {0x10,0x20,0x30,0x40} becomes 0x40302010 and the standard masks pick red, green and
// blue from it.
uint32_t PaletteWord(const PIXEL_FORMAT& format, int index) {
    const uint8_t* entry = format.palette + 4 * index;
    return uint32_t(entry[3]) << 24 | uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
}

int Clamp255(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// An 8-bit value in a channel of `width` bits: truncated when narrower.
uint32_t FromEight(int value, int width) {
    if (width <= 8) return uint32_t(value) >> (8 - width);
    return uint32_t(uint64_t(value) * ((uint64_t(1) << width) - 1) / 255);
}

// A channel value widened or narrowed from `from` to `to` bits.
uint32_t ChangeWidth(uint32_t value, int from, int to) {
    if (from == to) return value;
    if (from > to) return value >> (from - to);
    // Returned early because the divisor 2^from-1 would be zero.
    if (from == 0) return 0;
    uint64_t grow = (uint64_t(1) << (to - from)) - 1;
    return uint32_t((uint64_t(value) << (to - from)) + uint64_t(value) * grow / ((uint64_t(1) << from) - 1));
}

bool InBounds(const PIXEL_IMAGE& image, int x, int y) {
    // The unsigned casts turn negatives into huge values, so one comparison per axis rejects both
    // sides.
    return image.pixels && unsigned(x) < unsigned(image.width) && unsigned(y) < unsigned(image.height);
}

uint8_t* PixelAt(const PIXEL_IMAGE& image, int x, int y) {
    // 64-bit offsets keep large images from overflowing int.
    return image.pixels + int64_t(y) * image.pitch + int64_t(x) * image.format.bytesPerPixel;
}

int CreateImage(int width, int height, const PIXEL_FORMAT& format, PIXEL_IMAGE* image) {
    if (width < 0 || height < 0) return -1;
    // Rows are padded to a multiple of 4 bytes: width 3 at 3 bytes per pixel gives 9, rounded to
    // 12.
    int64_t pitch = (int64_t(width) * format.bytesPerPixel + 3) / 4 * 4;
    // pitch must fit the int field.
    if (pitch > 0x7FFFFFFF) return -1;
    auto* pixels = static_cast<uint8_t*>(AllocateMemory(size_t(pitch) * size_t(height), kSource, __LINE__));
    if (!pixels) return -1;
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = int(pitch);
    image->pixels = pixels;
    image->mipLevels = 0;
    image->cubeFaces = 0;
    return 0;
}

// Writes one encoded pixel over every pixel of a rectangle (clipped already).
void FillRect(PIXEL_IMAGE* image, int x, int y, int width, int height, uint32_t code) {
    // The first row is written before it is copied down: an empty rectangle has none.
    if (width <= 0 || height <= 0) return;
    int bytes = image->format.bytesPerPixel;
    uint8_t* first = PixelAt(*image, x, y);
    // Only the first row is encoded pixel by pixel; the later rows are byte copies of it.
    for (int i = 0; i < width; ++i) WriteCode(first + i * bytes, bytes, code);
    for (int row = 1; row < height; ++row)
        memcpy(first + int64_t(row) * image->pitch, first, size_t(width) * bytes);
}

// Clips a rectangle to the image; false when it misses the image entirely.
bool ClipRect(const PIXEL_IMAGE& image, int* x, int* y, int* width, int* height) {
    // Clipping can leave width or height at zero or below (x = -20 with width 10) while still
    // returning true, so callers check the size again.
    if (*x >= image.width || *y >= image.height || *width <= 0 || *height <= 0) return false;
    if (*x < 0) {
        *width += *x;
        *x = 0;
    }
    if (*y < 0) {
        *height += *y;
        *y = 0;
    }
    // With x = -3, width 10 and an image 5 wide, the left clip gives width 7 at x 0 and this line
    // trims it to 5.
    if (*width > image.width - *x) *width = image.width - *x;
    if (*height > image.height - *y) *height = image.height - *y;
    return true;
}

// ---- DXT blocks -------------------------------------------------------------------

void Widen565(uint32_t colour, uint8_t* bgra) {
    bgra[0] = uint8_t((colour & 0x1F) * 255 / 31);
    bgra[1] = uint8_t(((colour >> 5) & 0x3F) * 255 / 63);
    bgra[2] = uint8_t(((colour >> 11) & 0x1F) * 255 / 31);
    bgra[3] = 255;
}

// Sixteen texels, rows of four, blue-green-red-alpha.
void DecodeColourBlock(const uint8_t* block, bool threeColourMode, uint8_t texels[16][4]) {
    uint32_t c0 = ReadCode(block, 2), c1 = ReadCode(block + 2, 2);
    uint8_t colours[4][4];
    Widen565(c0, colours[0]);
    Widen565(c1, colours[1]);
    // Only the colour-only type uses the three-colour mode. When c0 <= c1, the third colour is the
    // midpoint and the fourth is transparent black. Otherwise, for a red channel of 255 and 0, the
    // two in-between colours are 170 and 85.
    bool transparentMode = threeColourMode && c0 <= c1;
    for (int c = 0; c < 3; ++c) {
        if (transparentMode) {
            colours[2][c] = uint8_t((colours[0][c] + colours[1][c]) / 2);
            colours[3][c] = 0;
        } else {
            colours[2][c] = uint8_t((2 * colours[0][c] + colours[1][c]) / 3);
            colours[3][c] = uint8_t((colours[0][c] + 2 * colours[1][c]) / 3);
        }
    }
    colours[2][3] = 255;
    colours[3][3] = transparentMode ? 0 : 255;
    // Two bits per texel, texel 0 in the lowest bits, row by row.
    uint32_t indices = ReadCode(block + 4, 4);
    for (int i = 0; i < 16; ++i) memcpy(texels[i], colours[(indices >> (2 * i)) & 3], 4);
}

void DecodeExplicitAlpha(const uint8_t* block, uint8_t texels[16][4]) {
    // Four bits per texel, low nibble first, across 8 bytes; multiplying by 17 maps 15 to 255.
    for (int i = 0; i < 16; ++i) texels[i][3] = uint8_t(((block[i / 2] >> (4 * (i & 1))) & 0xF) * 17);
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t texels[16][4]) {
    int a0 = block[0], a1 = block[1];
    int alphas[8] = {a0, a1};
    // With a0 = 255 and a1 = 0, six steps are interpolated and alphas[2] = 6*255/7 = 218. When a0
    // <= a1, only four steps are interpolated and the last two codes are fixed at 0 and 255.
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    uint64_t indices = 0;
    // The 48 bits of three-bit indices are gathered into one integer before they are split up.
    for (int i = 0; i < 6; ++i) indices |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) texels[i][3] = uint8_t(alphas[(indices >> (3 * i)) & 7]);
}

void Unpremultiply(uint8_t texels[16][4]) {
    for (int i = 0; i < 16; ++i) {
        int alpha = texels[i][3];
        if (alpha == 0) continue;  // nothing to divide by: the stored colour stays
        // Colour is divided by alpha: 64 at alpha 128 becomes 127. The clamp catches colours above
        // their alpha.
        for (int c = 0; c < 3; ++c) texels[i][c] = uint8_t(Clamp255(texels[i][c] * 255 / alpha));
    }
}

// One face's first level into width x height 32-bit pixels.
void DecodeFace(const uint8_t* data, int type, int width, int height, uint8_t* out) {
    // Type 1 is 8-byte colour blocks. Types 2 to 5 are 16 bytes, alpha first and then colour: 2
    // and 3 use explicit alpha, 4 and 5 interpolated alpha, and 2 and 4 are also unpremultiplied.
    int blockBytes = type == 1 ? 8 : 16;
    // Only whole 4x4 blocks are decoded; a remainder of fewer than four pixels at the right or
    // bottom edge is left as the output buffer held it.
    for (int by = 0; by < height / 4; ++by) {
        for (int bx = 0; bx < width / 4; ++bx) {
            const uint8_t* block = data + (int64_t(by) * (width / 4) + bx) * blockBytes;
            uint8_t texels[16][4];
            if (type == 1) {
                DecodeColourBlock(block, true, texels);
            } else {
                DecodeColourBlock(block + 8, false, texels);
                if (type <= 3) DecodeExplicitAlpha(block, texels);
                else DecodeInterpolatedAlpha(block, texels);
                if (type == 2 || type == 4) Unpremultiply(texels);
            }
            // Each texel row is 4 pixels, 16 bytes, written to output row by*4+row at byte column
            // bx*16 of a row that is width*4 bytes long.
            for (int row = 0; row < 4; ++row)
                memcpy(out + (int64_t(by) * 4 + row) * width * 4 + int64_t(bx) * 16, texels[row * 4], 16);
        }
    }
}

// ---- Pixel conversion ------------------------------------------------------------------

struct CHANNEL_LAYOUT {
    // Arrays are indexed by Channel.
    uint32_t mask[4];
    int shift[4];
    int width[4];
};

CHANNEL_LAYOUT LayoutOf(const PIXEL_FORMAT& format) {
    // Per-channel values already come out of PerChannelValue as 0-255, so masks and shifts stay 0
    // and the present channels get width 8: one channel is red only, two are red and green, and
    // four add alpha.
    if (format.channelCount) {  // values arrive as 8-bit channels
        CHANNEL_LAYOUT layout{};
        for (int c = 0; c < 3; ++c) layout.width[c] = c < format.channelCount ? 8 : 0;
        layout.width[kAlpha] = format.channelCount == 4 ? 8 : 0;
        return layout;
    }
    return {{format.redMask, format.greenMask, format.blueMask, format.alphaMask},
            {format.redShift, format.greenShift, format.blueShift, format.alphaShift},
            {format.redWidth, format.greenWidth, format.blueWidth, format.alphaWidth}};
}

float HalfToFloat(uint16_t half) {
    int exponent = (half >> 10) & 0x1F;
    float mantissa = float(half & 0x3FF);
    // A half has a 5-bit exponent and a 10-bit mantissa; normal values are (1+m/1024)*2^(e-15), so
    // 0x3C00 (e = 15) is 1.0. Exponent 31 becomes 65536, which the caller clamps to 255.
    float value = exponent == 0    ? mantissa / 1024.0f / 16384.0f
                  : exponent == 31 ? 65536.0f
                                   : (1.0f + mantissa / 1024.0f) * float(1 << exponent) / 32768.0f;
    return (half & 0x8000) ? -value : value;
}

// One channel of a per-channel format, clamped to 0-1 and scaled to 0-255.
uint32_t PerChannelValue(const PIXEL_FORMAT& format, const uint8_t* at) {
    float value;
    if (format.channelDepth == 32) {
        uint32_t bits = ReadCode(at, 4);
        // Float bits are reinterpreted; integers are divided by 2^32-1.
        if (format.floatFlag) memcpy(&value, &bits, 4);
        else value = float(double(bits) / 4294967295.0);
    } else {
        uint16_t bits = uint16_t(ReadCode(at, 2));
        value = format.floatFlag ? HalfToFloat(bits) : float(bits) / 65535.0f;
    }
    // Written so that a NaN, failing every comparison, maps to 0. A value of 0.5 gives 127.
    if (!(value > 0.0f)) return 0;
    return value >= 1.0f ? 255 : uint32_t(value * 255.0f);
}

void ReadChannels(const PIXEL_FORMAT& format, const CHANNEL_LAYOUT& layout, const uint8_t* at, uint32_t value[4]) {
    if (format.channelCount) {
        // Channels lie one after another, channelDepth/8 bytes each.
        int step = format.channelDepth / 8;
        for (int c = 0; c < 4; ++c) value[c] = c < format.channelCount ? PerChannelValue(format, at + c * step) : 0;
        return;
    }
    // One-byte pixels are palette indices, replaced by their palette word before masking.
    uint32_t code = format.bytesPerPixel == 1 ? PaletteWord(format, *at) : ReadCode(at, format.bytesPerPixel);
    for (int c = 0; c < 4; ++c) value[c] = (code & layout.mask[c]) >> layout.shift[c];
}

int SourceBytesPerPixel(const PIXEL_FORMAT& format) {
    // Four channels of 16 bits take 8 bytes.
    return format.channelCount ? format.channelCount * format.channelDepth / 8 : format.bytesPerPixel;
}

bool SameLayout(const PIXEL_FORMAT& a, const PIXEL_FORMAT& b) {
    // Only uncompressed mask formats can match; palettes are compared only for one-byte pixels,
    // where the bytes are indexes into them.
    return a.formatType == 0 && b.formatType == 0 && a.channelCount == 0 && b.channelCount == 0 &&
           a.bytesPerPixel == b.bytesPerPixel && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask &&
           (a.bytesPerPixel != 1 || memcmp(a.palette, b.palette, sizeof a.palette) == 0);
}

bool IsStandardEightBit(const PIXEL_FORMAT& format) {
    return format.channelCount == 0 && format.redMask == 0xFF0000 && format.greenMask == 0xFF00 &&
           format.blueMask == 0xFF;
}

// 24-bit blue-green-red rows into 32-bit rows with full or no alpha.
void ConvertRgb24To32(uint8_t* dest, int destPitch, const uint8_t* source, int sourcePitch, int width,
                      int height, uint8_t fourth) {
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = source + int64_t(row) * sourcePitch;
        uint8_t* out = dest + int64_t(row) * destPitch;
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // 0xFF when the destination has alpha, else 0.
            out[3] = fourth;
        }
    }
}

struct CONVERSION {
    // Points at the caller's formats, so it lives only within one ConvertPixels call.
    const PIXEL_FORMAT* dest;
    const PIXEL_FORMAT* source;
    const PIXEL_FORMAT* alpha;
    CHANNEL_LAYOUT destLayout, sourceLayout, alphaLayout;
    // The transparent key in raw source channel units, so comparisons happen before any width
    // change.
    uint32_t transparent[3];
    // The destination alpha field at its maximum: 0xFF000000 >> 24 = 255.
    uint32_t fullAlpha;
    bool transparentTest, alphaOnly, redAsAlpha, keepTransparent, copyIndex;
};

bool IsTransparentPixel(const CONVERSION& conversion, const uint32_t value[4]) {
    // Compares colour only; the alpha channel plays no part.
    return value[kRed] == conversion.transparent[0] && value[kGreen] == conversion.transparent[1] &&
           value[kBlue] == conversion.transparent[2];
}

uint32_t AlphaOf(const CONVERSION& conversion, const uint32_t value[4], const uint8_t* alphaAt) {
    const CHANNEL_LAYOUT& source = conversion.sourceLayout;
    int destWidth = conversion.destLayout.width[kAlpha];
    bool sourceHasAlpha = source.width[kAlpha] != 0;
    // The order sets precedence: red as alpha; then the colour key, only when the source has no
    // alpha and no alpha plane is given; then the alpha plane's red channel; then the source's own
    // alpha; else opaque. A source with its own alpha therefore ignores the alpha plane.
    if (conversion.redAsAlpha) return ChangeWidth(value[kRed], source.width[kRed], destWidth);
    if (conversion.transparentTest && !sourceHasAlpha && !alphaAt)
        return IsTransparentPixel(conversion, value) ? 0 : conversion.fullAlpha;
    if (alphaAt && !sourceHasAlpha) {
        uint32_t alphaValue[4];
        ReadChannels(*conversion.alpha, conversion.alphaLayout, alphaAt, alphaValue);
        return ChangeWidth(alphaValue[kRed], conversion.alphaLayout.width[kRed], destWidth);
    }
    if (sourceHasAlpha) return ChangeWidth(value[kAlpha], source.width[kAlpha], destWidth);
    return conversion.fullAlpha;
}

// Writes one converted pixel (or leaves a kept transparent one alone).
void ConvertOnePixel(const CONVERSION& conversion, const uint8_t* sourceAt, const uint8_t* alphaAt,
                     uint8_t* destAt) {
    const PIXEL_FORMAT& dest = *conversion.dest;
    if (conversion.copyIndex) {
        *destAt = *sourceAt;
        return;
    }
    uint32_t value[4];
    ReadChannels(*conversion.source, conversion.sourceLayout, sourceAt, value);
    // A kept transparent pixel leaves the destination bytes untouched, as in a colour-keyed copy.
    if (conversion.keepTransparent && IsTransparentPixel(conversion, value)) return;
    const CHANNEL_LAYOUT& from = conversion.sourceLayout;
    const CHANNEL_LAYOUT& to = conversion.destLayout;
    // A one-byte destination gets the nearest palette entry to the colour widened to 8 bits; alpha
    // is not stored.
    if (dest.bytesPerPixel == 1) {
        *destAt = uint8_t(EncodeColor(dest, int(ChangeWidth(value[kRed], from.width[kRed], 8)),
                                      int(ChangeWidth(value[kGreen], from.width[kGreen], 8)),
                                      int(ChangeWidth(value[kBlue], from.width[kBlue], 8)), 0));
        return;
    }
    uint32_t code = 0;
    // With alphaOnly the colour bits stay zero, and the whole code is still written, so the
    // destination's colour is cleared rather than kept.
    if (!conversion.alphaOnly)
        for (int c = kRed; c <= kBlue; ++c)
            code |= (ChangeWidth(value[c], from.width[c], to.width[c]) << to.shift[c]) & to.mask[c];
    // Destinations without an alpha field skip AlphaOf entirely.
    if (to.width[kAlpha]) code |= (AlphaOf(conversion, value, alphaAt) << to.shift[kAlpha]) & to.mask[kAlpha];
    WriteCode(destAt, dest.bytesPerPixel, code);
}

// Turns a 0xRRGGBB key into the same units ReadChannels produces. Per-channel sources already read
// as 8 bits. Mask formats encode the key and read it back through the masks. Paletted sources take
// the nearest palette entry, so the key becomes that entry's colour.
void ComputeTransparent(const PIXEL_FORMAT& source, const CHANNEL_LAYOUT& layout, uint32_t colour, uint32_t out[3]) {
    int red = int(colour >> 16) & 0xFF, green = int(colour >> 8) & 0xFF, blue = int(colour) & 0xFF;
    if (source.channelCount) {
        out[0] = uint32_t(red);
        out[1] = uint32_t(green);
        out[2] = uint32_t(blue);
        return;
    }
    uint32_t code = EncodeColor(source, red, green, blue, 0);
    if (source.bytesPerPixel == 1) code = PaletteWord(source, int(code));
    for (int c = 0; c < 3; ++c) out[c] = (code & layout.mask[c]) >> layout.shift[c];
}

// The colour as a pixel of this format reads back, to compare with ReadPixel.
void StoredColour(const PIXEL_FORMAT& format, uint32_t colour, int rgb[3]) {
    int red = int(colour >> 16 & 0xFF), green = int(colour >> 8 & 0xFF), blue = int(colour & 0xFF);
    if (format.bytesPerPixel == 1) {
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
        return;
    }
    // Encoding then decoding rounds as the pixel would: red 200 in 5 bits encodes as 25 and reads
    // back as 25*255/31 = 205.
    DecodeColor(format, EncodeColor(format, red, green, blue, 0), &rgb[0], &rgb[1], &rgb[2], nullptr);
}

void WriteArgb(PIXEL_IMAGE& image, int x, int y, const int rgb[3], int alpha) {
    // Assumes 4-byte pixels in blue, green, red, alpha order.
    uint8_t* pixel = image.pixels + int64_t(y) * image.pitch + int64_t(x) * 4;
    pixel[0] = uint8_t(rgb[2]);
    pixel[1] = uint8_t(rgb[1]);
    pixel[2] = uint8_t(rgb[0]);
    pixel[3] = uint8_t(alpha);
}

}  // namespace

// ---- Formats ---------------------------------------------------------------------------

int MakePixelFormat(PIXEL_FORMAT* format, int bitsPerPixel, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelDepth,
                    int floatFlag) {
    memset(format, 0, sizeof *format);
    // Both channelCount and channelDepth non-zero select the per-channel layout, and the masks are
    // then ignored.
    if (channelCount != 0 && channelDepth != 0) {
        format->channelCount = uint8_t(channelCount);
        format->channelDepth = uint8_t(channelDepth);
        format->floatFlag = uint8_t(floatFlag);
        format->bytesPerPixel = uint8_t(channelCount * channelDepth / 8);
        return 0;
    }
    format->bytesPerPixel = uint8_t(bitsPerPixel / 8);
    format->bitsPerPixel = uint8_t(bitsPerPixel);
    format->redMask = redMask;
    format->greenMask = greenMask;
    format->blueMask = blueMask;
    format->alphaMask = alphaMask;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out.
    uint32_t all = bitsPerPixel >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bitsPerPixel) - 1;
    // Bits of the pixel in no channel: for 32 bits with the 0xFF0000, 0xFF00 and 0xFF masks, this
    // is 0xFF000000.
    format->unusedMask = all & ~(redMask | greenMask | blueMask | alphaMask);
    MaskShiftWidth(redMask, &format->redShift, &format->redWidth);
    MaskShiftWidth(greenMask, &format->greenShift, &format->greenWidth);
    MaskShiftWidth(blueMask, &format->blueShift, &format->blueWidth);
    MaskShiftWidth(alphaMask, &format->alphaShift, &format->alphaWidth);
    MaskShiftWidth(format->unusedMask, &format->unusedShift, &format->unusedWidth);
    return 0;
}

int MakePalettedFormat(PIXEL_FORMAT* format) {
    // The standard masks read red, green and blue out of each palette word; the palette itself is
    // left as it was.
    SetStandardChannels(format, 1, 8);
    // Marks the palette's fourth byte as unused.
    format->unusedMask = 0xFF000000;
    return 0;
}

int MakeGrayFormat(PIXEL_FORMAT* format) {
    MakePalettedFormat(format);
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = format->palette + 4 * i;
        // Entry i is i in all three colours, a ramp from black to white.
        entry[0] = entry[1] = entry[2] = uint8_t(i);
        entry[3] = 0;
    }
    return 0;
}

int MakeRgb24Format(PIXEL_FORMAT* format) {
    SetStandardChannels(format, 3, 24);
    format->unusedMask = 0;
    return 0;
}

int MakeXrgb8Format(PIXEL_FORMAT* format) {
    SetStandardChannels(format, 4, 32);
    format->unusedMask = 0xFF000000;
    format->unusedShift = 24;
    format->unusedWidth = 8;
    return 0;
}

int MakeArgb8Format(PIXEL_FORMAT* format) {
    SetStandardChannels(format, 4, 32);
    format->alphaMask = 0xFF000000;
    format->alphaShift = 24;
    format->alphaWidth = 8;
    format->unusedMask = 0;
    return 0;
}

int ComputeUnusedMask(PIXEL_FORMAT* format) {
    int widths = format->redWidth + format->greenWidth + format->blueWidth + format->alphaWidth;
    // When the channel widths fill the pixel, no bits are unused.
    if (widths == format->bitsPerPixel) {
        format->unusedMask = 0;
        return 0;
    }
    uint32_t all = 0;
    for (int bit = 0; bit < format->bitsPerPixel && bit < 32; ++bit) all |= uint32_t(1) << bit;
    format->unusedMask = all & ~(format->redMask | format->greenMask | format->blueMask | format->alphaMask);
    return 0;
}

// ---- Colours ----------------------------------------------------------------------------

uint32_t EncodeColor(const PIXEL_FORMAT& format, int red, int green, int blue, int alpha) {
    red = Clamp255(red);
    green = Clamp255(green);
    blue = Clamp255(blue);
    if (format.bytesPerPixel == 1) {
        // The nearest entry by squared distance; of equal distances the lowest index wins. Alpha
        // plays no part.
        int best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* entry = format.palette + 4 * i;
            int db = entry[0] - blue, dg = entry[1] - green, dr = entry[2] - red;
            int distance = db * db + dg * dg + dr * dr;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return uint32_t(best);
    }
    // Unused bits are set to ones. For the XRGB layout, (200, 100, 50) encodes as 0xFFC86432.
    uint32_t code = FromEight(blue, format.blueWidth) << format.blueShift |
                    FromEight(green, format.greenWidth) << format.greenShift |
                    FromEight(red, format.redWidth) << format.redShift | format.unusedMask;
    if (format.alphaWidth) code |= FromEight(Clamp255(alpha), format.alphaWidth) << format.alphaShift;
    return code;
}

int DecodeColor(const PIXEL_FORMAT& format, uint32_t code, int* red, int* green, int* blue, int* alpha) {
    auto scaled = [code](uint32_t mask, int shift, int width) {
        if (width == 0) return 0;
        uint32_t value = (code & mask) >> shift;
        if (width == 8) return int(value);
        // A 5-bit 25 scales to 25*255/31 = 205.
        return int(uint64_t(value) * 255 / ((uint64_t(1) << width) - 1));
    };
    // Channels of 8 bits are taken as stored; others are scaled to 0-255.
    if (red) *red = scaled(format.redMask, format.redShift, format.redWidth);
    if (green) *green = scaled(format.greenMask, format.greenShift, format.greenWidth);
    if (blue) *blue = scaled(format.blueMask, format.blueShift, format.blueWidth);
    // A format without alpha reports 0, whatever its colour depth.
    if (alpha) *alpha = scaled(format.alphaMask, format.alphaShift, format.alphaWidth);
    return 0;
}

// ---- Images ------------------------------------------------------------------------------

int CreateArgb8Image(int width, int height, PIXEL_IMAGE* image) {
    PIXEL_FORMAT format{};
    MakeArgb8Format(&format);
    return CreateImage(width, height, format, image);
}

int CreateXrgb8Image(int width, int height, PIXEL_IMAGE* image) {
    PIXEL_FORMAT format{};
    MakeXrgb8Format(&format);
    return CreateImage(width, height, format, image);
}

int CreateImageLike(int width, int height, const PIXEL_FORMAT& format, PIXEL_IMAGE* image) {
    return CreateImage(width, height, format, image);
}

int DiscardImage(PIXEL_IMAGE* image) {
    if (image->pixels) FreeMemory(image->pixels);
    // Zeroing leaves pixels null, so a second discard frees nothing.
    memset(image, 0, sizeof *image);
    return 0;
}

int64_t ImageDataSize(const PIXEL_IMAGE& image) {
    int64_t size;
    switch (image.format.formatType) {
        case 0: size = int64_t(image.pitch) * image.height; break;
        // 8 bytes per 4x4 block for type 1, 16 for types 2 to 5; a 64x64 type 1 image's first
        // level is 16*16*8 = 2048 bytes.
        case 1: size = int64_t(image.height / 4) * (image.width / 4) * 8; break;
        case 2: case 3: case 4: case 5: size = int64_t(image.height / 4) * (image.width / 4) * 16; break;
        default: return -1;
    }
    int64_t total = size;
    for (int level = 1; level < image.mipLevels; ++level) {
        // Each further mip level is a quarter of the one before, but never under 8 bytes: 2048,
        // 512, 128, 32, 8, 8.
        size = size / 4 < 8 ? 8 : size / 4;
        total += size;
    }
    // A cube map holds its six faces one after another, each with its levels.
    return image.cubeFaces ? total * 6 : total;
}

int ReadPixel(PIXEL_IMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha) {
    // A compressed image is expanded in place on first access and stays in the ARGB layout
    // afterwards.
    if (image->format.formatType != 0 && ExpandCompressedImage(image) != 0) return -1;
    if (!InBounds(*image, x, y)) return -1;
    const uint8_t* at = PixelAt(*image, x, y);
    int bytes = image->format.bytesPerPixel;
    if (bytes == 1) {
        // A paletted pixel reports its palette entry, with the fourth byte as alpha.
        const uint8_t* entry = image->format.palette + 4 * at[0];
        if (red) *red = entry[2];
        if (green) *green = entry[1];
        if (blue) *blue = entry[0];
        if (alpha) *alpha = entry[3];
        return 0;
    }
    if (bytes < 2 || bytes > 4) return -1;
    return DecodeColor(image->format, ReadCode(at, bytes), red, green, blue, alpha);
}

int WritePixel(PIXEL_IMAGE* image, int x, int y, int red, int green, int blue, int alpha) {
    if (image->format.formatType != 0 && ExpandCompressedImage(image) != 0) return -1;
    if (!InBounds(*image, x, y)) return -1;
    int bytes = image->format.bytesPerPixel;
    if (bytes < 1 || bytes > 4) return -1;
    // For paletted images EncodeColor returns the nearest palette index, which WriteCode stores as
    // one byte.
    WriteCode(PixelAt(*image, x, y), bytes, EncodeColor(image->format, red, green, blue, alpha));
    return 0;
}

uint32_t ReadPixelAsRgb(PIXEL_IMAGE* image, int x, int y) {
    if (image->format.formatType != 0 && ExpandCompressedImage(image) != 0) return 0;
    int bytes = image->format.bytesPerPixel;
    if (!InBounds(*image, x, y) || bytes < 2 || bytes > 4) return 0;
    uint32_t code = ReadCode(PixelAt(*image, x, y), bytes);
    const PIXEL_FORMAT& f = image->format;
    auto place = [code](uint32_t mask, int shift, int width, int top) {
        uint32_t value = (code & mask) >> shift;
        // Channels reach 8 bits by shifting alone, so 5-bit 31 becomes 248, not 255.
        uint32_t eight = width <= 8 ? value << (8 - width) : value >> (width - 8);
        return eight << (top - 8);
    };
    // Packed as 0xAARRGGBB; the top byte is 0 when the format has no alpha. 0 is both black and
    // the failure result.
    uint32_t rgb = place(f.blueMask, f.blueShift, f.blueWidth, 8) | place(f.greenMask, f.greenShift, f.greenWidth, 16) |
                   place(f.redMask, f.redShift, f.redWidth, 24);
    if (f.alphaWidth) rgb |= place(f.alphaMask, f.alphaShift, f.alphaWidth, 32);
    return rgb;
}

int FillImage(PIXEL_IMAGE* image, int red, int green, int blue, int alpha) {
    int bytes = image->format.bytesPerPixel;
    // Unlike the other writers, this one does not expand a compressed image: it returns 0 without
    // filling, as it does for paletted or empty images.
    if (image->format.formatType != 0 || !image->pixels || bytes < 2 || bytes > 4 || image->width <= 0 ||
        image->height <= 0)
        return 0;
    FillRect(image, 0, 0, image->width, image->height, EncodeColor(image->format, red, green, blue, alpha));
    return 0;
}

int FillImageRect(PIXEL_IMAGE* image, int x, int y, int width, int height, int red, int green, int blue,
                  int alpha) {
    if (image->format.formatType != 0 && ExpandCompressedImage(image) != 0) return -1;
    // -1 only when the rectangle misses the image; a paletted image is left as it was and reports
    // 0.
    if (!ClipRect(*image, &x, &y, &width, &height)) return -1;
    int bytes = image->format.bytesPerPixel;
    if (width <= 0 || height <= 0 || !image->pixels || bytes < 2 || bytes > 4) return 0;
    FillRect(image, x, y, width, height, EncodeColor(image->format, red, green, blue, alpha));
    return 0;
}

int ClearImageRect(PIXEL_IMAGE* image, int x, int y, int width, int height) {
    if (image->format.formatType != 0 && ExpandCompressedImage(image) != 0) return -1;
    if (!ClipRect(*image, &x, &y, &width, &height)) return -1;
    if (width <= 0 || height <= 0 || !image->pixels) return 0;
    // Zero bytes suit any pixel size, paletted included.
    for (int row = 0; row < height; ++row)
        memset(PixelAt(*image, x, y + row), 0, size_t(width) * image->format.bytesPerPixel);
    return 0;
}

int MirrorImage(PIXEL_IMAGE* image) {
    if (image->width == 0 || image->height == 0) return -1;
    int bytes = image->format.bytesPerPixel;
    if (!image->pixels || bytes < 1 || bytes > 4 || image->format.formatType != 0) return 0;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + int64_t(y) * image->pitch;
        // Pixels swap ends of each row; the middle pixel of an odd width stays.
        for (int i = 0; i < image->width / 2; ++i) {
            uint8_t* left = row + i * bytes;
            uint8_t* right = row + (image->width - 1 - i) * bytes;
            for (int b = 0; b < bytes; ++b) {
                uint8_t kept = left[b];
                left[b] = right[b];
                right[b] = kept;
            }
        }
    }
    return 0;
}

int ExpandCompressedImage(PIXEL_IMAGE* image) {
    int type = image->format.formatType;
    if (type == 0) return 0;
    if (type > 5 || !image->pixels || image->width < 0 || image->height < 0) return -1;
    // Each face becomes width*height ARGB pixels, faces one after another; only each face's first
    // level is kept.
    int faces = image->cubeFaces ? 6 : 1;
    size_t faceBytes = size_t(image->width) * 4 * size_t(image->height);
    // Within the pixel cap of the readers, as a picture decoded from a file.
    uint8_t* pixels = AllocatePixelBlock(int64_t(faceBytes) * faces, true, kSource, __LINE__);
    if (!pixels) return -1;
    PIXEL_IMAGE oneFace = *image;
    oneFace.cubeFaces = 0;
    // One face's compressed size with all its levels, so face k starts k such sizes into the data.
    int64_t sourceFaceBytes = ImageDataSize(oneFace);
    for (int face = 0; face < faces; ++face)
        DecodeFace(image->pixels + face * sourceFaceBytes, type, image->width, image->height,
                   pixels + face * faceBytes);
    FreeMemory(image->pixels);
    image->pixels = pixels;
    MakeArgb8Format(&image->format);
    // No padding is needed with 4-byte pixels.
    image->pitch = image->width * 4;
    image->mipLevels = 0;
    return 0;
}

// ---- Conversion ----------------------------------------------------------------------------

int ConvertPixels(void* destPixels, int destPitch, const PIXEL_FORMAT& destFormat, const void* sourcePixels,
                  int sourcePitch, const PIXEL_FORMAT& sourceFormat, const void* alphaPixels, int alphaPitch,
                  const PIXEL_FORMAT* alphaFormat, int destX, int destY, const PIXEL_RECT& sourceRect,
                  int mirror, int transparentTest, uint32_t transparentColour, int /*ditherMode*/,
                  int alphaOnly, int redAsAlpha, int keepTransparent, int paletteMatch) {
    int width = sourceRect.right - sourceRect.left;
    int height = sourceRect.bottom - sourceRect.top;
    // The destination must be an uncompressed mask format; the source may also be per-channel.
    if (width <= 0 || height <= 0) return -1;
    if (destFormat.formatType != 0 || destFormat.channelCount != 0 || sourceFormat.formatType != 0) return -1;
    // An alpha plane without its format is ignored.
    if (!alphaFormat) alphaPixels = nullptr;
    int destBytes = destFormat.bytesPerPixel;
    int sourceBytes = SourceBytesPerPixel(sourceFormat);
    int alphaBytes = alphaPixels ? SourceBytesPerPixel(*alphaFormat) : 0;
    auto* dest = static_cast<uint8_t*>(destPixels) + int64_t(destY) * destPitch + int64_t(destX) * destBytes;
    auto* source = static_cast<const uint8_t*>(sourcePixels) + int64_t(sourceRect.top) * sourcePitch +
                   int64_t(sourceRect.left) * sourceBytes;
    auto* alpha = alphaPixels ? static_cast<const uint8_t*>(alphaPixels) + int64_t(sourceRect.top) * alphaPitch +
                                    int64_t(sourceRect.left) * alphaBytes
                              : nullptr;

    bool destAlpha = destFormat.alphaWidth != 0;
    // Any per-pixel change rules out the fast copies. The colour key only matters when the
    // destination has alpha, since it only sets alpha.
    bool changesPixels = mirror || alphaOnly || redAsAlpha || keepTransparent || alpha ||
                         (transparentTest && destAlpha);
    // Both sides one-byte paletted: indexes copy directly unless paletteMatch asks for equal
    // palettes and they differ.
    bool copyIndex = destBytes == 1 && sourceBytes == 1 && sourceFormat.channelCount == 0 &&
                     (!paletteMatch || memcmp(destFormat.palette, sourceFormat.palette, sizeof destFormat.palette) == 0);
    // Raw row copy when nothing changes per pixel.
    if (!changesPixels && (SameLayout(destFormat, sourceFormat) || copyIndex)) {
        for (int row = 0; row < height; ++row)
            memcpy(dest + int64_t(row) * destPitch, source + int64_t(row) * sourcePitch, size_t(width) * destBytes);
        return 0;
    }
    // Standard 24-bit rows widen to 32 bits without going through channel conversion.
    if (!changesPixels && sourceBytes == 3 && destBytes == 4 && IsStandardEightBit(sourceFormat) &&
        IsStandardEightBit(destFormat) && (destFormat.alphaMask == 0 || destFormat.alphaMask == 0xFF000000)) {
        ConvertRgb24To32(dest, destPitch, source, sourcePitch, width, height, destAlpha ? 0xFF : 0);
        return 0;
    }

    CONVERSION conversion{};
    conversion.dest = &destFormat;
    conversion.source = &sourceFormat;
    conversion.alpha = alphaFormat;
    conversion.destLayout = LayoutOf(destFormat);
    conversion.sourceLayout = LayoutOf(sourceFormat);
    if (alpha) conversion.alphaLayout = LayoutOf(*alphaFormat);
    ComputeTransparent(sourceFormat, conversion.sourceLayout, transparentColour, conversion.transparent);
    conversion.fullAlpha = destFormat.alphaMask >> destFormat.alphaShift;
    conversion.transparentTest = transparentTest != 0;
    conversion.alphaOnly = alphaOnly != 0;
    conversion.redAsAlpha = redAsAlpha != 0;
    conversion.keepTransparent = keepTransparent != 0;
    conversion.copyIndex = copyIndex;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = source + int64_t(row) * sourcePitch;
        const uint8_t* alphaIn = alpha ? alpha + int64_t(row) * alphaPitch : nullptr;
        uint8_t* out = dest + int64_t(row) * destPitch;
        for (int x = 0; x < width; ++x) {
            // Mirroring writes column width-1-x, so the rectangle is flipped within its own
            // destination span.
            int column = mirror ? width - 1 - x : x;
            ConvertOnePixel(conversion, in + x * sourceBytes, alphaIn ? alphaIn + x * alphaBytes : nullptr,
                            out + column * destBytes);
        }
    }
    return 0;
}

int CopyImageRect(int sourceX, int sourceY, int width, int height, int destX, int destY, PIXEL_IMAGE* source,
                  PIXEL_IMAGE* dest) {
    if (source->format.formatType != 0 && ExpandCompressedImage(source) != 0) return -1;
    if (dest->format.formatType != 0 && ExpandCompressedImage(dest) != 0) return -1;
    // Each negative origin shrinks the size and moves the other origin by the same amount: sourceX
    // -2 with width 10 and destX 5 gives width 8, sourceX 0 and destX 7.
    if (sourceX < 0) {
        width += sourceX;
        destX -= sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        height += sourceY;
        destY -= sourceY;
        sourceY = 0;
    }
    if (destX < 0) {
        width += destX;
        sourceX -= destX;
        destX = 0;
    }
    if (destY < 0) {
        height += destY;
        sourceY -= destY;
        destY = 0;
    }
    if (width > dest->width - destX) width = dest->width - destX;
    if (width > source->width - sourceX) width = source->width - sourceX;
    if (height > dest->height - destY) height = dest->height - destY;
    if (height > source->height - sourceY) height = source->height - sourceY;
    if (width <= 0 || height <= 0 || !source->pixels || !dest->pixels) return 0;
    return ConvertPixels(dest->pixels, dest->pitch, dest->format, source->pixels, source->pitch, source->format,
                         nullptr, 0, nullptr, destX, destY,
                         {sourceX, sourceY, sourceX + width, sourceY + height}, 0, 0, 0, 0, 0, 0, 0, 1);
}

int HalveImage(const PIXEL_FORMAT& format, const void* sourcePixels, int sourcePitch, int sourceWidth,
               int sourceHeight, void* destPixels, int destPitch) {
    int bytes = format.bytesPerPixel;
    // Each output pixel is the floor of the average of a 2x2 block, channel by channel: a 5-bit
    // red of 31, 30, 31, 30 sums to 122 and gives 30.
    if (format.formatType != 0 || format.channelCount != 0 || (bytes != 2 && bytes != 4)) return -1;
    if (sourceWidth <= 0 || sourceHeight <= 0) return -1;
    // Odd sizes other than 1 are refused; a size of 1 is kept by reading the same pixel twice.
    if ((sourceWidth != 1 && sourceWidth % 2) || (sourceHeight != 1 && sourceHeight % 2)) return -1;
    CHANNEL_LAYOUT layout = LayoutOf(format);
    int stepX = sourceWidth == 1 ? 0 : 1, stepY = sourceHeight == 1 ? 0 : 1;
    int destWidth = sourceWidth == 1 ? 1 : sourceWidth / 2;
    int destHeight = sourceHeight == 1 ? 1 : sourceHeight / 2;
    auto* source = static_cast<const uint8_t*>(sourcePixels);
    auto* dest = static_cast<uint8_t*>(destPixels);
    for (int y = 0; y < destHeight; ++y) {
        for (int x = 0; x < destWidth; ++x) {
            const uint8_t* topLeft = source + int64_t(y * (stepY + 1)) * sourcePitch + int64_t(x * (stepX + 1)) * bytes;
            uint32_t codes[4] = {ReadCode(topLeft, bytes), ReadCode(topLeft + stepX * bytes, bytes),
                                 ReadCode(topLeft + stepY * sourcePitch, bytes),
                                 ReadCode(topLeft + stepY * sourcePitch + stepX * bytes, bytes)};
            uint32_t result = 0;
            for (int c = 0; c < 4; ++c) {
                // Bits outside every channel mask are not carried into the result.
                if (!layout.mask[c]) continue;
                uint64_t sum = 0;
                // The four reads repeat a neighbour where a dimension is 1.
                for (int s = 0; s < 4; ++s) sum += (codes[s] & layout.mask[c]) >> layout.shift[c];
                result |= (uint32_t(sum >> 2) << layout.shift[c]) & layout.mask[c];
            }
            WriteCode(dest + int64_t(y) * destPitch + int64_t(x) * bytes, bytes, result);
        }
    }
    return 0;
}

// ---- Alpha from the transparent colour --------------------------------------------------

int MakeAlphaFromTransparentColour(PIXEL_IMAGE* picture, uint32_t colour, PIXEL_IMAGE* made) {
    // Builds an ARGB copy. Key-coloured pixels get alpha 0; the others keep their own alpha or
    // become opaque.
    int width = picture->width, height = picture->height;
    auto* transparent = static_cast<uint8_t*>(AllocateMemory(size_t(width) * size_t(height), kSource, __LINE__));
    if (!transparent || CreateArgb8Image(width, height, made) != 0) {
        FreeMemory(transparent);
        return -1;
    }
    int key[3];
    // The key is compared as the picture's format stores it, so rounding cannot hide a match.
    StoredColour(picture->format, colour, key);
    bool ownAlpha = picture->format.alphaWidth != 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int rgb[3], alpha = 0;
            // Reading may expand a compressed picture in place.
            ReadPixel(picture, x, y, &rgb[0], &rgb[1], &rgb[2], &alpha);
            bool isKey = rgb[0] == key[0] && rgb[1] == key[1] && rgb[2] == key[2];
            transparent[int64_t(y) * width + x] = isKey;
            WriteArgb(*made, x, y, rgb, isKey ? 0 : ownAlpha ? alpha : 255);
        }
    static constexpr int kNeighbours[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    // Each transparent pixel beside an opaque one takes that neighbour's colour with alpha 0, so
    // transparent texels carry a nearby colour instead of the key colour. Later pixels overwrite
    // earlier ones, so the last opaque neighbour visited wins.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (transparent[int64_t(y) * width + x]) continue;
            int rgb[3];
            ReadPixel(picture, x, y, &rgb[0], &rgb[1], &rgb[2], nullptr);
            for (const auto& step : kNeighbours) {
                int nx = x + step[0], ny = y + step[1];
                if (nx >= 0 && ny >= 0 && nx < width && ny < height && transparent[int64_t(ny) * width + nx])
                    WriteArgb(*made, nx, ny, rgb, 0);
            }
        }
    FreeMemory(transparent);
    return 0;
}

bool FitsPixelCap(int64_t width, int64_t height, int64_t faces) {
    // Checks width*height*faces*4 against the cap by dividing first, so the product is never
    // formed and cannot overflow.
    if (width <= 0 || height <= 0 || faces <= 0 || width > kMaxPixelBytes / 4 / faces) return false;
    return height <= kMaxPixelBytes / (4 * width * faces);
}

uint8_t* AllocatePixelBlock(int64_t bytes, bool zeroed, const char* sourceFile, int line) {
    // Negative sizes and sizes over the cap fail before any allocation.
    if (bytes < 0 || bytes > kMaxPixelBytes) return nullptr;
    void* block = zeroed ? AllocateZeroedMemory(size_t(bytes), sourceFile, line)
                         : AllocateMemory(size_t(bytes), sourceFile, line);
    return static_cast<uint8_t*>(block);
}

}  // namespace Velkor
