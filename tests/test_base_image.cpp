// Colour formats and pixel images: pixel access, colours, fills, DXT blocks
// and the pixel conversion rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkGraphicInternal.h"
#include "Library/Main/VkMemory.h"

namespace {

using namespace Velkor;

// Runs a builder on a zero-initialised format and returns it, so any field the builder does not
// set reads as 0. The lambdas in the three helpers below capture nothing, so they convert to the
// plain function pointer this takes.
PIXEL_FORMAT Format(void (*build)(PIXEL_FORMAT*)) {
    PIXEL_FORMAT format{};
    build(&format);
    return format;
}
PIXEL_FORMAT Rgb24() { return Format([](PIXEL_FORMAT* f) { MakeRgb24Format(f); }); }
PIXEL_FORMAT Argb8() { return Format([](PIXEL_FORMAT* f) { MakeArgb8Format(f); }); }
PIXEL_FORMAT Xrgb8() { return Format([](PIXEL_FORMAT* f) { MakeXrgb8Format(f); }); }
// The masks put red in bits 10-14, green in bits 5-9 and blue in bits 0-4, with no alpha. This
// leaves bit 15 to the unused mask, which the next test expects as 0x8000.
PIXEL_FORMAT X1r5g5b5() {
    PIXEL_FORMAT format{};
    MakePixelFormat(&format, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    return format;
}

// Owns an image for one test: it creates the image in the given format and discards it when the
// scope ends, even after a failed expectation.
struct Image {
    PIXEL_IMAGE image{};
    Image(int width, int height, const PIXEL_FORMAT& format) {
        EXPECT_EQ(CreateImageLike(width, height, format, &image), 0);
        // Zeroes every row, padding included, so that pixels a test never writes can be expected
        // to read as 0.
        memset(image.pixels, 0, size_t(image.pitch) * height);
    }
    ~Image() { DiscardImage(&image); }
};

// The builders fill in shifts, widths and the unused mask from the channel masks given.
TEST(PixelFormat, BuildersAndMasks) {
    PIXEL_FORMAT f = X1r5g5b5();
    EXPECT_EQ(f.bytesPerPixel, 2);
    EXPECT_EQ(f.redShift, 10);
    EXPECT_EQ(f.redWidth, 5);
    // 0xFFFF minus 0x7C00, 0x3E0 and 0x1F leaves 0x8000, so the unused field has shift 15 and
    // width 1.
    EXPECT_EQ(f.unusedMask, 0x8000u);
    EXPECT_EQ(f.unusedShift, 15);
    EXPECT_EQ(f.unusedWidth, 1);
    PIXEL_FORMAT x = Xrgb8();
    EXPECT_EQ(x.unusedMask, 0xFF000000u);
    EXPECT_EQ(Argb8().alphaShift, 24);
    PIXEL_FORMAT perChannel{};
    MakePixelFormat(&perChannel, 0, 0, 0, 0, 0, 4, 16, 1);
    EXPECT_EQ(perChannel.bytesPerPixel, 8);
    EXPECT_EQ(perChannel.bitsPerPixel, 0);

    // ComputeUnusedMask derives the mask again from the channel masks. A cleared 16-bit mask comes
    // back as 0x8000, and in a 32-bit ARGB format, where the channels cover every bit, a stale
    // value becomes 0.
    PIXEL_FORMAT odd = X1r5g5b5();
    odd.unusedMask = 0;
    ComputeUnusedMask(&odd);
    EXPECT_EQ(odd.unusedMask, 0x8000u);
    PIXEL_FORMAT full = Argb8();
    full.unusedMask = 0x1234;
    ComputeUnusedMask(&full);
    EXPECT_EQ(full.unusedMask, 0u);
}

// For the 16-bit format, 255, 15 and 8 shift right by 3 to 31, 1 and 1. That gives 0x7C00 | 0x20 |
// 0x01, and the set unused bit 15 makes 0xFC21. Xrgb8 ignores the alpha argument and fills its
// unused top byte with ones.
TEST(Colour, EncodesTruncatingWithUnusedBitsSet) {
    struct Case {
        PIXEL_FORMAT format;
        int r, g, b, a;
        uint32_t code;
    } cases[] = {
        {Xrgb8(), 1, 2, 3, 4, 0xFF010203},
        {Argb8(), 1, 2, 3, 4, 0x04010203},
        {Rgb24(), 255, 0, 128, 0, 0xFF0080},
        {X1r5g5b5(), 255, 15, 8, 0, 0xFC21},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeColor(c.format, c.r, c.g, c.b, c.a), c.code);
}

// Each palette entry is 4 bytes, and byte 2 is the red one. Red 110 is 10 away from both 100
// (entry 3) and 120 (entry 7), and 90 away from every other entry, so the lower index wins.
TEST(Colour, PaletteTieGoesToTheLowestIndex) {
    PIXEL_FORMAT palette{};
    MakePalettedFormat(&palette);
    for (int i = 0; i < 256; ++i) memset(palette.palette + 4 * i, 200, 3);
    palette.palette[3 * 4 + 2] = 100;  // entries 3 and 7 are 10 away in red
    palette.palette[7 * 4 + 2] = 120;
    EXPECT_EQ(EncodeColor(palette, 110, 200, 200, 0), 3u);
}

// The 5-bit values scale as value * 255 / 31, truncated: 31 gives 255, 16 gives 131 (131.6) and 1
// gives 8. Alpha reads 0 because the format has none, and null outputs are accepted.
TEST(Colour, DecodesAndScalesNarrowChannels) {
    int r = -1, g = -1, b = -1, a = -1;
    DecodeColor(X1r5g5b5(), (31u << 10) | (16u << 5) | 1u, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 131);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(a, 0);
    DecodeColor(Argb8(), 0x80102030, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x10);
    EXPECT_EQ(a, 0x80);
    DecodeColor(Argb8(), 0x80102030, nullptr, nullptr, nullptr, nullptr);
}

// Four 3-byte pixels make a 12-byte row. ReadPixelAsRgb packs 10, 20, 30 as 0x0A141E.
TEST(Pixel, ReadsEachFormatAndRefusesOutsidePoints) {
    Image rgb(4, 2, Rgb24());
    EXPECT_EQ(rgb.image.pitch, 12);
    EXPECT_EQ(WritePixel(&rgb.image, 3, 1, 10, 20, 30, 0), 0);
    int r = 0, g = 0, b = 0, a = 0;
    EXPECT_EQ(ReadPixel(&rgb.image, 3, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
    EXPECT_EQ(ReadPixelAsRgb(&rgb.image, 3, 1), 0x0A141Eu);

    // Each point lies one step outside an edge. The read returns -1 and writes no output, so the
    // four 7s still sum to 28.
    for (auto [x, y] : {std::pair{4, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
        int untouched[4] = {7, 7, 7, 7};
        EXPECT_EQ(ReadPixel(&rgb.image, x, y, &untouched[0], &untouched[1], &untouched[2], &untouched[3]), -1);
        EXPECT_EQ(untouched[0] + untouched[1] + untouched[2] + untouched[3], 28);
        EXPECT_EQ(WritePixel(&rgb.image, x, y, 1, 1, 1, 1), -1);
    }

    // For an ARGB image the packed form carries alpha in its top byte: 77 is 0x4D.
    Image argb(1, 1, Argb8());
    WritePixel(&argb.image, 0, 0, 1, 2, 3, 77);
    ReadPixel(&argb.image, 0, 0, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 77);
    EXPECT_EQ(ReadPixelAsRgb(&argb.image, 0, 0), 0x4D010203u);

    // A grey byte of 99 reads as 99 in each colour channel with alpha 0, while its packed form
    // comes back as 0.
    PIXEL_FORMAT gray{};
    MakeGrayFormat(&gray);
    Image grey(2, 1, gray);
    grey.image.pixels[1] = 99;
    ReadPixel(&grey.image, 1, 0, &r, &g, &b, &a);
    EXPECT_EQ(r + g + b, 297);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(ReadPixelAsRgb(&grey.image, 1, 0), 0u);
}

// The fill rectangle from -10 with width 1000 clips to columns 0-99 of row 1 only. Rows 0 and 2
// stay zero.
TEST(Fill, ClipsToTheImageAndRefusesMisses) {
    Image image(100, 3, Argb8());
    EXPECT_EQ(FillImageRect(&image.image, -10, 1, 1000, 1, 255, 0, 0, 255), 0);
    uint32_t* row1 = reinterpret_cast<uint32_t*>(image.image.pixels + image.image.pitch);
    EXPECT_EQ(row1[0], 0xFFFF0000u);
    EXPECT_EQ(row1[99], 0xFFFF0000u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(image.image.pixels)[0], 0u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(image.image.pixels + 2 * image.image.pitch)[50], 0u);
    struct Miss {
        int x, y, w, h;
    } misses[] = {{100, 0, 1, 1}, {0, 3, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, -1}};
    for (const Miss& m : misses) {
        EXPECT_EQ(FillImageRect(&image.image, m.x, m.y, m.w, m.h, 1, 1, 1, 1), -1);
        EXPECT_EQ(ClearImageRect(&image.image, m.x, m.y, m.w, m.h), -1);
    }
    // A rectangle that lies wholly left of the image returns 0 rather than -1, and writes nothing.
    EXPECT_EQ(FillImageRect(&image.image, -10, 0, 5, 1, 1, 1, 1, 1), 0);  // left of the image: nothing
    // The clear clips to columns 98-99 of rows 1-2, so column 97 keeps the red fill.
    EXPECT_EQ(ClearImageRect(&image.image, 98, 1, 10, 10), 0);
    EXPECT_EQ(row1[97], 0xFFFF0000u);
    EXPECT_EQ(row1[98], 0u);

    // Filling white in the 16-bit format gives 0x7FFF plus the unused bit, 0xFFFF. Byte 6 lies
    // past the three 2-byte pixels, in the row padding.
    Image rgb16(3, 1, X1r5g5b5());
    FillImage(&rgb16.image, 255, 255, 255, 0);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(rgb16.image.pixels)[2], 0xFFFF);  // unused bit set too
    EXPECT_EQ(rgb16.image.pixels[6], 0);  // the padding stays
}

// Whole 3-byte pixels swap end to end, and the middle pixel stays where it is. A zero-width image
// is refused.
TEST(Mirror, SwapsOuterPixelsKeepsTheMiddle) {
    Image image(3, 1, Rgb24());
    for (int i = 0; i < 9; ++i) image.image.pixels[i] = uint8_t(i);
    EXPECT_EQ(MirrorImage(&image.image), 0);
    const uint8_t expected[9] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
    EXPECT_EQ(memcmp(image.image.pixels, expected, 9), 0);
    Image empty(0, 1, Rgb24());
    EXPECT_EQ(MirrorImage(&empty.image), -1);
}

// Builds a still-compressed image by hand: the block bytes go into engine-allocated memory and
// pitch stays 0. Expansion sets the pitch, to 16 for a 4-pixel-wide result.
PIXEL_IMAGE CompressedImage(int type, int width, int height, const std::vector<uint8_t>& data) {
    PIXEL_IMAGE image{};
    image.format.formatType = uint8_t(type);
    image.width = width;
    image.height = height;
    image.pixels = static_cast<uint8_t*>(AllocateMemory(data.size(), "test", __LINE__));
    memcpy(image.pixels, data.data(), data.size());
    return image;
}

// Reads one 4-byte pixel through memcpy, so the address needs no alignment. Only 32-bit images
// suit it.
uint32_t Texel(const PIXEL_IMAGE& image, int x, int y) {
    uint32_t value;
    memcpy(&value, image.pixels + y * image.pitch + x * 4, 4);
    return value;
}

// The index byte 0x24, taken two bits per pixel from the low end, gives indices 0, 1, 2, 0. Index
// 2 is red 2*255/3 = 170 (0xAA) and blue 255/3 = 85 (0x55).
TEST(Dxt, DecodesTheFiveBlockKinds) {
    // Colours: c0 pure red (0xF800), c1 pure blue (0x001F).
    // DXT1 with c0 > c1: index 2 = 2/3 red + 1/3 blue.
    PIXEL_IMAGE four = CompressedImage(1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0x24, 0, 0, 0});
    ASSERT_EQ(ExpandCompressedImage(&four), 0);
    EXPECT_EQ(four.pitch, 16);
    EXPECT_EQ(Texel(four, 0, 0), 0xFFFF0000u);  // red
    EXPECT_EQ(Texel(four, 1, 0), 0xFF0000FFu);                              // blue
    EXPECT_EQ(Texel(four, 2, 0), 0xFFAA0055u);
    // DXT1 with c0 <= c1: index 3 is transparent black, index 2 the mean.
    PIXEL_IMAGE three = CompressedImage(1, 4, 4, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0});
    ASSERT_EQ(ExpandCompressedImage(&three), 0);
    EXPECT_EQ(Texel(three, 2, 0), 0xFF7F007Fu);
    EXPECT_EQ(Texel(three, 3, 0), 0u);
    // DXT3: explicit 4-bit alpha x 17.
    std::vector<uint8_t> dxt3 = {0x5A, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    PIXEL_IMAGE explicitAlpha = CompressedImage(3, 4, 4, dxt3);
    ASSERT_EQ(ExpandCompressedImage(&explicitAlpha), 0);
    EXPECT_EQ(Texel(explicitAlpha, 0, 0) >> 24, 0xAAu);
    EXPECT_EQ(Texel(explicitAlpha, 1, 0) >> 24, 0x55u);
    // DXT5: a0 = 200 > a1 = 100; index 2 = (6*200 + 100) / 7 = 185; DXT4
    // divides the colour back by that alpha.
    std::vector<uint8_t> dxt5 = {200, 100, 0x0A, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x80, 0, 0, 0, 0};
    PIXEL_IMAGE interpolated = CompressedImage(5, 4, 4, dxt5);
    ASSERT_EQ(ExpandCompressedImage(&interpolated), 0);
    EXPECT_EQ(Texel(interpolated, 0, 0), 0xB9830000u);  // red 16 of 31 -> 131, alpha 185
    PIXEL_IMAGE premultiplied = CompressedImage(4, 4, 4, dxt5);
    ASSERT_EQ(ExpandCompressedImage(&premultiplied), 0);
    EXPECT_EQ(Texel(premultiplied, 0, 0), 0xB9B40000u);  // 131 * 255 / 185 = 180
    // A cube map expands all six faces.
    std::vector<uint8_t> faces;
    // Faces 0-4 are red blocks and face 5 is blue. The expanded faces stack downward, so face 5
    // starts at row 5 * 4 = 20.
    for (int face = 0; face < 6; ++face) faces.insert(faces.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    faces[5 * 8 + 0] = 0x1F;
    faces[5 * 8 + 1] = 0x00;
    faces[5 * 8 + 2] = 0x1F;
    faces[5 * 8 + 3] = 0x00;
    PIXEL_IMAGE cube = CompressedImage(1, 4, 4, faces);
    cube.cubeFaces = 6;
    ASSERT_EQ(ExpandCompressedImage(&cube), 0);
    EXPECT_EQ(Texel(cube, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Texel(cube, 0, 5 * 4), 0xFF0000FFu);
    for (PIXEL_IMAGE* image : {&four, &three, &explicitAlpha, &interpolated, &premultiplied, &cube})
        DiscardImage(image);

    // A read from a compressed image expands it first and leaves formatType 0. Pixel 1 is pure
    // blue, so r * 1000 + b is 255.
    PIXEL_IMAGE read = CompressedImage(1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0x24, 0, 0, 0});
    int r = 0, b = 0;
    EXPECT_EQ(ReadPixel(&read, 1, 0, &r, nullptr, &b, nullptr), 0);  // expands on first read
    EXPECT_EQ(read.format.formatType, 0);
    EXPECT_EQ(r * 1000 + b, 255);
    DiscardImage(&read);
}

// A compressed picture whose expansion would pass the readers' pixel cap is
// refused before any block is taken, and stays as it was.
TEST(Dxt, ExpansionPastThePixelCapIsRefused) {
    // The 8 block bytes stay small. Only the stated size grows, to 20000 * 20000 * 4 bytes, which
    // is refused before any block is read.
    PIXEL_IMAGE huge = CompressedImage(1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0x24, 0, 0, 0});
    huge.width = huge.height = 20000;  // 1.6 GB as 32-bit pixels
    uint8_t* compressed = huge.pixels;
    ALLOCATION_TOTALS before = QueryAllocationTotals();
    EXPECT_EQ(ExpandCompressedImage(&huge), -1);
    EXPECT_EQ(huge.pixels, compressed);
    EXPECT_EQ(huge.format.formatType, 1);
    // Equal allocation totals show that the refusal allocated nothing.
    EXPECT_EQ(QueryAllocationTotals().totalSize, before.totalSize);
    DiscardImage(&huge);
}

// Each mip level counts width * height / 2 bytes for type 1 and width * height for type 5, and
// never less than 8. For type 1 the 8x8 level gives 32, the 4x4 level 8, and the 2x2 and 1x1
// levels rise to 8. Type 9 is unknown and returns -1.
TEST(DataSize, CountsMipLevelsWithAFloorOfEight) {
    PIXEL_IMAGE image{};
    image.format.formatType = 1;
    image.width = 8;
    image.height = 8;
    image.mipLevels = 4;
    EXPECT_EQ(ImageDataSize(image), 32 + 8 + 8 + 8);
    image.format.formatType = 5;
    EXPECT_EQ(ImageDataSize(image), 64 + 16 + 8 + 8);
    image.cubeFaces = 6;  // six faces, each with its levels
    EXPECT_EQ(ImageDataSize(image), 6 * (64 + 16 + 8 + 8));
    image.format.formatType = 9;
    EXPECT_EQ(ImageDataSize(image), -1);
}

// A graphic made from a cube map copies all six faces before it expands
// them (the copy once held the first face only, and the expansion read past it).
TEST(Dxt, ExpandedCopyOfACubeMapHoldsEveryFace) {
    std::vector<uint8_t> faces;
    for (int face = 0; face < 6; ++face) faces.insert(faces.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    faces[5 * 8 + 0] = faces[5 * 8 + 2] = 0x1F;
    faces[5 * 8 + 1] = faces[5 * 8 + 3] = 0x00;
    PIXEL_IMAGE cube = CompressedImage(1, 4, 4, faces);
    cube.cubeFaces = 6;
    PIXEL_IMAGE copy{};
    // The copy holds all six faces in expanded form, while the source keeps its compressed type.
    ASSERT_EQ(MakeExpandedCopy(cube, &copy), 0);
    EXPECT_EQ(Texel(copy, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Texel(copy, 0, 5 * 4), 0xFF0000FFu);
    EXPECT_EQ(cube.format.formatType, 1);  // the original stays compressed
    DiscardImage(&copy);
    DiscardImage(&cube);
}

// One pixel through ConvertPixels with the given options.
uint32_t ConvertOne(const PIXEL_FORMAT& dest, const PIXEL_FORMAT& source, uint32_t sourceCode,
                    int transparentTest = 0, uint32_t transparent = 0, int redAsAlpha = 0,
                    int alphaOnly = 0, const PIXEL_FORMAT* alphaFormat = nullptr, uint32_t alphaCode = 0) {
    // The output starts as 0xEE, and only dest.bytesPerPixel bytes are taken back. Bytes past a
    // 16- or 24-bit pixel therefore never reach the result.
    uint8_t in[4], alpha[4], out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    memcpy(in, &sourceCode, 4);
    memcpy(alpha, &alphaCode, 4);
    EXPECT_EQ(ConvertPixels(out, 4, dest, in, 4, source, alphaFormat ? alpha : nullptr, 4, alphaFormat, 0, 0,
                            {0, 0, 1, 1}, 0, transparentTest, transparent, 0, alphaOnly, redAsAlpha, 0, 1),
              0);
    uint32_t result = 0;
    memcpy(&result, out, dest.bytesPerPixel);
    return result;
}

// For an 8-to-5-bit conversion, 0xFF0F08 truncates to 31, 1, 1, that is 0x7C21, and the unused bit
// stays 0, unlike EncodeColor's 0xFC21. Widening 0x7C10 turns blue 16 into 131 (0x83).
TEST(Convert, FollowsTheChannelAndAlphaRules) {
    PIXEL_FORMAT gray{};
    MakeGrayFormat(&gray);
    struct Case {
        const char* what;
        uint32_t got, expected;
    } cases[] = {
        {"unused bits stay 0", ConvertOne(Xrgb8(), Rgb24(), 0x112233), 0x00112233},
        {"no alpha source: full alpha", ConvertOne(Argb8(), Rgb24(), 0x112233), 0xFF112233},
        {"transparent colour: alpha 0", ConvertOne(Argb8(), Rgb24(), 0x112233, 1, 0x112233), 0x00112233},
        {"other colour: full alpha", ConvertOne(Argb8(), Rgb24(), 0x112234, 1, 0x112233), 0xFF112234},
        {"source alpha kept", ConvertOne(Argb8(), Argb8(), 0x40112233, 1, 0x112233), 0x40112233},
        {"8 to 5 bits truncates", ConvertOne(X1r5g5b5(), Rgb24(), 0xFF0F08), 0x7C21},
        {"5 to 8 bits widens", ConvertOne(Argb8(), X1r5g5b5(), 0x7C10), 0xFFFF0083},
        {"red as alpha", ConvertOne(Argb8(), Rgb24(), 0x802233, 0, 0, 1), 0x80802233},
        {"alpha only", ConvertOne(Argb8(), Argb8(), 0x40112233, 0, 0, 0, 1), 0x40000000},
        {"alpha source red", ConvertOne(Argb8(), Rgb24(), 0x112233, 0, 0, 0, 0, &gray, 0x7F), 0x7F112233},
        {"grey palette to 24 bits", ConvertOne(Rgb24(), gray, 0x42), 0x424242},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// When source and destination palettes match, the index passes through. Otherwise the nearest
// destination entry is looked up.
TEST(Convert, PaletteDestinationCopiesOrMatches) {
    PIXEL_FORMAT gray{};
    MakeGrayFormat(&gray);
    PIXEL_FORMAT other = gray;
    other.palette[4 * 5 + 2] = 0;  // entry 5 is no longer grey
    EXPECT_EQ(ConvertOne(gray, gray, 5), 5u);               // identical palette: index copied
    EXPECT_EQ(ConvertOne(gray, other, 5), 3u);              // red 0, green 5, blue 5: nearest grey 3
    EXPECT_EQ(ConvertOne(gray, Rgb24(), 0x0A0A0A), 10u);    // nearest entry
}

// The rectangle is given as left, top, right, bottom, so {0, 0, 2, 1} is two pixels and {1, 0, 1,
// 1} is empty and returns -1. Setting the flag right after the rectangle reverses the row: out[0]
// takes pixel 2's byte.
TEST(Convert, MirrorsKeepsTransparentAndRefusesEmptyRects) {
    uint8_t in[6] = {1, 1, 1, 2, 2, 2};
    uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(ConvertPixels(out, 8, Xrgb8(), in, 6, Rgb24(), nullptr, 0, nullptr, 0, 0, {0, 0, 2, 1}, 1, 0, 0,
                            0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[4], 1);
    uint8_t kept[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // In this call the key 0x010101 matches pixel 0, whose destination bytes keep their 9s, while
    // pixel 1 is written.
    ConvertPixels(kept, 8, Xrgb8(), in, 6, Rgb24(), nullptr, 0, nullptr, 0, 0, {0, 0, 2, 1}, 0, 0, 0x010101, 0,
                  0, 0, 1, 0);
    EXPECT_EQ(kept[0], 9);  // the transparent pixel leaves the destination alone
    EXPECT_EQ(kept[4], 2);
    EXPECT_EQ(ConvertPixels(out, 8, Xrgb8(), in, 6, Rgb24(), nullptr, 0, nullptr, 0, 0, {1, 0, 1, 1}, 0, 0, 0, 0,
                            0, 0, 0, 0),
              -1);
}

// Placed at (2, -2), the 4x4 source clips to destination columns 2-3 and rows 0-1. The copied RGB
// pixels gain full alpha.
TEST(CopyRect, ClipsOnBothImages) {
    Image source(4, 4, Rgb24());
    FillImage(&source.image, 10, 20, 30, 0);
    Image dest(4, 4, Argb8());
    EXPECT_EQ(CopyImageRect(-8, 0, 4, 4, 0, 0, &source.image, &dest.image), 0);  // entirely left
    EXPECT_EQ(Texel(dest.image, 0, 0), 0u);
    EXPECT_EQ(CopyImageRect(0, 0, 4, 4, 2, -2, &source.image, &dest.image), 0);
    EXPECT_EQ(Texel(dest.image, 1, 0), 0u);
    EXPECT_EQ(Texel(dest.image, 2, 0), 0xFF0A141Eu);
    EXPECT_EQ(Texel(dest.image, 3, 1), 0xFF0A141Eu);
    EXPECT_EQ(Texel(dest.image, 3, 2), 0u);
}

// Each channel of a 2x2 block is averaged with a truncating shift: alpha 4 >> 2 = 1, red 8 >> 2 =
// 2, green 12 >> 2 = 3, blue (16 + 3) >> 2 = 4.
TEST(Halve, AveragesBlocksAndNeighbours) {
    PIXEL_FORMAT f = Argb8();
    uint32_t square[4] = {0x04080C10, 0x00000000, 0x00000000, 0x00000003};
    uint32_t out = 0;
    ASSERT_EQ(HalveImage(f, square, 8, 2, 2, &out, 4), 0);
    EXPECT_EQ(out, 0x01020304u);  // per channel; blue (16 + 3) >> 2
    // A one-pixel-wide column averages pairs: (0x10 + 0x21) >> 1 = 0x18.
    uint32_t column[2] = {0x00000010, 0x00000021};
    ASSERT_EQ(HalveImage(f, column, 4, 1, 2, &out, 4), 0);
    EXPECT_EQ(out, 0x00000018u);
    // An odd width of 3 is refused, and so is the 24-bit format.
    EXPECT_EQ(HalveImage(f, square, 12, 3, 1, &out, 4), -1);
    EXPECT_EQ(HalveImage(Rgb24(), square, 8, 2, 2, &out, 4), -1);
}

// An image with no pixels in one direction has a block of 0 bytes: no
// operation may write into it, as drawing into nothing (the allocator's
// guard check ends the process on any byte written past the block).
TEST(TransparentColour, KeyPixelsLoseAlphaAndTakeANeighboursColour) {
    // A row of key, other, key: the keys come out transparent in the other
    // pixel's colour; the other keeps its own alpha, or 255 without one.
    struct Case {
        const char* name;
        PIXEL_FORMAT format;
        int keyRgb[3], otherRgb[3], otherAlpha;
        uint32_t key;  // as the program gives it
        uint32_t madeKey, madeOther;
    };
    // The magenta key matches pixels 0 and 2. They become alpha 0 in the red of pixel 1, which
    // keeps its alpha of 128 (0x80).
    const Case cases[] = {
        {"with alpha", Argb8(), {255, 0, 255}, {255, 0, 0}, 128, 0xFF00FF, 0x00FF0000, 0x80FF0000},
        // Below the format's precision the key still matches the stored black.
        {"16 bits", X1r5g5b5(), {0, 0, 0}, {0, 255, 0}, 0, 0x030403, 0x0000FF00, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image picture(3, 1, c.format);
        for (int x : {0, 2}) WritePixel(&picture.image, x, 0, c.keyRgb[0], c.keyRgb[1], c.keyRgb[2], 200);
        WritePixel(&picture.image, 1, 0, c.otherRgb[0], c.otherRgb[1], c.otherRgb[2], c.otherAlpha);
        PIXEL_IMAGE made{};
        // The result is a new 32-bit image, whatever the source format, and the test discards it.
        ASSERT_EQ(MakeAlphaFromTransparentColour(&picture.image, c.key, &made), 0);
        EXPECT_EQ(made.format.bitsPerPixel, 32);
        EXPECT_EQ(ReadPixelAsRgb(&made, 0, 0), c.madeKey);
        EXPECT_EQ(ReadPixelAsRgb(&made, 1, 0), c.madeOther);
        EXPECT_EQ(ReadPixelAsRgb(&made, 2, 0), c.madeKey);
        DiscardImage(&made);
    }
}

TEST(EmptyImages, EveryOperationLeavesTheEmptyBlockAlone) {
    using Operation = void (*)(PIXEL_IMAGE* image, PIXEL_IMAGE* other);
    const struct {
        const char* name;
        Operation run;
    } operations[] = {
        {"FillImage", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { FillImage(image, 10, 20, 30, 40); }},
        {"FillImageRect", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { FillImageRect(image, 0, 0, 4, 4, 1, 2, 3, 4); }},
        {"ClearImageRect", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { ClearImageRect(image, 0, 0, 4, 4); }},
        {"MirrorImage", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { MirrorImage(image); }},
        {"WritePixel", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { WritePixel(image, 0, 0, 1, 2, 3, 4); }},
        {"ReadPixel", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { ReadPixel(image, 0, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"ReadPixelAsRgb", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { ReadPixelAsRgb(image, 0, 0); }},
        {"CopyImageRect into", [](PIXEL_IMAGE* image, PIXEL_IMAGE* other) { CopyImageRect(0, 0, 4, 4, 0, 0, other, image); }},
        {"CopyImageRect from", [](PIXEL_IMAGE* image, PIXEL_IMAGE* other) { CopyImageRect(0, 0, 4, 4, 0, 0, image, other); }},
        {"ConvertPixels into",
         [](PIXEL_IMAGE* image, PIXEL_IMAGE* other) {
             ConvertPixels(image->pixels, image->pitch, image->format, other->pixels, other->pitch, other->format,
                           nullptr, 0, nullptr, 0, 0, {0, 0, image->width, image->height}, 0, 0, 0, 0, 0, 0, 0, 0);
         }},
        {"HalveImage",
         [](PIXEL_IMAGE* image, PIXEL_IMAGE* other) {
             HalveImage(image->format, image->pixels, image->pitch, image->width, image->height, other->pixels,
                        other->pitch);
         }},
        {"ExpandCompressedImage", [](PIXEL_IMAGE* image, PIXEL_IMAGE*) { ExpandCompressedImage(image); }},
    };
    const struct {
        int width, height;
    } sizes[] = {{0, 4}, {4, 0}, {0, 0}};
    // Every operation runs on each of the three formats and each of the three empty sizes, each
    // time against a fresh empty image and a fresh 4x4 partner.
    for (const PIXEL_FORMAT& format : {Argb8(), X1r5g5b5(), Rgb24()}) {
        for (const auto& size : sizes) {
            for (const auto& operation : operations) {
                SCOPED_TRACE(testing::Message() << operation.name << " on " << size.width << " x " << size.height
                                                << ", " << format.bitsPerPixel << " bits");
                Image empty(size.width, size.height, format);
                Image other(4, 4, format);
                operation.run(&empty.image, &other.image);
                // A result of 0 means the zero-byte block's guard is untouched, so the operation
                // wrote nothing into it.
                EXPECT_EQ(CheckAllocation(empty.image.pixels), 0);
            }
        }
    }
}

}  // namespace
