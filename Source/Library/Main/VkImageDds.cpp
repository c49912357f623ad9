// DDS files: DXT1-DXT5 blocks kept compressed, the Direct3D format numbers
// of the common uncompressed layouts, RGB masks from the header, mip levels
// and cube maps.
#include "Library/Main/VkImageDds.h"

#include <cstring>

#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

// Passed with the line number to AllocatePixelBlock, tagging the pixel block this reader takes.
constexpr const char* kSource = "Source\\Library\\Main\\VkBaseImage";
// The header size field must be at least this, which keeps every offset below inside the bytes
// read: the last field, kCaps2 at 108, ends at 112.
constexpr uint32_t kStandardHeaderSize = 124;
// Bounds the header buffer on ReadDds's stack, so a larger declared size is refused rather than
// overrunning it.
constexpr uint32_t kLargestHeaderSize = 4096;
// Width and height above 65536 are refused.
constexpr int kMaxSide = 1 << 16;
// A larger mip count in the header is clamped to this, not refused.
constexpr int kMaxMipLevels = 32;

// Header offsets, counted from the size field that follows "DDS ".
enum : int {
    // ReadDds copies the size field into header[0..3], so these offsets index its header buffer
    // directly.
    kFlags = 4, kHeight = 8, kWidth = 12, kPitch = 16, kMipCount = 24,
    kFormatFlags = 76, kFourCc = 80, kBitCount = 84, kRedMask = 88, kGreenMask = 92, kBlueMask = 96,
    kAlphaMask = 100, kCaps = 104, kCaps2 = 108,
};

// Bits tested against the header's flags, format flags, caps and caps2 fields, each by the name it
// carries.
constexpr uint32_t kPitchFlag = 0x8, kMipCountFlag = 0x20000;
constexpr uint32_t kAlphaPixels = 0x1, kFourCcFlag = 0x4, kRgbFlag = 0x40;
constexpr uint32_t kMipCaps = 0x400008, kCubeMap = 0x200, kAllFaces = 0xFC00;

// One uncompressed layout that a FourCC field may name by number, with the depth and channel masks
// handed to MakePixelFormat.
struct MASK_LAYOUT {
    uint32_t number;  // Direct3D format number
    int bits;
    uint32_t red, green, blue, alpha;
};

// Searched in order by number in ChooseFormat, and the first match wins. R3G3B2 is the one 8-bit
// row here, so it is the one that goes through MakeCodePalette.
constexpr MASK_LAYOUT kLayouts[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},                       // R8G8B8
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},              // A8R8G8B8
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},                       // X8R8G8B8
    {23, 16, 0xF800, 0x7E0, 0x1F, 0},                          // R5G6B5
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0},                          // X1R5G5B5
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},                     // A1R5G5B5
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000},                        // A4R4G4B4
    {27, 8, 0xE0, 0x1C, 0x3, 0},                               // R3G3B2
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00},                         // A8R3G3B2
    {30, 16, 0xF00, 0xF0, 0xF, 0},                             // X4R4G4B4
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},          // A2B10G10R10
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},              // A8B8G8R8
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},                       // X8B8G8R8
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},          // A2R10G10B10
};

// One-byte mask layouts become palette images whose entries hold the
// colours of the 256 codes, since a one-byte pixel is a palette index.
void MakeCodePalette(PIXEL_FORMAT* format) {
    // The mask format is copied first because MakePalettedFormat overwrites *format, and
    // DecodeColor still needs the masks to read each code.
    PIXEL_FORMAT masks = *format;
    MakePalettedFormat(format);
    for (int code = 0; code < 256; ++code) {
        int red = 0, green = 0, blue = 0;
        // Each code is decoded as though it were a pixel value; alpha is not asked for.
        DecodeColor(masks, uint32_t(code), &red, &green, &blue, nullptr);
        // Entries are 4 bytes apart, stored blue, green, red, and the fourth byte is not written.
        uint8_t* entry = format->palette + 4 * code;
        entry[0] = uint8_t(blue);
        entry[1] = uint8_t(green);
        entry[2] = uint8_t(red);
    }
}

// FourCC layouts (DXT blocks or listed format numbers) are tried first, then header masks under
// the RGB flag. False makes ReadDds refuse the data.
bool ChooseFormat(const uint8_t* header, PIXEL_FORMAT* format) {
    uint32_t flags = ReadLe32(header + kFormatFlags);
    uint32_t fourCc = ReadLe32(header + kFourCc);
    if (flags & kFourCcFlag) {
        // For example "DXT3" gives type 3. A nonzero formatType is what ReadDds treats as
        // compressed.
        if (memcmp(header + kFourCc, "DXT", 3) == 0 && header[kFourCc + 3] >= '1' && header[kFourCc + 3] <= '5') {
            int type = header[kFourCc + 3] - '0';
            MakeArgb8Format(format);
            format->formatType = uint8_t(type);
            // No whole bytes per pixel, so ReadDds's minimum pitch comes out as 0. The bits
            // reflect block cost: a DXT1 4x4 block is 8 bytes, 4 bits a pixel, and the others are
            // 8.
            format->bytesPerPixel = 0;
            format->bitsPerPixel = type == 1 ? 4 : 8;
            return true;
        }
        for (const MASK_LAYOUT& layout : kLayouts) {
            // The FourCC field is compared as a number, for example 21 for A8R8G8B8.
            if (layout.number != fourCc) continue;
            MakePixelFormat(format, layout.bits, layout.red, layout.green, layout.blue, layout.alpha, 0, 0, 0);
            if (layout.bits == 8) MakeCodePalette(format);
            return true;
        }
        // The FourCC flag is set but the code is neither DXT1-DXT5 nor a listed number.
        return false;
    }
    // Neither a FourCC nor RGB masks are present, so no layout can be chosen.
    if (!(flags & kRgbFlag)) return false;
    int bits = int(ReadLe32(header + kBitCount));
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // The alpha mask counts only under the alpha-pixels flag; otherwise the format has none.
    uint32_t alpha = (flags & kAlphaPixels) ? ReadLe32(header + kAlphaMask) : 0;
    MakePixelFormat(format, bits, ReadLe32(header + kRedMask), ReadLe32(header + kGreenMask),
                    ReadLe32(header + kBlueMask), alpha, 0, 0, 0);
    // Header masks of one byte get the same code palette as R3G3B2.
    if (bits == 8) MakeCodePalette(format);
    return true;
}

}  // namespace

// 0 on success with *image filled in one copy at the end; -1 otherwise, and *image is then left as
// it was.
int ReadDds(STREAM_SOURCE source, PIXEL_IMAGE* image) {
    uint8_t magic[4];
    if (!ReadStreamBytes(source, magic, sizeof magic) || memcmp(magic, "DDS", 3) != 0) return -1;
    uint8_t sizeField[4];
    if (!ReadStreamBytes(source, sizeField, sizeof sizeField)) return -1;
    uint32_t headerSize = ReadLe32(sizeField);
    // For example 124 passes, while 100 or 5000 is refused.
    if (headerSize < kStandardHeaderSize || headerSize > kLargestHeaderSize) return -1;
    uint8_t header[kLargestHeaderSize];
    memcpy(header, sizeField, 4);
    // The rest of the header is headerSize - 4 bytes, 120 for the standard size, leaving the
    // stream at the pixel data.
    if (!ReadStreamBytes(source, header + 4, headerSize - 4)) return -1;

    PIXEL_IMAGE result{};
    if (!ChooseFormat(header, &result.format)) return -1;
    uint32_t width = ReadLe32(header + kWidth), height = ReadLe32(header + kHeight);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return -1;
    result.width = int(width);
    result.height = int(height);
    // Compressed formats have bytesPerPixel 0, so their minimumPitch is 0.
    bool compressed = result.format.formatType != 0;
    int minimumPitch = result.width * result.format.bytesPerPixel;
    uint32_t flags = ReadLe32(header + kFlags);
    // Compressed data gets pitch 0. Otherwise the header's pitch is used when the pitch flag is
    // set, or else tight rows: width 100 at 4 bytes gives 400.
    result.pitch = compressed ? 0 : (flags & kPitchFlag) ? int(ReadLe32(header + kPitch)) : minimumPitch;
    // A pitch shorter than a row would read rows into each other.
    if (!compressed && result.pitch < minimumPitch) return -1;
    uint32_t caps = ReadLe32(header + kCaps), caps2 = ReadLe32(header + kCaps2);
    // Both bits of kMipCaps must be set alongside the flag; otherwise mipLevels keeps its zero
    // from result{}.
    if ((flags & kMipCountFlag) && (caps & kMipCaps) == kMipCaps) {
        uint32_t levels = ReadLe32(header + kMipCount);
        result.mipLevels = int(levels > kMaxMipLevels ? kMaxMipLevels : levels);
    }
    // Only all six face bits make a cube; a partial cube is read as a single image.
    if ((caps2 & kCubeMap) && (caps2 & kAllFaces) == kAllFaces) result.cubeFaces = 6;
    // Block-compressed faces are expanded to 32 bits a pixel when used.
    if (!FitsPixelCap(width, height, result.cubeFaces ? 6 : 1)) return -1;

    // ImageDataSize works from the filled-in result, so width, pitch, mips and faces must all be
    // set before this. A size the stream cannot supply is refused before memory is taken.
    int64_t bytes = ImageDataSize(result);
    int64_t available = RemainingStreamBytes(source);
    if (bytes <= 0 || available < bytes) return -1;
    result.pixels = AllocatePixelBlock(bytes, false, kSource, __LINE__);
    if (!result.pixels) return -1;
    // A short read frees the block, and *image stays untouched.
    if (!ReadStreamBytes(source, result.pixels, size_t(bytes))) {
        FreeMemory(result.pixels);
        return -1;
    }
    *image = result;
    return 0;
}

}  // namespace Velkor
