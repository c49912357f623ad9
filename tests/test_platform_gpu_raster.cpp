// The CPU device's pixel formats and rasterizer, checked against values
// worked out here: coverage and the top-left rule, texel centres, address
// modes, the combiner, alpha test, blending, depth, clipping, the stored
// formats and the quad path against the general path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Core/GpuPixels.h"
#include "Platform/Gpu/Cpu/Raster/GpuRaster.h"
#include "Platform/Testing.h"

namespace {

using namespace Platform;
using GpuPixels::PixelBuffer;
using GpuRaster::DrawSetup;

// ---- Formulas -------------------------------------------------------------------------

uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }
// Packs four channels with alpha in the top byte. Nothing masks the inputs, so each must already
// lie within 0..255 or it spills into the neighbouring field.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// x * y / 255 rounded to nearest (never a tie: 255 is odd).
uint32_t Product(uint32_t x, uint32_t y) { return uint32_t(std::floor(x * y / 255.0 + 0.5)); }
// Applies f to each of the four byte lanes of x and y and clamps each result to 0..255, so the
// expected values model saturating per-channel arithmetic. For example, adding 0xC0 and 0x60 gives
// 288, stored as 255, and subtracting 0x60 from 0x40 gives -32, stored as 0.
template <typename F>
uint32_t EachChannel(uint32_t x, uint32_t y, F f) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // f works on ints, so differences and negative biases can fall below zero before the clamp
        // on the next line catches them.
        const int value = f(int(Channel(x, shift)), int(Channel(y, shift)));
        result |= uint32_t(std::clamp(value, 0, 255)) << shift;
    }
    return result;
}
// Per-channel rounded product, the form the combiner's modulate and the blender's weighting are
// expected to match. For example, 0x80 times 0xFF gives 128, and 0x80 times 0x80 gives 64 (16384 /
// 255 = 64.25).
uint32_t Modulate(uint32_t x, uint32_t y) {
    return EachChannel(x, y, [](int a, int b) { return int(Product(a, b)); });
}
// Bitwise not is 255 minus the channel in every byte lane, which is the complement modifier and
// the inverse blend factors: 0x40 becomes 0xBF.
uint32_t Complement(uint32_t x) { return ~x; }
// Alpha is at most 255, so multiplying by 0x01010101 copies it into all four bytes with no
// carries: alpha 0x90 gives 0x90909090.
uint32_t ReplicateAlpha(uint32_t x) { return (x >> 24) * 0x01010101u; }
// An n-bit field read as 8 bits, and 8 bits stored in n, both rounded.
uint32_t Widen(uint32_t value, uint32_t max) { return uint32_t(std::floor(value * 255.0 / max + 0.5)); }
// Narrow(128, 31) = round(15.56) = 16, and Widen(16, 31) = round(131.6) = 132, so an 8-bit 128
// stored in five bits reads back as 132.
uint32_t Narrow(uint32_t channel, uint32_t max) { return uint32_t(std::floor(channel * max / 255.0 + 0.5)); }

// ---- Images and draws ---------------------------------------------------------------------

// A buffer with a few bytes of slack after each row, so pitch is honoured.
struct Image {
    // buffer.pixels points into this vector, so a copied Image would still read and write the
    // original's bytes.
    std::vector<uint8_t> bytes;
    PixelBuffer buffer;
    Image(GpuFormat format, int width, int height) {
        buffer.format = format;
        buffer.width = width;
        buffer.height = height;
        // The 12 bytes of slack make the pitch differ from the packed row size. Code that stepped
        // rows by width times pixel size instead of by pitch would touch the wrong bytes, and the
        // reads here would show it.
        buffer.pitch = GpuPixels::RowBytes(format, width) + 12;
        // Zero-filled, so untouched pixels read as whatever an all-zero pixel decodes to in the
        // format. The buffer holds RowCount stored rows of pitch bytes each.
        bytes.assign(size_t(buffer.pitch) * GpuPixels::RowCount(format, height), 0);
        buffer.pixels = bytes.data();
    }
    // Decodes through the library's reader, so the result is already widened to 8-bit ARGB.
    uint32_t At(int x, int y) const { return GpuPixels::ReadArgb(buffer, x, y); }
    // The raw four bytes of a 4-byte pixel in host byte order. It only makes sense for 32-bit
    // formats and is used here for D24X8 and D32 depth.
    uint32_t Word(int x, int y) const {
        uint32_t word;
        std::memcpy(&word, bytes.data() + size_t(y) * buffer.pitch + size_t(x) * 4, 4);
        return word;
    }
    // The pixel's stored bytes, whatever its size (up to 4).
    uint32_t Stored(int x, int y) const {
        const auto size = size_t(GpuPixels::RowBytes(buffer.format, 1));
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + size_t(y) * buffer.pitch + size_t(x) * size, size);
        return word;
    }
    // The raw two bytes of a 2-byte pixel, used here for D16 depth.
    uint16_t Half(int x, int y) const {
        uint16_t half;
        std::memcpy(&half, bytes.data() + size_t(y) * buffer.pitch + size_t(x) * 2, 2);
        return half;
    }
    // Covers the whole image through the library's own fill, which encodes argb into the image's
    // format.
    void Fill(uint32_t argb) { GpuPixels::FillRect(buffer, {0, 0, buffer.width, buffer.height}, argb); }
};

// Matches Layout below: x, y, z, rhw at offset 0, then the two colours and one pair of texture
// coordinates. A brace list of two values such as {1, 1} leaves z 0, rhw 1, a white diffuse colour
// and no specular colour.
struct TestVertex {
    float x, y, z = 0, rhw = 1;
    uint32_t diffuse = 0xFFFFFFFF, specular = 0;
    float u = 0, v = 0;
};

// The offsets are taken from TestVertex itself, so the layout follows the struct if its fields
// move.
GpuRaster::VertexLayout Layout() {
    GpuRaster::VertexLayout layout;
    layout.stride = sizeof(TestVertex);
    layout.position = 0;
    layout.diffuse = offsetof(TestVertex, diffuse);
    layout.specular = offsetof(TestVertex, specular);
    layout.texCoordCount = 1;
    layout.texCoord[0] = offsetof(TestVertex, u);
    return layout;
}

// The clip covers the whole target and nothing is culled. Stage 0 passes the vertex diffuse colour
// straight through for both colour and alpha, so an untextured draw writes the vertex colour
// unless a test changes more.
DrawSetup SetupFor(const Image& target) {
    DrawSetup setup;
    setup.clip = {0, 0, target.buffer.width, target.buffer.height};
    setup.cull = kGpuCullNone;
    setup.stages[0].colourOperation = kGpuOpSelectArgument1;
    setup.stages[0].colourArgument1 = kGpuArgDiffuse;
    setup.stages[0].alphaOperation = kGpuOpSelectArgument1;
    setup.stages[0].alphaArgument1 = kGpuArgDiffuse;
    return setup;
}

// Stage 0 shows the texture, point sampled, clamped.
void UseTexture(DrawSetup& setup, const GpuRaster::TextureView& view) {
    // The sampler keeps a pointer to view, so the view must outlive every draw that uses this
    // setup.
    setup.samplers[0].texture = &view;
    setup.samplers[0].addressU = setup.samplers[0].addressV = kGpuAddressClamp;
    // Both arguments become the texture while the operations stay select-argument-1 from SetupFor,
    // so each pixel is the sampled texel.
    setup.stages[0].colourArgument1 = setup.stages[0].alphaArgument1 = kGpuArgTexture;
}

// Without a depth image the draw gets a null depth buffer. The depth tests pass one explicitly.
void Draw(const DrawSetup& setup, GpuPrimitive type, const std::vector<TestVertex>& vertices, uint32_t count,
          Image& target, Image* depth = nullptr) {
    GpuRaster::DrawPrimitives(setup, Layout(), type, count, vertices.data(), target.buffer,
                              depth ? &depth->buffer : nullptr);
}

// The library's quad: P0 top left, P1 top right, P2 bottom left, P3 bottom
// right, P4 bottom left, P5 top right; the colour in P0 and P3.
std::vector<TestVertex> Quad(float left, float top, float right, float bottom, uint32_t colour = 0xFFFFFFFF,
                             float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    // Aggregate order is x, y, z, rhw, diffuse, specular, u, v. Right may be less than left, or
    // bottom less than top; that gives a mirrored quad with the same six-vertex order.
    const TestVertex topLeft{left, top, 0, 1, colour, 0, u0, v0}, topRight{right, top, 0, 1, colour, 0, u1, v0};
    const TestVertex bottomLeft{left, bottom, 0, 1, colour, 0, u0, v1};
    const TestVertex bottomRight{right, bottom, 0, 1, colour, 0, u1, v1};
    // Two triangles: the first three vertices and the last three. A draw with count 1 draws only
    // the upper-left triangle, and dropping the first three vertices leaves the lower-right one.
    return {topLeft, topRight, bottomLeft, bottomRight, bottomLeft, topRight};
}

// A texture of one level whose texels are given row by row.
struct Texture {
    Image image;
    GpuRaster::TextureView view;
    // texels must hold at least width times height entries, row by row. Each entry is written
    // through WriteArgb, so it is converted to the texture's format just as a stored pixel would
    // be.
    Texture(GpuFormat format, int width, int height, const std::vector<uint32_t>& texels)
        : image(format, width, height) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) GpuPixels::WriteArgb(image.buffer, x, y, texels[size_t(y * width + x)]);
        }
        // The view points at this object's own buffer, so a copied or moved Texture would leave
        // view aimed at the old object. Every use here builds a Texture in place.
        view.levels = &image.buffer;
        view.levelCount = 1;
    }
};

// ---- Channel arithmetic -----------------------------------------------------------------------

TEST(GpuColour, ProductsRoundToNearestOnEveryPath) {
    // Checks all 65536 pairs of 8-bit values, so a rounding slip on any input shows.
    for (uint32_t x = 0; x < 256; ++x) {
        for (uint32_t y = 0; y < 256; ++y) ASSERT_EQ(GpuColour::Mul(x, y), Product(x, y)) << x << " " << y;
    }
    // The vector form on four pixels at once.
    const uint32_t a[4] = {0xFF00FF80, 0x12345678, 0x80808080, 0x01FEFF00};
    const uint32_t b[4] = {0x80FF0080, 0xFFFFFFFF, 0x80808080, 0xFE01FFFF};
    uint32_t out[4];
    // Unaligned load and store, because these local arrays carry no 16-byte alignment.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     GpuColour::MulArgb4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], Modulate(a[i], b[i]));
}

// ---- Stored formats -----------------------------------------------------------------------------

struct FormatCase {
    GpuFormat format;
    uint32_t stored;    // a raw pixel
    uint32_t expected;  // what it reads as
};

TEST(GpuPixels, EveryFormatReadsItsFieldsRounded) {
    // A 4-bit field widens by 17 (15 becomes 255), so 0x19C3 reads as alpha 0x11, red 0x99, green
    // 0xCC and blue 0x33. The single alpha bit reads as 0 or 255.
    const FormatCase cases[] = {
        {GpuFormat::R5G6B5, 0x781F, Argb(255, Widen(15, 31), 0, 255)},  // r 15, g 0, b 31
        {GpuFormat::R5G6B5, 0x07E0 | 0x0001, Argb(255, 0, 255, Widen(1, 31))},
        {GpuFormat::X1R5G5B5, 0x0421, Argb(255, Widen(1, 31), Widen(1, 31), Widen(1, 31))},  // X bit ignored
        {GpuFormat::A1R5G5B5, 0x8000 | (20 << 10) | (3 << 5) | 9, Argb(255, Widen(20, 31), Widen(3, 31), Widen(9, 31))},
        {GpuFormat::A1R5G5B5, 0x7FFF, Argb(0, 255, 255, 255)},
        {GpuFormat::A4R4G4B4, 0x19C3, Argb(0x11, 0x99, 0xCC, 0x33)},
        {GpuFormat::X8R8G8B8, 0x00123456, 0xFF123456},
        {GpuFormat::A8R8G8B8, 0x80123456, 0x80123456},
        {GpuFormat::L8, 0x5A, 0xFF5A5A5A},
        {GpuFormat::A8L8, 0x405A, 0x405A5A5A},
    };
    for (const FormatCase& c : cases) {
        // DescribeFormat supplies the pixel size used for the write, and whether the format stores
        // alpha.
        const auto info = GpuPixels::DescribeFormat(c.format);
        Image image(c.format, 3, 2);
        // Writes the raw pixel at (2, 1), one pitch down and two pixel sizes in, leaving every
        // other pixel zero.
        std::memcpy(image.bytes.data() + image.buffer.pitch + 2 * info.bytesPerPixel, &c.stored, info.bytesPerPixel);
        EXPECT_EQ(image.At(2, 1), c.expected) << uint32_t(c.format);
        // An all-zero pixel must read as transparent black when the format stores alpha, and as
        // opaque black when it does not.
        EXPECT_EQ(image.At(0, 0), info.hasAlpha ? 0u : 0xFF000000u) << uint32_t(c.format);
    }
}

TEST(GpuPixels, SixteenBitEncodesRoundAndReadBackUnchanged) {
    // Every 8-bit channel stores as round(c * max / 255).
    for (uint32_t c = 0; c < 256; ++c) {
        // Grey with alpha equal to the colour channels, so every field of every format narrows the
        // same value.
        const uint32_t grey = Argb(c, c, c, c);
        EXPECT_EQ(GpuPixels::EncodeArgb(GpuFormat::R5G6B5, grey), Narrow(c, 31) << 11 | Narrow(c, 63) << 5 | Narrow(c, 31));
        // All four nibbles hold Narrow(c, 15), and multiplying by 0x1111 repeats it into each one.
        EXPECT_EQ(GpuPixels::EncodeArgb(GpuFormat::A4R4G4B4, grey), Narrow(c, 15) * 0x1111u);
        // The single alpha bit is set from 128 up: 128 / 255 is just over one half and 127 / 255
        // just under.
        EXPECT_EQ(GpuPixels::EncodeArgb(GpuFormat::A1R5G5B5, grey) >> 15, c >= 128 ? 1u : 0u);
        // Only red is non-zero here, so the luminance is red times 77 / 256, rounded. For c = 255:
        // (19635 + 128) >> 8 = 77.
        EXPECT_EQ(GpuPixels::EncodeArgb(GpuFormat::L8, Argb(255, c, 0, 0)), (77 * c + 128) >> 8);
    }
    // And every stored value survives a read and a write.
    for (GpuFormat format : {GpuFormat::R5G6B5, GpuFormat::A1R5G5B5, GpuFormat::A4R4G4B4, GpuFormat::A8L8}) {
        Image image(format, 1, 1);
        for (uint32_t stored = 0; stored < 0x10000; ++stored) {
            // Copies the low two bytes of stored, in host order, into the single pixel.
            std::memcpy(image.bytes.data(), &stored, 2);
            // ASSERT ends the test at the first mismatch instead of reporting up to 65536 of them.
            ASSERT_EQ(GpuPixels::EncodeArgb(format, image.At(0, 0)), stored) << uint32_t(format);
        }
    }
}

TEST(GpuPixels, CompressedBlocksDecode) {
    // First format: red and blue end points, indices 0, 1, 2, 3 along the first row.
    const uint8_t fourColours[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0};
    const uint8_t threeColours[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11100100, 0, 0, 0};  // c0 < c1
    Image dxt1(GpuFormat::Dxt1, 4, 4);
    std::memcpy(dxt1.bytes.data(), fourColours, 8);
    EXPECT_EQ(dxt1.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(dxt1.At(1, 0), 0xFF0000FFu);
    // Index 2 is two thirds of the first end point plus one third of the second: red (2 * 255 + 1)
    // / 3 = 170 and blue (255 + 1) / 3 = 85.
    EXPECT_EQ(dxt1.At(2, 0), Argb(255, (2 * 255 + 1) / 3, 0, (255 + 1) / 3));
    EXPECT_EQ(dxt1.At(3, 0), Argb(255, (255 + 1) / 3, 0, (2 * 255 + 1) / 3));
    std::memcpy(dxt1.bytes.data(), threeColours, 8);
    // With c0 < c1 the block has three colours. Index 2 is the average, (255 + 0 + 1) / 2 = 128 in
    // red and in blue, and index 3 on the next line reads as transparent black.
    EXPECT_EQ(dxt1.At(2, 0), Argb(255, 128, 0, 128));
    EXPECT_EQ(dxt1.At(3, 0), 0u);

    // Explicit 4-bit alpha, and the colour block always in four-colour mode.
    uint8_t dxt3Block[16] = {0x0F, 0xA0};  // texels 0 and 3: alpha 15 and 10
    std::memcpy(dxt3Block + 8, threeColours, 8);
    Image dxt3(GpuFormat::Dxt3, 4, 4);
    std::memcpy(dxt3.bytes.data(), dxt3Block, 16);
    EXPECT_EQ(dxt3.At(0, 0), Argb(0xF * 17, 0, 0, 255));
    // Texel 2 of the same colour block now reads as the four-colour mix, red 85 and blue 170,
    // where the three-colour reading above gave the 128 average. Its alpha nibble is 0.
    EXPECT_EQ(dxt3.At(2, 0), Argb(0, (255 + 1) / 3, 0, (2 * 255 + 1) / 3));
    // Texel 3's nibble 0xA widens by 17 to 170.
    EXPECT_EQ(dxt3.At(3, 0) >> 24, 0xAu * 17);

    // Interpolated alpha: eight levels when a0 > a1, six with 0 and 255 otherwise.
    struct AlphaCase {
        uint8_t a0, a1;
        uint32_t index, expected;
    };
    // With a0 = 200 and a1 = 60, index 2 is (6 * 200 + 60 + 3) / 7 = 180 and index 7 is (200 + 360
    // + 3) / 7 = 80. With a0 = 60 and a1 = 200, index 2 is (240 + 200 + 2) / 5 = 88, and indices 6
    // and 7 are the fixed 0 and 255.
    const AlphaCase alphas[] = {{200, 60, 0, 200}, {200, 60, 1, 60}, {200, 60, 2, (6 * 200 + 60 + 3) / 7},
                                {200, 60, 7, (200 + 6 * 60 + 3) / 7}, {60, 200, 2, (4 * 60 + 200 + 2) / 5},
                                {60, 200, 6, 0}, {60, 200, 7, 255}};
    for (const AlphaCase& c : alphas) {
        // Texel 0's index sits in the low three bits of the third byte, and every other index bit
        // is zero.
        uint8_t block[16] = {c.a0, c.a1, uint8_t(c.index)};  // texel 0's 3-bit index
        std::memcpy(block + 8, fourColours, 8);
        Image dxt5(GpuFormat::Dxt5, 4, 4);
        std::memcpy(dxt5.bytes.data(), block, 16);
        // The colour half is fourColours, whose texel 0 reads as red, so only the alpha byte
        // varies from case to case.
        EXPECT_EQ(dxt5.At(0, 0), c.expected << 24 | 0xFF0000) << int(c.a0) << " " << c.index;
    }
}

TEST(GpuPixels, FillsStayInTheirRectangle) {
    for (GpuFormat format : {GpuFormat::X8R8G8B8, GpuFormat::R5G6B5, GpuFormat::L8}) {
        Image image(format, 37, 5);
        // The rectangle is left, top, right, bottom, with right and bottom exclusive, which leaves
        // untouched pixels on every side.
        GpuPixels::FillRect(image.buffer, {3, 1, 34, 4}, 0xFF20A0F0);
        // The filled value is compared through its encoding, because the 16-bit and L8 formats
        // cannot hold 0xFF20A0F0 exactly.
        const uint32_t filled = image.At(4, 2);
        EXPECT_EQ(GpuPixels::EncodeArgb(format, filled), GpuPixels::EncodeArgb(format, 0xFF20A0F0));
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 37; ++x) {
                const bool inside = x >= 3 && x < 34 && y >= 1 && y < 4;
                // Outside pixels must equal the untouched corner pixel, whatever an all-zero pixel
                // decodes to in the format.
                EXPECT_EQ(image.At(x, y), inside ? filled : image.At(0, 0)) << x << "," << y;
            }
        }
    }
    // Contiguous rows (no slack) are filled as one run.
    std::vector<uint32_t> words(640 * 3);
    // The pitch equals the width times four, so the three rows lie end to end with no gap.
    PixelBuffer whole{GpuFormat::A8R8G8B8, 640, 3, 640 * 4, reinterpret_cast<uint8_t*>(words.data())};
    GpuPixels::FillRect(whole, {0, 0, 640, 3}, 0x11223344);
    // Stops at the first wrong word.
    for (uint32_t word : words) ASSERT_EQ(word, 0x11223344u);
}

TEST(GpuPixels, DepthFillsStoreRoundedDepth) {
    const struct {
        GpuFormat format;
        double max;
        int shift;
    } cases[] = {{GpuFormat::D16, 65535, 0}, {GpuFormat::D24X8, 16777215, 8}, {GpuFormat::D32, 4294967295.0, 0}};
    for (const auto& c : cases) {
        Image depth(c.format, 4, 2);
        // Only columns 1 and 2 are filled, so column 0 must stay zero.
        GpuPixels::FillDepth(depth.buffer, {1, 0, 3, 2}, 0.3f);
        const uint32_t stored = c.format == GpuFormat::D16 ? depth.Half(1, 1) : depth.Word(1, 1);
        // double(0.3f) matters. 0.3f lies slightly above 0.3, so for D16 the product 19660.5008
        // rounds to 19661. The double 0.3 gives just under 19660.5, which would round to 19660.
        EXPECT_EQ(stored >> c.shift, uint32_t(std::floor(double(0.3f) * c.max + 0.5))) << uint32_t(c.format);
        EXPECT_EQ(c.format == GpuFormat::D16 ? depth.Half(0, 1) : depth.Word(0, 1), 0u);
    }
}

TEST(GpuPixels, CopiesAndStretchesConvertFormats) {
    Image source(GpuFormat::A8R8G8B8, 2, 1);
    GpuPixels::WriteArgb(source.buffer, 0, 0, 0xFF000000);
    GpuPixels::WriteArgb(source.buffer, 1, 0, 0xFFFF8040);

    Image copy(GpuFormat::A8R8G8B8, 4, 2);
    // Copies the 2 x 1 source to the destination point (2, 1), so only (2, 1) and (3, 1) change.
    GpuPixels::CopyRect(source.buffer, {0, 0, 2, 1}, copy.buffer, {2, 1});
    EXPECT_EQ(copy.At(3, 1), 0xFFFF8040u);
    // (1, 1) lies outside the copied area and stays zero.
    EXPECT_EQ(copy.At(1, 1), 0u);

    // Point: each source pixel twice, converted to R5G6B5.
    Image point(GpuFormat::R5G6B5, 4, 1);
    // Doubling the width with point sampling repeats each source pixel twice.
    GpuPixels::StretchRect(source.buffer, {0, 0, 2, 1}, point.buffer, {0, 0, 4, 1}, kGpuFilterPoint);
    // Green 0x80 narrows to round(31.6) = 32 of 63 and widens to round(129.5) = 130. Blue 0x40
    // narrows to round(7.78) = 8 of 31 and widens to round(65.8) = 66. Red 0xFF stays 255.
    const uint32_t converted = Argb(255, Widen(31, 31), Widen(Narrow(0x80, 63), 63), Widen(Narrow(0x40, 31), 31));
    const uint32_t expectedPoint[4] = {0xFF000000, 0xFF000000, converted, converted};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(point.At(x, 0), expectedPoint[x]) << x;

    // Linear: destination centre i sits at source (i + 0.5) / 2 - 0.5; edges repeat.
    Image linear(GpuFormat::A8R8G8B8, 4, 1);
    GpuPixels::StretchRect(source.buffer, {0, 0, 2, 1}, linear.buffer, {0, 0, 4, 1}, kGpuFilterLinear);
    // Destination centres 0 to 3 map to source positions -0.25, 0.25, 0.75 and 1.25. The outer two
    // lie beyond the source centres and repeat the edge pixel (weights 0 and 256); the middle two
    // get 64 and 192.
    const uint32_t weights[4] = {0, 64, 192, 256};  // of the second pixel, out of 256
    for (int x = 0; x < 4; ++x) {
        const uint32_t expected = EachChannel(0xFF000000, 0xFFFF8040, [&](int a, int b) {
            // Weights are out of 256, rounded by adding 128 before the shift.
            return int((a * (256 - weights[x]) + b * weights[x] + 128) >> 8);
        });
        EXPECT_EQ(linear.At(x, 0), expected) << x;
    }
}

// ---- Coverage -------------------------------------------------------------------------------------

// Each triangle adds 1 to blue: a pixel's blue is how often it was covered.
DrawSetup CountingSetup(const Image& target) {
    // Blending One with One adds the source to what is already there. With diffuse 0xFF000001,
    // each covering triangle adds 1 to blue and leaves red and green at zero.
    DrawSetup setup = SetupFor(target);
    setup.blend = true;
    setup.sourceBlend = setup.destinationBlend = kGpuBlendOne;
    return setup;
}

// Pixels whose centres lie in [low, high).
bool CentreWithin(int pixel, double low, double high) { return pixel >= low && pixel < high; }

TEST(GpuRaster, QuadCoversEachPixelOnceWithTheTopLeftRule) {
    // The first quad has integer edges, so pixel centres lie exactly on all four edges and only
    // the top-left rule decides. The second has half-integer edges with no centre on an edge; the
    // others are fractional, near-integer and mirrored.
    const struct {
        float left, top, right, bottom;
    } quads[] = {{2, 3, 9, 7}, {1.5f, 2.5f, 9.5f, 6.5f}, {2.3f, 1.75f, 8.6f, 9.2f}, {0.999f, 3.004f, 3.5f, 11},
                 {9, 7, 2, 3}};  // the last one mirrored both ways
    for (const auto& q : quads) {
        Image target(GpuFormat::X8R8G8B8, 12, 12);
        // Count 1 draws only the first three vertices, the upper-left triangle.
        Draw(CountingSetup(target), GpuPrimitive::TriangleList, Quad(q.left, q.top, q.right, q.bottom, 0xFF000001), 1,
             target);
        auto second = Quad(q.left, q.top, q.right, q.bottom, 0xFF000001);
        // Dropping the first three vertices leaves the lower-right triangle, drawn in a second
        // call so the two counts add up.
        second.erase(second.begin(), second.begin() + 3);
        Draw(CountingSetup(target), GpuPrimitive::TriangleList, second, 1, target);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) {
                // In these tests pixel x's centre sits at coordinate x, so a pixel is inside when
                // its index lies in [low, high) on both axes; min and max handle the mirrored
                // quad. For {2, 3, 9, 7} that is columns 2 to 8 and rows 3 to 6.
                const bool inside = CentreWithin(x, std::min(q.left, q.right), std::max(q.left, q.right)) &&
                                    CentreWithin(y, std::min(q.top, q.bottom), std::max(q.top, q.bottom));
                // Exactly 1: pixels on the shared diagonal must go to one triangle only, and no
                // pixel inside may be missed.
                ASSERT_EQ(target.At(x, y) & 0xFF, inside ? 1u : 0u) << q.left << "," << q.top << " at " << x << "," << y;
            }
        }
    }
}

TEST(GpuRaster, FanAndStripCoverNoPixelTwice) {
    // Spokes along rows, columns and diagonals run through pixel centres.
    const float cx = 10, cy = 10;
    // The centre comes first, then nine rim points at 45-degree steps. The ninth (angle 2π) closes
    // the fan on the first, giving eight triangles.
    std::vector<TestVertex> fan{{cx, cy}};
    for (int i = 0; i <= 8; ++i) {
        const double angle = i * M_PI / 4;
        // Radius 7 about an integer centre, so the spokes run along rows, columns and diagonals
        // through pixel centres. The rim coordinates are computed in double and rounded to float.
        fan.push_back({float(cx + 7 * std::cos(angle)), float(cy + 7 * std::sin(angle))});
    }
    for (TestVertex& vertex : fan) vertex.diffuse = 0xFF000001;
    Image target(GpuFormat::X8R8G8B8, 20, 20);
    Draw(CountingSetup(target), GpuPrimitive::TriangleFan, fan, 8, target);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const double distance = std::hypot(x - cx, y - cy);
            const uint32_t count = target.At(x, y) & 0xFF;
            // No pixel may be counted twice where neighbouring triangles share a spoke.
            ASSERT_LE(count, 1u) << x << "," << y;
            // The octagon's edges lie between its inner radius 7 cos(22.5°), about 6.47, and its
            // corner radius 7. Pixels between 4.9 and 7.1 are therefore held only to the
            // at-most-once rule.
            if (distance < 4.9 || distance > 7.1) {  // well inside the octagon, or outside it
                EXPECT_EQ(count, distance < 4.9 ? 1u : 0u) << x << "," << y;
            }
        }
    }
    // A strip of four triangles along a zigzag: a 2-pixel-tall band.
    std::vector<TestVertex> strip;
    // x runs 1, 1, 3, 3, 5, 5 while y alternates 2 and 4, so the six vertices zigzag along the
    // rectangle from (1, 2) to (5, 4). Four triangles tile it.
    for (int i = 0; i < 6; ++i) strip.push_back({1.0f + 2 * (i / 2), i % 2 ? 4.0f : 2.0f, 0, 1, 0xFF000001});
    Image band(GpuFormat::X8R8G8B8, 12, 6);
    Draw(CountingSetup(band), GpuPrimitive::TriangleStrip, strip, 4, band);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Columns 1 to 4 and rows 2 and 3; the right edge at 5 and the bottom edge at 4 are
            // left out.
            EXPECT_EQ(band.At(x, y) & 0xFF, x >= 1 && x < 5 && y >= 2 && y < 4 ? 1u : 0u) << x << "," << y;
        }
    }
}

TEST(GpuRaster, CullModesFollowTheWinding) {
    // Clockwise as seen on screen, where y grows downward.
    const std::vector<TestVertex> clockwise{{1, 1}, {5, 1}, {1, 5}};  // on screen, y down
    const std::vector<TestVertex> counter{{1, 1}, {1, 5}, {5, 1}};
    const struct {
        GpuCull cull;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{kGpuCullNone, true, true}, {kGpuCullClockwise, false, true}, {kGpuCullCounterClockwise, true, false}};
    for (const auto& c : cases) {
        for (bool isClockwise : {true, false}) {
            Image target(GpuFormat::X8R8G8B8, 6, 6);
            DrawSetup setup = SetupFor(target);
            setup.cull = c.cull;
            Draw(setup, GpuPrimitive::TriangleList, isClockwise ? clockwise : counter, 1, target);
            // Pixel (2, 2) lies inside both triangles. A drawn triangle writes white, while the
            // cleared X8R8G8B8 pixel reads as opaque black.
            EXPECT_EQ(target.At(2, 2) != 0xFF000000u, isClockwise ? c.clockwiseDrawn : c.counterDrawn) << c.cull;
        }
    }
}

TEST(GpuRaster, LinesAndPointsLightOnePixelPerStep) {
    Image target(GpuFormat::X8R8G8B8, 10, 10);
    // The counting setup makes a pixel lit twice show 2 instead of 1.
    DrawSetup setup = CountingSetup(target);
    // A strip: (1,1) -> (6,1) -> (6,7): each shared end drawn once.
    const std::vector<TestVertex> strip{{1, 1, 0, 1, 0xFF000001}, {6, 1, 0, 1, 0xFF000001}, {6, 7, 0, 1, 0xFF000001}};
    // Two lines. (1, 1) to (6, 1) lights columns 1 to 5 of row 1 and leaves its end out, so (6, 1)
    // is lit once, by the second line, which lights rows 1 to 6 of column 6.
    Draw(setup, GpuPrimitive::LineStrip, strip, 2, target);
    // A shallow line rounds to the nearest row: from (0, 8.4) to (8, 9.4).
    Draw(setup, GpuPrimitive::LineList, {{0, 8.4f, 0, 1, 0xFF000001}, {8, 9.4f, 0, 1, 0xFF000001}}, 1, target);
    // A point lights the nearest pixel: (8.4, 3.6) lights (8, 4).
    Draw(setup, GpuPrimitive::PointList, {{8.4f, 3.6f, 0, 1, 0xFF000001}}, 1, target);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool first = y == 1 && x >= 1 && x < 6, second = x == 6 && y >= 1 && y < 7;
            const bool shallow = x < 8 && y == int(std::floor(8.4 + x / 8.0 + 0.5));
            const bool point = x == 8 && y == 4;
            EXPECT_EQ(target.At(x, y) & 0xFF, first || second || shallow || point ? 1u : 0u) << x << "," << y;
        }
    }
}

// A pixel is lit when the line passes through the inside of its diamond
// (|dx| + |dy| < 1/2 about the centre) and its last end lies outside it;
// found here by walking the line in small steps. The ends keep clear of
// diamond edges, where the rule's half-open edges would decide.
TEST(GpuRaster, LinesFollowTheDiamondExitRule) {
    struct {
        float x0, y0, x1, y1;
    } lines[] = {
        {1.2f, 2.2f, 13.7f, 5.1f},   // shallow, to the right
        {12.6f, 9.4f, 2.2f, 6.3f},   // shallow, to the left
        {3.1f, 1.2f, 5.3f, 14.6f},   // steep, down
        {9.8f, 13.4f, 4.3f, 2.1f},   // steep, up
        {2.1f, 2.3f, 12.2f, 12.4f},  // near the diagonal
        {3.0f, 4.0f, 11.0f, 4.0f},   // centre to centre: the last pixel left out
        {7.1f, 7.2f, 7.3f, 7.1f},    // inside one diamond: nothing
        {6.2f, 8.1f, 7.1f, 8.2f},    // from a diamond into the next
        {-4.3f, 9.6f, 21.4f, 3.3f},  // beyond the target at both ends
    };
    // Strictly inside: a point exactly on the diamond's edge does not count.
    auto inDiamond = [](double x, double y, int px, int py) { return std::abs(x - px) + std::abs(y - py) < 0.5; };
    for (const auto& line : lines) {
        Image target(GpuFormat::X8R8G8B8, 16, 16);
        DrawSetup setup = SetupFor(target);
        Draw(setup, GpuPrimitive::LineList, {{line.x0, line.y0}, {line.x1, line.y1}}, 1, target);
        for (int py = 0; py < 16; ++py)
            for (int px = 0; px < 16; ++px) {
                bool crossed = false;
                // Checks 20001 evenly spaced points from t = 0 to t = 1, stopping at the first one
                // inside the diamond.
                for (int step = 0; step <= 20000 && !crossed; ++step) {
                    const double t = step / 20000.0;
                    crossed = inDiamond(line.x0 + t * (line.x1 - line.x0), line.y0 + t * (line.y1 - line.y0), px, py);
                }
                // For the centre-to-centre line (3, 4) to (11, 4), pixels 3 to 11 are all crossed,
                // but the end lies inside pixel 11's diamond, so only 3 to 10 are lit. A line that
                // stays within one diamond lights nothing.
                const bool lit = crossed && !inDiamond(line.x1, line.y1, px, py);
                // The draw uses SetupFor's white diffuse, so a lit pixel reads 0xFFFFFFFF and an
                // unlit one reads opaque black.
                EXPECT_EQ(target.At(px, py) == 0xFFFFFFFFu, lit)
                    << "line " << line.x0 << "," << line.y0 << " - " << line.x1 << "," << line.y1 << " at " << px
                    << "," << py;
            }
    }
}

TEST(GpuRaster, ClipRectangleBoundsEveryWrite) {
    Image target(GpuFormat::X8R8G8B8, 16, 12);
    DrawSetup setup = SetupFor(target);
    // Left, top, right, bottom, with right and bottom exclusive: columns 5 to 11 and rows 6 to 8.
    setup.clip = {5, 6, 12, 9};
    // Both triangles and the line reach far past the target, so only the clip rectangle limits
    // what gets written.
    Draw(setup, GpuPrimitive::TriangleList, Quad(-3, -3, 20, 20, 0xFFFFFFFF), 2, target);
    Draw(setup, GpuPrimitive::LineList, {{-3, 7, 0, 1, 0xFFFFFFFF}, {30, 7, 0, 1, 0xFFFFFFFF}}, 1, target);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(target.At(x, y), x >= 5 && x < 12 && y >= 6 && y < 9 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
}

TEST(GpuRaster, WildCoordinatesNeverLeaveTheClip) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Finite values far outside any target, one beyond the int32 range, a negative half value,
    // both infinities and NaN.
    const float wild[] = {1e30f, -1e30f, 3e9f, -70000.5f, inf, -inf, nan};
    Image target(GpuFormat::X8R8G8B8, 16, 16);
    DrawSetup setup = SetupFor(target);
    setup.clip = {2, 2, 14, 14};
    for (float w : wild) {
        for (GpuPrimitive type : {GpuPrimitive::TriangleList, GpuPrimitive::LineList, GpuPrimitive::PointList}) {
            // Each list mixes wild and ordinary coordinates. The counts give two triangles from
            // all six vertices, three lines from all six, or three points from the first three.
            const std::vector<TestVertex> vertices{{w, 3}, {8, w}, {w, -w}, {4, 4}, {w, w}, {10, 12}};
            Draw(setup, type, vertices, type == GpuPrimitive::TriangleList ? 2 : 3, target);
        }
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool outside = x < 2 || x >= 14 || y < 2 || y >= 14;
            // Inside the clip anything may be drawn. Outside it, every pixel must still read
            // opaque black, the cleared value.
            ASSERT_TRUE(!outside || target.At(x, y) == 0xFF000000u) << x << "," << y;
        }
    }
    // A triangle far larger than the guard square still covers the clip.
    Image covered(GpuFormat::X8R8G8B8, 8, 8);
    // The legs run from -1e7 to 3e7, so the hypotenuse x + y = 2e7 passes far beyond (8, 8) and
    // every pixel of the 8 x 8 target lies inside the triangle.
    Draw(SetupFor(covered), GpuPrimitive::TriangleList, {{-1e7f, -1e7f}, {3e7f, -1e7f}, {-1e7f, 3e7f}}, 1, covered);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(covered.At(x, y), 0xFFFFFFFFu) << x << "," << y;
    }
}

// ---- Shading ---------------------------------------------------------------------------------------

TEST(GpuRaster, FlatTakesTheFirstVertexAndGouraudInterpolates) {
    // A right-angled triangle with legs of 16 along the axes, each corner a different colour and
    // alpha.
    const std::vector<TestVertex> triangle{
        {0, 0, 0, 1, Argb(255, 200, 0, 0)}, {16, 0, 0, 1, Argb(0, 0, 200, 0)}, {0, 16, 0, 1, Argb(100, 0, 0, 200)}};
    Image flat(GpuFormat::A8R8G8B8, 16, 16), gouraud(GpuFormat::A8R8G8B8, 16, 16);
    DrawSetup setup = SetupFor(flat);
    setup.shade = kGpuShadeFlat;
    Draw(setup, GpuPrimitive::TriangleList, triangle, 1, flat);
    setup.shade = kGpuShadeGouraud;
    Draw(setup, GpuPrimitive::TriangleList, triangle, 1, gouraud);
    const std::vector<std::pair<int, int>> pixels{{1, 1}, {5, 3}, {2, 11}, {10, 4}};
    for (auto [x, y] : pixels) {
        // Flat shading takes vertex 0's colour whole, alpha included.
        EXPECT_EQ(flat.At(x, y), triangle[0].diffuse);
        // Barycentric weights of the pixel centre, each channel rounded.
        const double b = x / 16.0, c = y / 16.0, a = 1 - b - c;
        auto channel = [&](int shift) {
            return uint32_t(std::floor(a * Channel(triangle[0].diffuse, shift) + b * Channel(triangle[1].diffuse, shift) +
                                       c * Channel(triangle[2].diffuse, shift) + 0.5));
        };
        EXPECT_EQ(gouraud.At(x, y), Argb(channel(24), channel(16), channel(8), channel(0))) << x << "," << y;
    }
    // A fan's triangles take their colour from the vertex after the centre.
    std::vector<TestVertex> fan{{4, 4, 0, 1, 0xFF0000FF}, {0, 0, 0, 1, 0xFFFF0000}, {8, 0, 0, 1, 0xFF00FF00},
                                {8, 8, 0, 1, 0xFFFFFFFF}};
    Image fanned(GpuFormat::A8R8G8B8, 8, 8);
    setup.shade = kGpuShadeFlat;
    // Two triangles: the centre with (0, 0) and (8, 0) along the top, and the centre with (8, 0)
    // and (8, 8) on the right. Flat shading gives them red and green, the colours of the vertex
    // after the centre.
    Draw(setup, GpuPrimitive::TriangleFan, fan, 2, fanned);
    // (4, 1) lies in the top triangle, and (6, 4) on the next line lies in the right-hand one.
    EXPECT_EQ(fanned.At(4, 1), 0xFFFF0000u);
    EXPECT_EQ(fanned.At(6, 4), 0xFF00FF00u);
}

// ---- Textures ------------------------------------------------------------------------------------

TEST(GpuRaster, TexelCentresLandOnPixelCentresUnderBothFilters) {
    std::vector<uint32_t> texels(16);
    // Every texel differs in red, green and blue, so a sample from the wrong texel or a mix of two
    // would show.
    for (int i = 0; i < 16; ++i) texels[size_t(i)] = Argb(255, 16 * i, 255 - 16 * i, i);
    Texture texture(GpuFormat::A8R8G8B8, 4, 4, texels);
    for (GpuTextureFilter filter : {kGpuFilterPoint, kGpuFilterLinear}) {
        Image target(GpuFormat::A8R8G8B8, 8, 8);
        DrawSetup setup = SetupFor(target);
        UseTexture(setup, texture.view);
        setup.samplers[0].magnification = setup.samplers[0].minification = filter;
        // As the library draws a 4 x 4 graphic at (2, 3): corners half a pixel up and left.
        Draw(setup, GpuPrimitive::TriangleList, Quad(1.5f, 2.5f, 5.5f, 6.5f), 2, target);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(target.At(2 + x, 3 + y), texels[size_t(y * 4 + x)]) << filter;
        }
    }
}

TEST(GpuRaster, LinearFilterWeighsNeighboursByTheirDistance) {
    // Two texels, stretched over 8 pixels: centre i samples texel (i + 0.5) / 4 - 0.5.
    Texture texture(GpuFormat::A8R8G8B8, 2, 1, {0xFF000000, 0x80FFC040});
    Image target(GpuFormat::A8R8G8B8, 8, 1);
    DrawSetup setup = SetupFor(target);
    UseTexture(setup, texture.view);
    // Anisotropic magnification is expected to give the same result as linear here.
    setup.samplers[0].magnification = kGpuFilterAnisotropic;  // taken as linear
    // Edges at -0.5 and 7.5 put pixel centres 0 to 7 inside the quad, four pixels per texel.
    Draw(setup, GpuPrimitive::TriangleList, Quad(-0.5f, -0.5f, 7.5f, 0.5f), 2, target);
    for (int i = 0; i < 8; ++i) {
        // For i = 0 the position is -0.375, clamped to weight 0 (the first texel alone). i = 3
        // gives 0.375 and weight 96. i = 7 gives 1.375, clamped to 256 (the second texel alone).
        const double position = (i + 0.5) / 4 - 0.5;
        // The weight is truncated to steps of 1/256, not rounded.
        const auto fraction = uint32_t(std::clamp(std::floor(position * 256), 0.0, 256.0));
        const uint32_t expected = EachChannel(0xFF000000, 0x80FFC040, [&](int a, int b) {
            return int((a * (256 - fraction) + b * fraction + 128) >> 8);
        });
        EXPECT_EQ(target.At(i, 0), expected) << i;
    }
}

TEST(GpuRaster, AddressModesMapTexelsOutsideTheTexture) {
    // Four texels; 16 pixels with u from -1 to 3: pixel i holds texel i - 4.
    const std::vector<uint32_t> texels{0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040};
    Texture texture(GpuFormat::A8R8G8B8, 4, 1, texels);
    const uint32_t border = 0xFF123456;
    // Keeps the remainder non-negative: -1 gives 3, and -4 gives 0.
    auto wrap = [](int i) { return ((i % 4) + 4) % 4; };
    // Period 8: the four texels, then the same four reversed. So -1 gives m = 7 and texel 0, and 5
    // gives texel 2.
    auto mirror = [](int i) {
        const int m = ((i % 8) + 8) % 8;
        return m < 4 ? m : 7 - m;
    };
    auto clamp = [](int i) { return std::clamp(i, 0, 3); };
    // Mirrored once about the left edge, then clamped: -1 gives 0, -4 gives 3, and any i from 3 up
    // gives 3.
    auto once = [](int i) { return std::min(i < 0 ? -i - 1 : i, 3); };
    const struct {
        GpuTextureAddress mode;
        std::function<int(int)> texel;  // -1: the border colour
    } modes[] = {{kGpuAddressWrap, wrap}, {kGpuAddressMirror, mirror}, {kGpuAddressClamp, clamp},
                 {kGpuAddressBorder, [](int i) { return i >= 0 && i < 4 ? i : -1; }}, {kGpuAddressMirrorOnce, once}};
    for (const auto& m : modes) {
        Image target(GpuFormat::A8R8G8B8, 16, 1);
        DrawSetup setup = SetupFor(target);
        UseTexture(setup, texture.view);
        // Only U changes. V stays clamped from UseTexture, and the one-pixel-high quad samples the
        // texture's only row.
        setup.samplers[0].addressU = m.mode;
        setup.samplers[0].borderColour = border;
        // u runs from -1 to 3 across 16 pixels: a quarter of a unit, one texel, per pixel.
        Draw(setup, GpuPrimitive::TriangleList, Quad(0, -0.5f, 16, 0.5f, 0xFFFFFFFF, -1, 0, 3, 1), 2, target);
        for (int x = 0; x < 16; ++x) {
            const int texel = m.texel(x - 4);
            EXPECT_EQ(target.At(x, 0), texel < 0 ? border : texels[size_t(texel)]) << m.mode << " at " << x;
        }
    }
}

TEST(GpuRaster, MipFilterPicksTheLevelOfTheFootprint) {
    // Level 0 is all red and level 1 all green, so the colour read tells which level was sampled.
    Image large(GpuFormat::A8R8G8B8, 8, 8), small(GpuFormat::A8R8G8B8, 4, 4);
    large.Fill(0xFFFF0000);
    small.Fill(0xFF00FF00);
    const PixelBuffer levels[2] = {large.buffer, small.buffer};
    const GpuRaster::TextureView view{levels, 2};
    // Over 8 pixels the footprint is one texel a pixel, giving level 0; over 16 the texture is
    // magnified and stays on level 0. Over 4 it is two texels a pixel: point mip picks level 1,
    // mip none stays on level 0, and linear mip sits exactly on level 1.
    const struct {
        float size;  // pixels the 8-texel texture is drawn over
        GpuTextureFilter mip;
        uint32_t expected;
    } cases[] = {{8, kGpuFilterPoint, 0xFFFF0000}, {16, kGpuFilterPoint, 0xFFFF0000}, {4, kGpuFilterPoint, 0xFF00FF00},
                 {4, kGpuFilterNone, 0xFFFF0000}, {4, kGpuFilterLinear, 0xFF00FF00}};
    for (const auto& c : cases) {
        Image target(GpuFormat::A8R8G8B8, 16, 16);
        DrawSetup setup = SetupFor(target);
        UseTexture(setup, view);
        setup.samplers[0].mip = c.mip;
        Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, c.size, c.size), 2, target);
        // Pixel (1, 1) lies inside even the 4-pixel quad.
        EXPECT_EQ(target.At(1, 1), c.expected) << c.size << " " << c.mip;
    }
    // Halfway between the levels (a footprint of 2^0.5 texels) mixes them by weight 128 of 256.
    Image target(GpuFormat::A8R8G8B8, 16, 16);
    DrawSetup setup = SetupFor(target);
    UseTexture(setup, view);
    setup.samplers[0].mip = kGpuFilterLinear;
    // Drawing over 8 / √2 pixels gives 2^0.5 texels a pixel, halfway between the levels in log
    // terms. The extra 0.01 makes the quad slightly larger, so the footprint falls just short of
    // halfway and the weight stays close to 128.
    const float size = float(8 / std::sqrt(2.0)) + 0.01f;
    Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, size, size), 2, target);
    const uint32_t pixel = target.At(1, 1);
    // With a weight near 128, red and green each sit near half of 255. The tolerance of 2 covers
    // the weight's exact value and the rounding.
    EXPECT_NEAR(double(Channel(pixel, 16)), 128.0, 2.0);
    EXPECT_NEAR(double(Channel(pixel, 8)), 127.0, 2.0);
}

// What a format keeps of a colour: each channel narrowed to its bits and
// widened back (max 0: the channel is not stored and reads 255).
uint32_t Kept(uint32_t argb, uint32_t alphaMax, uint32_t redMax, uint32_t greenMax, uint32_t blueMax) {
    // For example, 0x80 in five bits keeps round(15.56) = 16 and reads back as round(131.6) = 132.
    // In one alpha bit, 0x80 keeps 1 (read as 255) while 0x7F keeps 0.
    auto keep = [](uint32_t channel, uint32_t max) { return max ? Widen(Narrow(channel, max), max) : 255; };
    return Argb(keep(argb >> 24, alphaMax), keep(Channel(argb, 16), redMax), keep(Channel(argb, 8), greenMax),
                keep(Channel(argb, 0), blueMax));
}
uint32_t Grey(uint32_t argb, bool alpha) {
    // The weights sum to 256, so white stays (255 * 256 + 128) >> 8 = 255 and black stays 0.
    const uint32_t luminance = (77 * Channel(argb, 16) + 150 * Channel(argb, 8) + 29 * Channel(argb, 0) + 128) >> 8;
    // Without stored alpha (L8) the grey reads as opaque.
    return Argb(alpha ? argb >> 24 : 255, luminance, luminance, luminance);
}

TEST(GpuRaster, EveryStoredFormatReadsBackThroughATexture) {
    // Opaque black, two half-transparent colours, and a white with alpha 0x7F, just below the
    // point where a single alpha bit turns on.
    const uint32_t colours[4] = {0xFF000000, 0x80FF8040, 0x33123456, 0x7FFFFFFF};
    const struct {
        GpuFormat format;
        std::function<uint32_t(uint32_t)> kept;
    } formats[] = {
        {GpuFormat::R5G6B5, [](uint32_t c) { return Kept(c, 0, 31, 63, 31); }},
        {GpuFormat::X1R5G5B5, [](uint32_t c) { return Kept(c, 0, 31, 31, 31); }},
        {GpuFormat::A1R5G5B5, [](uint32_t c) { return Kept(c, 1, 31, 31, 31); }},
        {GpuFormat::A4R4G4B4, [](uint32_t c) { return Kept(c, 15, 15, 15, 15); }},
        {GpuFormat::X8R8G8B8, [](uint32_t c) { return c | 0xFF000000; }},
        {GpuFormat::A8R8G8B8, [](uint32_t c) { return c; }},
        {GpuFormat::L8, [](uint32_t c) { return Grey(c, false); }},
        {GpuFormat::A8L8, [](uint32_t c) { return Grey(c, true); }},
    };
    for (const auto& f : formats) {
        // The four colours become a 2 x 2 texture, row by row.
        Texture texture(f.format, 2, 2, {colours, colours + 4});
        Image target(GpuFormat::A8R8G8B8, 2, 2);
        DrawSetup setup = SetupFor(target);
        UseTexture(setup, texture.view);
        // Edges at -0.5 and 1.5 put one texel exactly on each pixel, so sampling adds nothing to
        // what the format kept.
        Draw(setup, GpuPrimitive::TriangleList, Quad(-0.5f, -0.5f, 1.5f, 1.5f), 2, target);
        for (int i = 0; i < 4; ++i) {
            // Pixel i is (i % 2, i / 2), matching the texel order.
            EXPECT_EQ(target.At(i % 2, i / 2), f.kept(colours[i])) << uint32_t(f.format) << " texel " << i;
        }
    }
    // A compressed texture samples its decoded block.
    Image block(GpuFormat::Dxt1, 4, 4);
    const uint8_t redBlue[8] = {0x00, 0xF8, 0x1F, 0x00, 0b00000100, 0, 0, 0};  // texel 1 blue, others red
    std::memcpy(block.bytes.data(), redBlue, 8);
    const GpuRaster::TextureView view{&block.buffer, 1};
    Image target(GpuFormat::A8R8G8B8, 4, 4);
    DrawSetup setup = SetupFor(target);
    UseTexture(setup, view);
    // One texel a pixel over the 4 x 4 block.
    Draw(setup, GpuPrimitive::TriangleList, Quad(-0.5f, -0.5f, 3.5f, 3.5f), 2, target);
    EXPECT_EQ(target.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(target.At(1, 0), 0xFF0000FFu);
}

// ---- Combiner -------------------------------------------------------------------------------------

constexpr uint32_t kTexel = 0xC0F08010, kDiffuse = 0x60408020, kFactor = 0x80FF4000;

struct CombinerCase {
    const char* name;
    GpuTextureOperation operation;
    uint32_t first, second;
    uint32_t expected;  // colour and alpha alike
};

TEST(GpuRaster, CombinerOperationsAndArgumentModifiers) {
    const uint32_t t = kTexel, d = kDiffuse;
    // Bias and scale apply before the clamp. Add signed on red gives 0xF0 + 0x40 - 128 = 176; on
    // alpha, 0xC0 + 0x60 - 128 = 160.
    auto sum = [](uint32_t x, uint32_t y, int bias, int scale) {
        return EachChannel(x, y, [&](int a, int b) { return (a + b + bias) * scale; });
    };
    // Each product rounds separately before the sum: the first argument is weighted by alpha, the
    // second by 255 minus alpha.
    auto blendBy = [](uint32_t x, uint32_t y, uint32_t alpha) {
        return EachChannel(x, y, [&](int a, int b) { return int(Product(a, alpha) + Product(b, 255 - alpha)); });
    };
    const CombinerCase cases[] = {
        {"select 1", kGpuOpSelectArgument1, kGpuArgTexture, kGpuArgDiffuse, t},
        {"select 2", kGpuOpSelectArgument2, kGpuArgTexture, kGpuArgDiffuse, d},
        {"modulate", kGpuOpModulate, kGpuArgTexture, kGpuArgDiffuse, Modulate(t, d)},
        {"modulate 2x", kGpuOpModulate2x, kGpuArgTexture, kGpuArgDiffuse,
         EachChannel(t, d, [](int a, int b) { return 2 * int(Product(a, b)); })},
        {"modulate 4x", kGpuOpModulate4x, kGpuArgTexture, kGpuArgDiffuse,
         EachChannel(t, d, [](int a, int b) { return 4 * int(Product(a, b)); })},
        {"add", kGpuOpAdd, kGpuArgTexture, kGpuArgDiffuse, sum(t, d, 0, 1)},
        {"add signed", kGpuOpAddSigned, kGpuArgTexture, kGpuArgDiffuse, sum(t, d, -128, 1)},
        {"add signed 2x", kGpuOpAddSigned2x, kGpuArgTexture, kGpuArgDiffuse, sum(t, d, -128, 2)},
        {"subtract", kGpuOpSubtract, kGpuArgTexture, kGpuArgDiffuse,
         EachChannel(t, d, [](int a, int b) { return a - b; })},
        {"add smooth", kGpuOpAddSmooth, kGpuArgTexture, kGpuArgDiffuse,
         EachChannel(t, d, [](int a, int b) { return a + b - int(Product(a, b)); })},
        {"blend diffuse alpha", kGpuOpBlendDiffuseAlpha, kGpuArgTexture, kGpuArgTextureFactor,
         blendBy(t, kFactor, d >> 24)},
        {"blend texture alpha", kGpuOpBlendTextureAlpha, kGpuArgDiffuse, kGpuArgTextureFactor,
         blendBy(d, kFactor, t >> 24)},
        {"blend factor alpha", kGpuOpBlendFactorAlpha, kGpuArgTexture, kGpuArgDiffuse, blendBy(t, d, kFactor >> 24)},
        {"blend current alpha", kGpuOpBlendCurrentAlpha, kGpuArgTexture, kGpuArgTextureFactor,
         blendBy(t, kFactor, d >> 24)},  // stage 0's current is the diffuse colour
        {"complement", kGpuOpModulate, kGpuArgTexture | kGpuArgComplement, kGpuArgDiffuse, Modulate(~t, d)},
        {"alpha replicate", kGpuOpModulate, kGpuArgTexture, kGpuArgDiffuse | kGpuArgAlphaReplicate,
         Modulate(t, ReplicateAlpha(d))},
        {"both modifiers", kGpuOpSelectArgument1, kGpuArgTexture | kGpuArgComplement | kGpuArgAlphaReplicate,
         kGpuArgDiffuse, Complement(ReplicateAlpha(t))},
        {"current and factor", kGpuOpModulate, kGpuArgCurrent, kGpuArgTextureFactor, Modulate(d, kFactor)},
    };
    // A single texel, so every pixel samples kTexel whatever its coordinates.
    Texture texture(GpuFormat::A8R8G8B8, 1, 1, {kTexel});
    for (const CombinerCase& c : cases) {
        Image target(GpuFormat::A8R8G8B8, 4, 4);
        DrawSetup setup = SetupFor(target);
        UseTexture(setup, texture.view);
        setup.textureFactor = kFactor;
        GpuRaster::StageSetup& stage = setup.stages[0];
        // Colour and alpha run the same operation with the same arguments, so one expected word
        // covers both halves.
        stage.colourOperation = stage.alphaOperation = c.operation;
        stage.colourArgument1 = stage.alphaArgument1 = c.first;
        stage.colourArgument2 = stage.alphaArgument2 = c.second;
        // The quad's diffuse is kDiffuse, and pixel (2, 2) lies well inside it.
        Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, 4, 4, kDiffuse), 2, target);
        EXPECT_EQ(target.At(2, 2), c.expected) << c.name;
    }
}

TEST(GpuRaster, CombinerStagesOfTheLibrarysTable) {
    Texture texture(GpuFormat::A8R8G8B8, 1, 1, {kTexel});
    // Each call starts from a fresh target and setup, with stage 0 selecting the texture, factor
    // kFactor and diffuse kDiffuse. configure then changes only what its case needs.
    auto run = [&](auto configure) {
        Image target(GpuFormat::A8R8G8B8, 4, 4);
        DrawSetup setup = SetupFor(target);
        UseTexture(setup, texture.view);
        setup.textureFactor = kFactor;
        configure(setup);
        Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, 4, 4, kDiffuse), 2, target);
        return target.At(1, 1);
    };
    // Separate colour and alpha: colour modulated, alpha from the diffuse colour.
    EXPECT_EQ(run([](DrawSetup& s) {
                  // Colour argument 1 is still the texture from UseTexture, so colour is texel
                  // times diffuse, while alpha selects the diffuse alpha alone.
                  s.stages[0].colourOperation = kGpuOpModulate;
                  s.stages[0].colourArgument2 = kGpuArgDiffuse;
                  s.stages[0].alphaOperation = kGpuOpSelectArgument2;
                  s.stages[0].alphaArgument2 = kGpuArgDiffuse;
              }),
              (Modulate(kTexel, kDiffuse) & 0xFFFFFF) | (kDiffuse & 0xFF000000));
    // A second stage fading toward the texture factor by current alpha.
    EXPECT_EQ(run([](DrawSetup& s) {
                  // Stage 0 still selects the texel, so current is kTexel. Stage 1 weights it by
                  // its own alpha, 0xC0, against the factor, and selects current for alpha.
                  s.stages[1].colourOperation = kGpuOpBlendCurrentAlpha;
                  s.stages[1].colourArgument1 = kGpuArgCurrent;
                  s.stages[1].colourArgument2 = kGpuArgTextureFactor;
                  s.stages[1].alphaOperation = kGpuOpSelectArgument1;
                  s.stages[1].alphaArgument1 = kGpuArgCurrent;
              }),
              (EachChannel(kTexel, kFactor,
                           [](int a, int b) {
                               return int(Product(a, kTexel >> 24) + Product(b, 255 - (kTexel >> 24)));
                           }) &
               0xFFFFFF) |
                  (kTexel & 0xFF000000));
    // Stage 0 writes temp; stage 1 modulates current (still diffuse) by temp.
    EXPECT_EQ(run([](DrawSetup& s) {
                  // With the result sent to temp, current after stage 0 is still the diffuse
                  // colour, so stage 1's modulate gives diffuse times texel.
                  s.stages[0].resultArgument = kGpuArgTemp;
                  for (auto* operation : {&s.stages[1].colourOperation, &s.stages[1].alphaOperation}) {
                      *operation = kGpuOpModulate;
                  }
                  s.stages[1].colourArgument1 = s.stages[1].alphaArgument1 = kGpuArgCurrent;
                  s.stages[1].colourArgument2 = s.stages[1].alphaArgument2 = kGpuArgTemp;
              }),
              Modulate(kDiffuse, kTexel));
    // Stage 0 disabled: the diffuse colour as it is.
    EXPECT_EQ(run([](DrawSetup& s) { s.stages[0].colourOperation = kGpuOpDisable; }), kDiffuse);
    // The specular colour is added after the stages, alpha untouched.
    Image target(GpuFormat::A8R8G8B8, 4, 4);
    DrawSetup setup = SetupFor(target);
    // No texture here: SetupFor's stage 0 selects the diffuse colour, and the specular colour is
    // then added to it.
    setup.specularEnable = true;
    auto quad = Quad(0, 0, 4, 4, kDiffuse);
    for (TestVertex& vertex : quad) vertex.specular = 0x00C01020;
    Draw(setup, GpuPrimitive::TriangleList, quad, 2, target);
    // Per-channel sum, clamped: red 0x40 + 0xC0 = 256 becomes 255, green 0x80 + 0x10 = 0x90, and
    // blue 0x20 + 0x20 = 0x40.
    EXPECT_EQ(target.At(1, 1), (kDiffuse & 0xFF000000) | EachChannel(kDiffuse & 0xFFFFFF, 0x00C01020, [](int a, int b) {
                                   return a + b;
                               }));
}

// ---- Alpha test, blending, depth ---------------------------------------------------------------

TEST(GpuRaster, AlphaTestComparesWithTheReference) {
    const struct {
        GpuCompare function;
        bool below, equal, above;
    } cases[] = {{kGpuCompareNever, false, false, false},   {kGpuCompareLess, true, false, false},
                 {kGpuCompareEqual, false, true, false},    {kGpuCompareLessEqual, true, true, false},
                 {kGpuCompareGreater, false, false, true},  {kGpuCompareNotEqual, true, false, true},
                 {kGpuCompareGreaterEqual, false, true, true}, {kGpuCompareAlways, true, true, true}};
    for (const auto& c : cases) {
        Image target(GpuFormat::A8R8G8B8, 3, 1);
        DrawSetup setup = SetupFor(target);
        setup.alphaTest = true;
        setup.alphaFunction = c.function;
        setup.alphaReference = 100;
        // Three one-pixel quads with alpha 99, 100 and 101: just below, at, and just above the
        // reference.
        for (int x = 0; x < 3; ++x) {
            Draw(setup, GpuPrimitive::TriangleList, Quad(x - 0.5f, -0.5f, x + 0.5f, 0.5f, Argb(99 + x, 1, 2, 3)), 2,
                 target);
        }
        const bool expected[3] = {c.below, c.equal, c.above};
        // The A8R8G8B8 target starts all zero, and a drawn pixel has red 1, green 2 and blue 3, so
        // non-zero means drawn.
        for (int x = 0; x < 3; ++x) EXPECT_EQ(target.At(x, 0) != 0, expected[x]) << c.function << " alpha " << 99 + x;
    }
}

TEST(GpuRaster, BlendFactorsWeighSourceAndDestination) {
    // Source, destination and blend factor have different alphas, so the alpha-based factors can
    // be told apart.
    const uint32_t s = 0x90C04020, d = 0x30208040, f = 0x50A0FF10;
    // The saturated factor is min(source alpha, 255 - destination alpha) in red, green and blue,
    // and 255 in alpha: here min(0x90, 0xCF) = 0x90.
    const struct {
        GpuBlend factor;
        uint32_t value;  // the factor's four channels
    } factors[] = {
        {kGpuBlendZero, 0},
        {kGpuBlendOne, 0xFFFFFFFF},
        {kGpuBlendSourceColour, s},
        {kGpuBlendInverseSourceColour, ~s},
        {kGpuBlendSourceAlpha, ReplicateAlpha(s)},
        {kGpuBlendInverseSourceAlpha, ~ReplicateAlpha(s)},
        {kGpuBlendDestinationAlpha, ReplicateAlpha(d)},
        {kGpuBlendInverseDestinationAlpha, ~ReplicateAlpha(d)},
        {kGpuBlendDestinationColour, d},
        {kGpuBlendInverseDestinationColour, ~d},
        {kGpuBlendSourceAlphaSaturated, 0xFF000000 | (std::min(s >> 24, 255 - (d >> 24)) * 0x010101u)},
        {kGpuBlendFactor, f},
        {kGpuBlendInverseFactor, ~f},
    };
    for (const auto& factor : factors) {
        for (bool onSource : {true, false}) {
            Image target(GpuFormat::A8R8G8B8, 2, 2);
            target.Fill(d);
            DrawSetup setup = SetupFor(target);
            setup.blend = true;
            setup.blendFactor = f;
            // Each factor is tried alone on one side with zero on the other, so the result is that
            // side's colour times the factor, with nothing added.
            setup.sourceBlend = onSource ? factor.factor : kGpuBlendZero;
            setup.destinationBlend = onSource ? kGpuBlendZero : factor.factor;
            Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, 2, 2, s), 2, target);
            EXPECT_EQ(target.At(1, 1), Modulate(onSource ? s : d, factor.value))
                << factor.factor << (onSource ? " on source" : " on destination");
        }
    }
    // The two-sided factors set both sides at once.
    Image target(GpuFormat::A8R8G8B8, 2, 2);
    target.Fill(d);
    DrawSetup setup = SetupFor(target);
    setup.blend = true;
    // Setting only the source factor gives the source its inverse alpha and the destination its
    // alpha, as the expected sum shows.
    setup.sourceBlend = kGpuBlendBothInverseSourceAlpha;
    Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, 2, 2, s), 2, target);
    EXPECT_EQ(target.At(1, 1), EachChannel(Modulate(s, ~ReplicateAlpha(s)), Modulate(d, ReplicateAlpha(s)),
                                           [](int a, int b) { return a + b; }));
}

TEST(GpuRaster, BlendOperationsAndSeparateAlpha) {
    // Destination red 0xD0 is above source red 0xC0, so subtract clamps red to 0 while reverse
    // subtract gives 16. Minimum and maximum pick per channel.
    const uint32_t s = 0x90C04020, d = 0x30D08040;
    const struct {
        GpuBlendOperation operation;
        std::function<int(int, int)> channel;
    } operations[] = {{kGpuBlendAdd, [](int a, int b) { return a + b; }},
                      {kGpuBlendSubtract, [](int a, int b) { return a - b; }},
                      {kGpuBlendReverseSubtract, [](int a, int b) { return b - a; }},
                      {kGpuBlendMinimum, [](int a, int b) { return std::min(a, b); }},
                      {kGpuBlendMaximum, [](int a, int b) { return std::max(a, b); }}};
    for (const auto& o : operations) {
        Image target(GpuFormat::A8R8G8B8, 2, 2);
        target.Fill(d);
        DrawSetup setup = SetupFor(target);
        setup.blend = true;
        // Factors of one leave the raw colours, so only the operation decides the result.
        setup.sourceBlend = setup.destinationBlend = kGpuBlendOne;
        setup.blendOperation = o.operation;
        Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, 2, 2, s), 2, target);
        EXPECT_EQ(target.At(0, 0), EachChannel(s, d, o.channel)) << o.operation;
    }
    // Colour by source alpha; alpha kept from the destination, reversed-subtracted.
    Image target(GpuFormat::A8R8G8B8, 2, 2);
    target.Fill(d);
    DrawSetup setup = SetupFor(target);
    setup.blend = true;
    setup.sourceBlend = kGpuBlendSourceAlpha;
    setup.destinationBlend = kGpuBlendInverseSourceAlpha;
    setup.separateAlphaBlend = true;
    setup.sourceBlendAlpha = kGpuBlendOne;
    setup.destinationBlendAlpha = kGpuBlendOne;
    // Alpha becomes destination minus source, each weighted by one.
    setup.blendOperationAlpha = kGpuBlendReverseSubtract;
    Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, 2, 2, s), 2, target);
    const uint32_t colour = EachChannel(Modulate(s, ReplicateAlpha(s)), Modulate(d, ~ReplicateAlpha(s)),
                                        [](int a, int b) { return a + b; });
    EXPECT_EQ(target.At(1, 1), colour & 0xFFFFFF);  // alpha 0x30 - 0x90 clamps to 0
}

TEST(GpuRaster, ColourWriteMaskKeepsChannels) {
    Image target(GpuFormat::A8R8G8B8, 2, 2);
    target.Fill(0x11223344);
    DrawSetup setup = SetupFor(target);
    // The expected word keeps alpha 0xAA and green 0xCC from the draw, and red 0x22 and blue 0x44
    // from the fill; those are bits 3 and 1 of the mask.
    setup.colourWriteMask = 0b1010;  // green and alpha
    Draw(setup, GpuPrimitive::TriangleList, Quad(0, 0, 2, 2, 0xAABBCCDD), 2, target);
    EXPECT_EQ(target.At(0, 1), 0xAA22CC44u);
}

TEST(GpuRaster, DepthTestAndWriteInEveryDepthFormat) {
    const struct {
        GpuFormat format;
        double max;
    } formats[] = {{GpuFormat::D16, 65535}, {GpuFormat::D24X8, 16777215}, {GpuFormat::D32, 4294967295.0}};
    for (const auto& f : formats) {
        Image target(GpuFormat::X8R8G8B8, 4, 4), depth(f.format, 4, 4);
        // Every depth starts at 0.5.
        GpuPixels::FillDepth(depth.buffer, {0, 0, 4, 4}, 0.5f);
        DrawSetup setup = SetupFor(target);
        setup.depthTest = setup.depthWrite = true;
        setup.depthFunction = kGpuCompareLess;
        // A quad over columns 0 and 1 of the 4 x 4 target, at one depth throughout.
        auto at = [](float z, uint32_t colour) {
            auto quad = Quad(0, 0, 2, 4, colour);
            for (TestVertex& vertex : quad) vertex.z = z;
            return quad;
        };
        // 0.75 is not less than 0.5, so nothing is drawn or written.
        Draw(setup, GpuPrimitive::TriangleList, at(0.75f, 0xFFFF0000), 2, target, &depth);  // behind: refused
        // 0.25 passes and, with writes on, replaces 0.5 in columns 0 and 1.
        Draw(setup, GpuPrimitive::TriangleList, at(0.25f, 0xFF00FF00), 2, target, &depth);  // in front
        setup.depthWrite = false;
        // An equal test with writes off. The right-hand quad at 0.5 must compare equal to the 0.5
        // that FillDepth stored, in every format.
        setup.depthFunction = kGpuCompareEqual;
        auto right = at(0.5f, 0xFF0000FF);
        // Moves the quad to columns 2 and 3, which the first two draws left at the cleared depth.
        for (TestVertex& vertex : right) vertex.x += 2;
        Draw(setup, GpuPrimitive::TriangleList, right, 2, target, &depth);  // equal to the cleared depth
        EXPECT_EQ(target.At(1, 1), 0xFF00FF00u) << uint32_t(f.format);
        EXPECT_EQ(target.At(3, 1), 0xFF0000FFu) << uint32_t(f.format);
        // D24X8 keeps depth in the top 24 bits.
        const uint32_t stored = f.format == GpuFormat::D16 ? depth.Half(1, 1)
                                : f.format == GpuFormat::D24X8 ? depth.Word(1, 1) >> 8
                                                               : depth.Word(1, 1);
        // For D16, 0.25 * 65535 + 0.5 = 16384.25, which is stored as 16384.
        EXPECT_EQ(stored, uint32_t(std::floor(0.25 * f.max + 0.5))) << uint32_t(f.format);
    }
}

// ---- The quad path -----------------------------------------------------------------------------

// Every pixel of the image from a pattern of its position.
void Paint(Image& image, const std::function<uint32_t(int, int)>& pattern) {
    // Written through WriteArgb, so each value is encoded in the image's format.
    for (int y = 0; y < image.buffer.height; ++y) {
        for (int x = 0; x < image.buffer.width; ++x) GpuPixels::WriteArgb(image.buffer, x, y, pattern(x, y));
    }
}

// Both images hold the same words, and at least `leastDrawn` of them differ
// from the background they were painted with.
void ExpectSamePixels(const Image& general, const Image& quick, const std::function<uint32_t(int, int)>& background,
                      int leastDrawn) {
    // A third image painted the same way is the reference for counting drawn pixels.
    Image blank(general.buffer.format, general.buffer.width, general.buffer.height);
    Paint(blank, background);
    int differences = 0, drawn = 0;
    for (int y = 0; y < general.buffer.height; ++y) {
        for (int x = 0; x < general.buffer.width; ++x) {
            // Compares stored bytes, not decoded colours, so differences in bits that reading
            // ignores, such as X bits, count too.
            differences += general.Stored(x, y) != quick.Stored(x, y);
            // A pixel counts as drawn only where its stored bytes changed; a draw that writes the
            // background's own value is not counted.
            drawn += quick.Stored(x, y) != blank.Stored(x, y);
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GE(drawn, leastDrawn);
}

// The library's sprite states: flat shading, the texture modulated by the
// diffuse colour, alpha tested against 16 (always: no test), blended.
DrawSetup SpriteSetup(const GpuRaster::TextureView& view, const GpuRect& clip, GpuCompare alphaTest, GpuBlend source,
                      GpuBlend destination) {
    // Built from scratch rather than from SetupFor, so the clip comes only from the caller.
    DrawSetup setup;
    setup.cull = kGpuCullNone;
    // UseTexture runs first: it sets argument 1 to the texture, and the modulate below takes the
    // diffuse colour as argument 2.
    UseTexture(setup, view);
    setup.clip = clip;
    setup.shade = kGpuShadeFlat;
    setup.stages[0].colourOperation = setup.stages[0].alphaOperation = kGpuOpModulate;
    setup.stages[0].colourArgument2 = setup.stages[0].alphaArgument2 = kGpuArgDiffuse;
    // An always comparison turns the test off rather than running it.
    setup.alphaTest = alphaTest != kGpuCompareAlways;
    setup.alphaFunction = alphaTest;
    // Texels with alpha exactly 16 sit on the reference: greater rejects them, and less-or-equal
    // keeps them.
    setup.alphaReference = 16;
    setup.blend = true;
    setup.sourceBlend = source;
    setup.destinationBlend = destination;
    return setup;
}

struct QuadCase {
    const char* name;
    float left, top, right, bottom;  // corners as the library places them
    float u0, v0, u1, v1;
    uint32_t tint;
    GpuCompare alphaTest;  // always: none
    GpuBlend source, destination;
    GpuRect clip;
    GpuFormat textureFormat, targetFormat;
};

// Draws the quad through the general path (one triangle a draw, so no quad
// is ever seen) and as one draw of both triangles with the fast paths
// limited, on the same picture; the counters tell which rows drew it.
void ExpectRowsMatch(const DrawSetup& setup, const std::vector<TestVertex>& corners, GpuFormat targetFormat,
                     Testing::GpuFastPaths limit, int leastDrawn) {
    // Both targets are 48 x 40 and painted alike, so any difference comes from the draws.
    Image general(targetFormat, 48, 40), quick(targetFormat, 48, 40);
    // Alpha x * 5 reaches at most 235 and red y * 6 at most 234, both within a byte, and blue x ^
    // y varies between neighbours.
    auto background = [](int x, int y) { return Argb(x * 5, y * 6, 77, x ^ y); };
    Paint(general, background);
    Paint(quick, background);
    // One triangle per call, so no single call ever holds both halves of the quad.
    Draw(setup, GpuPrimitive::TriangleList, corners, 1, general);
    Draw(setup, GpuPrimitive::TriangleList, {corners.begin() + 3, corners.end()}, 1, general);

    // The limit is process-wide state. It is set back to All right after the counted draw so later
    // draws are unaffected.
    Testing::LimitGpuFastPaths(limit);
    // Counters are zeroed just before the one draw they should describe.
    Testing::ResetGpuCallCounts();
    Draw(setup, GpuPrimitive::TriangleList, corners, 2, quick);
    const Testing::GpuCallCounts counts = Testing::ReadGpuCallCounts();
    Testing::LimitGpuFastPaths(Testing::GpuFastPaths::All);
    // The expected row kernel depends on the processor. With every level allowed, or all but
    // AVX-512, the AVX2 rows run when AVX2 is present and the SSE2 rows otherwise. WithoutAvx2
    // forces SSE2 rows, and None leaves both counters at zero.
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool fastest = limit == Testing::GpuFastPaths::All || limit == Testing::GpuFastPaths::WithoutAvx512;
    const bool avx2Rows = fastest && avx2;
    const bool sse2Rows = limit == Testing::GpuFastPaths::WithoutAvx2 || (fastest && !avx2);
    EXPECT_EQ(counts.avx2Quads, avx2Rows ? 1u : 0u);
    EXPECT_EQ(counts.sse2Quads, sse2Rows ? 1u : 0u);
    ExpectSamePixels(general, quick, background, leastDrawn);
}

void ExpectQuadPathMatches(const QuadCase& c, const std::vector<uint32_t>& texels, Testing::GpuFastPaths limit) {
    // A 32 x 32 texture, so texels must hold 1024 values.
    Texture texture(c.textureFormat, 32, 32, texels);
    const DrawSetup setup = SpriteSetup(texture.view, c.clip, c.alphaTest, c.source, c.destination);
    // At least one pixel must differ from the background.
    ExpectRowsMatch(setup, Quad(c.left, c.top, c.right, c.bottom, c.tint, c.u0, c.v0, c.u1, c.v1), c.targetFormat,
                    limit, 1);
}

TEST(GpuRaster, QuadPathDrawsWhatTheTrianglesDraw) {
    const GpuRect whole{0, 0, 48, 40};
    const GpuFormat argb = GpuFormat::A8R8G8B8, xrgb = GpuFormat::X8R8G8B8;
    const GpuCompare greater = kGpuCompareGreater, none = kGpuCompareAlways;
    // Mirrored and fractional corners, clipping, cropped texture coordinates, several alpha blends
    // and 16-bit textures, each with its own pair of texture and target formats.
    const QuadCase cases[] = {
        {"library sprite", 3.5f, 4.5f, 19.5f, 20.5f, 0, 0, 1, 1, 0xFFFFFFFF, greater, kGpuBlendOne, kGpuBlendZero,
         whole, argb, xrgb},
        {"tinted, alpha blended", 3.5f, 4.5f, 19.5f, 20.5f, 0, 0, 1, 1, 0xC0808080, greater, kGpuBlendSourceAlpha,
         kGpuBlendInverseSourceAlpha, whole, argb, xrgb},
        {"fractional corners", 2.3f, 1.7f, 30.6f, 17.2f, 0, 0, 1, 1, 0xFF40C0FF, none, kGpuBlendOne, kGpuBlendZero,
         whole, argb, argb},
        {"scaled up, mirrored", 40.5f, 2.5f, 6.5f, 37.5f, 0, 0, 1, 1, 0xFFFFFFFF, greater, kGpuBlendOne,
         kGpuBlendInverseSourceAlpha, whole, argb, xrgb},
        {"scaled down", 1.5f, 1.5f, 9.5f, 12.5f, 0.1f, 0.2f, 0.9f, 0.7f, 0x80FFFFFF, none, kGpuBlendSourceAlpha,
         kGpuBlendOne, whole, xrgb, argb},
        {"partly clipped", -6.5f, 30.5f, 25.5f, 62.5f, 0, 0, 1, 1, 0xFF808080, kGpuCompareLessEqual, kGpuBlendOne,
         kGpuBlendOne, {5, 3, 41, 36}, argb, xrgb},
        {"cropped texture coordinates", 10, 10, 18, 26, 16.5f / 32, 0.5f / 32, 24.5f / 32, 16.5f / 32, 0xFF808080,
         greater, kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, whole, argb, xrgb},
        {"16-bit texels, one bit of alpha", 7.5f, 3.5f, 39.5f, 35.5f, 0, 0, 1, 1, 0xFF808080, greater, kGpuBlendOne,
         kGpuBlendZero, whole, GpuFormat::A1R5G5B5, xrgb},
        {"16-bit texels, four bits of alpha", 7.5f, 3.5f, 23.5f, 35.5f, 0, 0, 1, 1, 0xFFFFFFFF, greater,
         kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, whole, GpuFormat::A4R4G4B4, argb},
    };
    // Transparent, faint (alpha 16, at the reference) and opaque-ish texels.
    std::vector<uint32_t> texels(32 * 32);
    for (size_t i = 0; i < texels.size(); ++i) {
        // The index times a fixed constant, wrapped to 32 bits, gives each texel its own colour
        // bits.
        const auto value = uint32_t(i * 2654435761u);
        // Every seventh texel is fully transparent. Of the rest, those whose value is a multiple
        // of 3 have alpha exactly 16 and no colour; among the others, indices divisible by 5 are
        // opaque, and the remainder keep their value with the 0x20 alpha bit set, so their alpha
        // is at least 0x20.
        texels[i] = i % 7 == 0 ? 0u : value % 3 == 0 ? 0x10u << 24 : i % 5 == 0 ? value | 0xFF000000u : value | 0x20000000u;
    }
    const std::pair<Testing::GpuFastPaths, const char*> limits[] = {
        {Testing::GpuFastPaths::All, "every level"},
        {Testing::GpuFastPaths::WithoutAvx512, "no AVX-512 level"},
        {Testing::GpuFastPaths::WithoutAvx2, "no AVX2 rows"},
        {Testing::GpuFastPaths::None, "no fast path"},
    };
    // Each limit is tried on every case, and SCOPED_TRACE names both in any failure.
    for (const auto& [limit, limitName] : limits) {
        for (const QuadCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + limitName);
            ExpectQuadPathMatches(c, texels, limit);
        }
    }
}

// ---- Untextured quads --------------------------------------------------------------------------

// The library's shape states: no texture (the stage's texel reads white),
// flat colours, the colour made of two arguments, tested and blended.
struct SolidCase {
    const char* name;
    float left, top, right, bottom;
    uint32_t diffuse, textureFactor;
    uint32_t argument1, argument2;  // multiplied, for colour and alpha
    GpuCompare alphaTest;           // always: none
    uint32_t reference;
    bool blend;
    GpuBlend source, destination;
    GpuRect clip;
    GpuFormat targetFormat;
};

// Built from scratch like SpriteSetup, but the clip and both stage arguments come from the case,
// and no sampler is given a texture.
DrawSetup SolidSetup(const SolidCase& c) {
    DrawSetup setup;
    setup.cull = kGpuCullNone;
    setup.clip = c.clip;
    setup.shade = kGpuShadeFlat;
    // The factor matters only for cases whose arguments name it.
    setup.textureFactor = c.textureFactor;
    setup.stages[0].colourOperation = setup.stages[0].alphaOperation = kGpuOpModulate;
    setup.stages[0].colourArgument1 = setup.stages[0].alphaArgument1 = c.argument1;
    setup.stages[0].colourArgument2 = setup.stages[0].alphaArgument2 = c.argument2;
    setup.alphaTest = c.alphaTest != kGpuCompareAlways;
    setup.alphaFunction = c.alphaTest;
    setup.alphaReference = c.reference;
    setup.blend = c.blend;
    setup.sourceBlend = c.source;
    setup.destinationBlend = c.destination;
    return setup;
}

void ExpectSolidRowsMatch(const SolidCase& c, Testing::GpuFastPaths limit, int leastDrawn) {
    ExpectRowsMatch(SolidSetup(c), Quad(c.left, c.top, c.right, c.bottom, c.diffuse), c.targetFormat, limit,
                    leastDrawn);
}

TEST(GpuRaster, UntexturedQuadsDrawWhatTheTrianglesDraw) {
    // The inner clip cuts off a border on every side of the 48 x 40 target.
    const GpuRect whole{0, 0, 48, 40}, inner{5, 3, 41, 36};
    const GpuFormat argb = GpuFormat::A8R8G8B8, xrgb = GpuFormat::X8R8G8B8;
    const uint32_t texel = kGpuArgTexture, diffuse = kGpuArgDiffuse, factor = kGpuArgTextureFactor;
    const GpuCompare greater = kGpuCompareGreater, none = kGpuCompareAlways;
    const GpuBlend one = kGpuBlendOne, zero = kGpuBlendZero, alpha = kGpuBlendSourceAlpha;
    const GpuBlend inverse = kGpuBlendInverseSourceAlpha;
    // Cases pair two multiplied arguments with an alpha test and a blend. The factor cases
    // multiply the diffuse colour by a factor that is not white, and the last halves alpha that
    // way before adding.
    const SolidCase cases[] = {
        {"opaque, not blended", 3.5f, 4.5f, 35.5f, 36.5f, 0xFF2080C0, 0xFFFFFFFF, texel, diffuse, none, 0, false,
         one, zero, whole, xrgb},
        {"alpha blended, tested above 0", 3.5f, 4.5f, 19.5f, 20.5f, 0x80C04020, 0xFFFFFFFF, texel, diffuse, greater,
         0, true, alpha, inverse, whole, xrgb},
        {"alpha blended over target alpha", 0.5f, 0.5f, 45.5f, 9.5f, 0x40FFFFFF, 0xFFFFFFFF, texel, diffuse, none, 0,
         true, alpha, inverse, whole, argb},
        {"added by alpha", 10.5f, 2.5f, 13.5f, 38.5f, 0xC0FF8040, 0xFFFFFFFF, texel, diffuse, greater, 0, true, alpha,
         one, whole, xrgb},
        {"added", 1.5f, 1.5f, 46.5f, 38.5f, 0x80808080, 0xFFFFFFFF, texel, diffuse, none, 0, true, one, one, whole,
         argb},
        {"premultiplied", 4.5f, 6.5f, 30.5f, 8.5f, 0x60402010, 0xFFFFFFFF, texel, diffuse, none, 0, true, one, inverse,
         whole, xrgb},
        {"tinted by the factor", 3.5f, 4.5f, 19.5f, 20.5f, 0xC0F0A050, 0x80FF4000, diffuse, factor, greater, 0, true,
         alpha, inverse, whole, xrgb},
        {"clipped, mirrored", 44.5f, 38.5f, -6.5f, 1.5f, 0xFF10E070, 0xFFFFFFFF, texel, diffuse, none, 0, false, one,
         zero, inner, argb},
        {"fractional corners", 2.3f, 1.7f, 30.6f, 17.2f, 0xA0406080, 0xFFFFFFFF, texel, diffuse, greater, 0x9F, true,
         alpha, inverse, whole, xrgb},
        {"16 bits, opaque", 7.5f, 3.5f, 39.5f, 35.5f, 0xFF2080C0, 0xFFFFFFFF, texel, diffuse, none, 0, false, one,
         zero, whole, GpuFormat::R5G6B5},
        {"16 bits, alpha blended", 7.5f, 3.5f, 39.5f, 35.5f, 0x80C04020, 0xFFFFFFFF, texel, diffuse, greater, 0, true,
         alpha, inverse, inner, GpuFormat::X1R5G5B5},
        {"16 bits, target alpha, added", 7.5f, 3.5f, 23.5f, 35.5f, 0x80C04020, 0x80FFFFFF, diffuse, factor, none, 0,
         true, alpha, one, whole, GpuFormat::A4R4G4B4},
    };
    // Rejected by the alpha test everywhere: nothing drawn, on either path.
    const SolidCase transparent{"transparent, tested above 0", 3.5f, 4.5f, 19.5f, 20.5f, 0x00FFFFFF, 0xFFFFFFFF,
                                texel, diffuse, greater, 0, true, alpha, inverse, whole, xrgb};
    // Three of the four limits; ExpectRowsMatch treats WithoutAvx512 the same as All.
    const std::pair<Testing::GpuFastPaths, const char*> limits[] = {
        {Testing::GpuFastPaths::All, "every level"},
        {Testing::GpuFastPaths::WithoutAvx2, "no AVX2 rows"},
        {Testing::GpuFastPaths::None, "no fast path"},
    };
    for (const auto& [limit, limitName] : limits) {
        for (const SolidCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + limitName);
            ExpectSolidRowsMatch(c, limit, 1);
        }
        SCOPED_TRACE(std::string(transparent.name) + ", " + limitName);
        // Nothing may be drawn, so leastDrawn is 0, yet ExpectRowsMatch still expects the quad to
        // be counted once on the row path the limit allows.
        ExpectSolidRowsMatch(transparent, limit, 0);
    }
}


// ---- Turned and scaled sprites -------------------------------------------------------------------

// The limits that leave a fast path, with their names.
const std::pair<Testing::GpuFastPaths, const char*> kFastLimits[] = {
    {Testing::GpuFastPaths::All, "every level"},
    {Testing::GpuFastPaths::WithoutAvx512, "no AVX-512 spans"},
    {Testing::GpuFastPaths::WithoutAvx2, "no AVX2 spans"},
};

// All six feature flags must be present. A processor lacking any of them is expected to run AVX2
// spans instead, even under All.
bool HasAvx512Spans() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
}

// A sprite's texels: transparent, faint (alpha 16, at the reference) and opaque-ish.
std::vector<uint32_t> SpriteTexels(int side) {
    // side * side entries, row by row, filled by the same rule as the quad-path texels above.
    std::vector<uint32_t> texels(size_t(side * side));
    for (size_t i = 0; i < texels.size(); ++i) {
        const auto value = uint32_t(i * 2654435761u);
        const uint32_t opaqueIsh = i % 5 == 0 ? value | 0xFF000000u : value | 0x20000000u;
        texels[i] = i % 7 == 0 ? 0u : value % 3 == 0 ? 0x10u << 24 : opaqueIsh;
    }
    return texels;
}

// What the fast path draws of a case's sprite: one quad, or its triangles
// each alone, or (none) the general path draws them.
struct AffinePath {
    // Expected counts at whichever span level runs: {1, 0} for one quad, {0, 2} for two triangles,
    // {0, 0} for the general path.
    uint64_t quads, triangles;
};

struct AffineCase {
    const char* name;
    float centreX, centreY, halfWidth, halfHeight, degrees;  // corners as the library turns them
    float u0, v0, u1, v1;
    float nudge;  // moves the bottom right corner right: no longer a parallelogram
    GpuPrimitive primitive;
    GpuTextureFilter filter;
    GpuTextureAddress address;
    uint32_t tint;
    uint32_t shade;  // gouraud shading from the bottom right corner's colour, the tint times this; 0: flat
    GpuCompare alphaTest;  // always: none
    GpuBlend source, destination;
    GpuRect clip;
    GpuFormat textureFormat, targetFormat;
    AffinePath path;
};

// The sprite's corners: top left, top right, bottom left, bottom right.
std::vector<TestVertex> TurnedCorners(const AffineCase& c) {
    // Degrees to radians with a float π. With y growing downward, positive angles turn clockwise
    // on screen.
    const float angle = c.degrees * 3.14159265f / 180, cosine = std::cos(angle), sine = std::sin(angle);
    auto corner = [&](float ox, float oy, float u, float v) {
        // Rotates the corner's offset from the centre. A negative half width turns the sprite
        // over.
        const float x = c.centreX + ox * cosine - oy * sine, y = c.centreY + ox * sine + oy * cosine;
        return TestVertex{x, y, 0, 1, c.tint, 0, u, v};
    };
    std::vector<TestVertex> corners{corner(-c.halfWidth, -c.halfHeight, c.u0, c.v0),
                                    corner(c.halfWidth, -c.halfHeight, c.u1, c.v0),
                                    corner(-c.halfWidth, c.halfHeight, c.u0, c.v1),
                                    corner(c.halfWidth, c.halfHeight, c.u1, c.v1)};
    // Only the bottom-right corner moves, so the four corners stop forming a parallelogram.
    corners[3].x += c.nudge;
    // Gouraud cases give P3 the tint times the shade; a shade of 0xFFFFFFFF leaves it equal to the
    // tint.
    if (c.shade) corners[3].diffuse = GpuColour::MulArgb(c.tint, c.shade);
    // Under flat shading P1 and P2 are zeroed. In list order P0 and P3 lead the two triangles and
    // keep the tint.
    corners[1].diffuse = corners[2].diffuse = c.shade ? c.tint : 0;  // flat shading reads P0 and P3 only
    return corners;
}

// The vertices of the case's primitive and their triangle count.
std::pair<std::vector<TestVertex>, uint32_t> SpriteVertices(const AffineCase& c) {
    const std::vector<TestVertex> p = TurnedCorners(c);
    switch (c.primitive) {
    // The four corners in order as a strip, two triangles.
    case GpuPrimitive::TriangleStrip: return {{p[0], p[1], p[2], p[3]}, 2};
    // A fan about P1: P1, P3, P2, then P1, P2, P0, covering the sprite with two triangles.
    case GpuPrimitive::TriangleFan: return {{p[1], p[3], p[2], p[0]}, 2};
    // The list uses the same six-vertex order as Quad.
    default: return {{p[0], p[1], p[2], p[3], p[2], p[1]}, 2};
    }
}

// Alpha x * 2 stays within 190 across 96 columns and red y * 3 within 237 across 80 rows, so no
// channel overflows a byte.
uint32_t AffineBackground(int x, int y) { return Argb(x * 2, y * 3, 77, x ^ y); }

// Draws the case on the general path and with the fast paths limited, on
// the same picture; the counters tell which path and level drew it.
Testing::GpuCallCounts DrawBothWays(const AffineCase& c, const GpuRaster::TextureView& texture,
                                    Testing::GpuFastPaths limit, GpuTextureFilter mip, Image& general, Image& quick) {
    Paint(general, AffineBackground);
    Paint(quick, AffineBackground);
    // The case's address mode and filters replace the clamped addressing UseTexture set.
    DrawSetup setup = SpriteSetup(texture, c.clip, c.alphaTest, c.source, c.destination);
    setup.samplers[0].addressU = setup.samplers[0].addressV = c.address;
    setup.samplers[0].magnification = setup.samplers[0].minification = c.filter;
    setup.samplers[0].mip = mip;
    // Gouraud only when the case gives a shade.
    setup.shade = c.shade ? kGpuShadeGouraud : kGpuShadeFlat;
    const auto [vertices, count] = SpriteVertices(c);
    // The general image is drawn with every fast path off and serves as the reference.
    Testing::LimitGpuFastPaths(Testing::GpuFastPaths::None);
    Draw(setup, c.primitive, vertices, count, general);

    // The limit applies only to the counted draw and is restored to All afterwards.
    Testing::LimitGpuFastPaths(limit);
    Testing::ResetGpuCallCounts();
    Draw(setup, c.primitive, vertices, count, quick);
    const Testing::GpuCallCounts counts = Testing::ReadGpuCallCounts();
    Testing::LimitGpuFastPaths(Testing::GpuFastPaths::All);
    return counts;
}

void ExpectAffinePathMatches(const AffineCase& c, const GpuRaster::TextureView& texture, Testing::GpuFastPaths limit,
                             GpuTextureFilter mip = kGpuFilterNone) {
    Image general(c.targetFormat, 96, 80), quick(c.targetFormat, 96, 80);
    const Testing::GpuCallCounts counts = DrawBothWays(c, texture, limit, mip, general, quick);
    // AVX-512 spans sample points on any level, and filter linearly on levels of 2 x 2 texels or more.
    const PixelBuffer& top = texture.levels[0];
    const bool narrow = top.width < 2 || top.height < 2;
    // AVX-512 spans are expected only when every level is allowed, the processor has all six
    // extensions, and the draw is not linear filtering of a top level narrower than 2 x 2.
    const bool avx512 = limit == Testing::GpuFastPaths::All && HasAvx512Spans() &&
                        !(c.filter == kGpuFilterLinear && narrow);
    // AVX2 spans wherever AVX-512 spans are not expected, unless the limit forbids AVX2 or the
    // processor lacks it; SSE2 spans otherwise.
    const bool avx2 = !avx512 && limit != Testing::GpuFastPaths::WithoutAvx2 && __builtin_cpu_supports("avx2");
    const bool sse2 = !avx512 && !avx2;
    const uint64_t quads = c.path.quads, triangles = c.path.triangles;
    // Exactly one level's counters carry the case's path, and every other level's stay zero.
    EXPECT_EQ(counts.avx512AffineQuads, avx512 ? quads : 0);
    EXPECT_EQ(counts.avx2AffineQuads, avx2 ? quads : 0);
    EXPECT_EQ(counts.sse2AffineQuads, sse2 ? quads : 0);
    EXPECT_EQ(counts.avx512AffineTriangles, avx512 ? triangles : 0);
    EXPECT_EQ(counts.avx2AffineTriangles, avx2 ? triangles : 0);
    EXPECT_EQ(counts.sse2AffineTriangles, sse2 ? triangles : 0);
    // A turned sprite must never go to the row kernels.
    EXPECT_EQ(counts.avx2Quads + counts.sse2Quads, 0u);
    // At least 100 pixels of the 96 x 80 target must change.
    ExpectSamePixels(general, quick, AffineBackground, 100);
}

TEST(GpuRaster, TurnedSpritesDrawWhatTheTrianglesDraw) {
    const GpuRect whole{0, 0, 96, 80};
    const GpuFormat argb = GpuFormat::A8R8G8B8, xrgb = GpuFormat::X8R8G8B8;
    const GpuCompare greater = kGpuCompareGreater, none = kGpuCompareAlways;
    const GpuPrimitive list = GpuPrimitive::TriangleList;
    const GpuTextureFilter point = kGpuFilterPoint, linear = kGpuFilterLinear;
    const GpuTextureAddress clamp = kGpuAddressClamp, wrap = kGpuAddressWrap;
    const GpuBlend one = kGpuBlendOne, zero = kGpuBlendZero, alpha = kGpuBlendSourceAlpha;
    const GpuBlend inverse = kGpuBlendInverseSourceAlpha;
    // One quad, two triangles, or no span work at all (the general path).
    const AffinePath quad{1, 0}, triangles{0, 2}, general{0, 0};
    const uint32_t flat = 0;
    // A centre off the pixel grid, a nudged corner, a strip and a fan are expected as two
    // triangles. Wrapping outside the texture, half sizes of 100, 16-bit texels and an
    // alpha-tested X1R5G5B5 target are expected on the general path.
    const AffineCase cases[] = {
        {"library sprite, 30 degrees", 47.5f, 39.5f, 16, 16, 30, 0, 0, 1, 1, 0, list, point, clamp, 0xFF808080, flat,
         greater, one, zero, whole, argb, xrgb, quad},
        {"tinted, alpha blended, 45 degrees", 40.5f, 35.5f, 16, 12, 45, 0, 0, 1, 1, 0, list, point, clamp, 0xC0A0FF60,
         flat, greater, alpha, inverse, whole, argb, xrgb, quad},
        {"quarter turn", 30.5f, 30.5f, 20, 10, 90, 0, 0, 1, 1, 0, list, point, clamp, 0xFFFFFFFF, flat, none, one,
         zero, whole, argb, argb, quad},
        {"turned 150 degrees, premultiplied", 50.5f, 40.5f, 16, 16, 150, 0, 0, 1, 1, 0, list, point, clamp, 0xFF808080,
         flat, greater, one, inverse, whole, argb, xrgb, quad},
        {"scaled up 2.3 times, 10 degrees", 48.5f, 40.5f, 36.8f, 36.8f, 10, 0, 0, 1, 1, 0, list, point, clamp,
         0xFFFFFFFF, flat, greater, alpha, inverse, whole, argb, xrgb, quad},
        {"scaled down, cropped, 200 degrees", 20.5f, 60.5f, 6.4f, 4.8f, 200, 0.1f, 0.2f, 0.9f, 0.7f, 0, list, point,
         clamp, 0x80FFFFFF, flat, none, alpha, one, whole, xrgb, argb, quad},
        {"scaled only, by 1.5", 40.5f, 40.5f, 24, 24, 0, 0, 0, 1, 1, 0, list, linear, clamp, 0xFF808080, flat,
         greater, alpha, inverse, whole, argb, xrgb, quad},
        {"turned over (mirrored), 73 degrees", 45.5f, 38.5f, -16, 16, 73, 0, 0, 1, 1, 0, list, point, clamp,
         0xFF808080, flat, kGpuCompareLessEqual, one, one, whole, argb, xrgb, quad},
        {"centre between pixels, two planes", 40.37f, 33.81f, 15.3f, 11.7f, 27, 0, 0, 1, 1, 0, list, point, clamp,
         0xFF808080, flat, greater, one, zero, whole, argb, xrgb, triangles},
        {"centre on the grid, odd size", 40.5f, 33.5f, 15.5f, 11.5f, 27, 0, 0, 1, 1, 0, list, point, clamp, 0xFF808080,
         flat, greater, one, zero, whole, argb, xrgb, quad},
        {"not a parallelogram", 40.5f, 35.5f, 16, 16, 33, 0, 0, 1, 1, 0.3f, list, point, clamp, 0xFF808080, flat,
         greater, one, zero, whole, argb, xrgb, triangles},
        {"partly clipped", 10.5f, 70.5f, 20, 20, 21, 0, 0, 1, 1, 0, list, point, clamp, 0xFF808080, flat, greater,
         alpha, inverse, {4, 3, 60, 75}, argb, xrgb, quad},
        {"bilinear, turned", 47.5f, 39.5f, 16, 16, 30, 0, 0, 1, 1, 0, list, linear, clamp, 0xFF808080, flat, greater,
         alpha, inverse, whole, argb, xrgb, quad},
        {"bilinear, scaled and cropped", 40.5f, 40.5f, 30, 22, 161, 0.2f, 0.1f, 0.8f, 0.9f, 0, list, linear, clamp,
         0xFFFFFFFF, flat, none, alpha, inverse, whole, argb, xrgb, quad},
        {"bilinear past the texture's edges, clamped", 45.5f, 38.5f, 30, 26, 17, -0.2f, -0.15f, 1.25f, 1.1f, 0, list,
         linear, clamp, 0xFF808080, flat, greater, one, zero, whole, argb, xrgb, quad},
        {"bilinear, magnified 3 times, centre between pixels", 40.37f, 33.81f, 40, 36, 5, 0, 0, 1, 1, 0, list, linear,
         clamp, 0xFFC080FF, flat, greater, one, zero, whole, argb, xrgb, triangles},
        {"bilinear, minified to 0.8", 30.5f, 30.5f, 12.8f, 12.8f, 250, 0, 0, 1, 1, 0, list, linear, clamp,
         0xFF808080, flat, kGpuCompareLessEqual, alpha, inverse, whole, argb, xrgb, quad},
        {"bilinear, thin", 48.5f, 40.5f, 2.5f, 30, 12, 0, 0, 1, 1, 0, list, linear, clamp, 0xFF808080, flat, greater,
         one, zero, whole, argb, xrgb, quad},
        {"bilinear, added, partly clipped", 10.5f, 70.5f, 20, 20, 33, 0, 0, 1, 1, 0, list, linear, clamp, 0x80FFFFFF,
         flat, none, one, one, {4, 3, 60, 75}, argb, xrgb, quad},
        {"bilinear, premultiplied, untinted", 47.5f, 39.5f, 16, 16, 300, 0, 0, 1, 1, 0, list, linear, clamp,
         0xFFFFFFFF, flat, greater, one, inverse, whole, argb, argb, quad},
        {"bilinear, wrapped inside the texture", 40.5f, 40.5f, 16, 16, 30, 0.1f, 0.1f, 0.9f, 0.9f, 0, list, linear,
         wrap, 0xFF808080, flat, greater, one, zero, whole, argb, xrgb, quad},
        {"bilinear, wrapped outside the texture", 40.5f, 40.5f, 16, 16, 30, -0.5f, 0, 1.5f, 1, 0, list, linear, wrap,
         0xFF808080, flat, greater, one, zero, whole, argb, xrgb, general},
        {"bilinear, not a parallelogram", 40.5f, 35.5f, 16, 16, 33, 0, 0, 1, 1, 0.3f, list, linear, clamp, 0xFF808080,
         flat, greater, alpha, inverse, whole, argb, xrgb, triangles},
        {"wrapped inside the texture", 40.5f, 40.5f, 16, 16, 30, 0.1f, 0.1f, 0.9f, 0.9f, 0, list, point, wrap,
         0xFF808080, flat, greater, one, zero, whole, argb, xrgb, quad},
        {"wrapped outside the texture", 40.5f, 40.5f, 16, 16, 30, -0.5f, 0, 1.5f, 1, 0, list, point, wrap, 0xFF808080,
         flat, greater, one, zero, whole, argb, xrgb, general},
        {"too large for the lanes", 48.5f, 40.5f, 100, 100, 30, 0, 0, 1, 1, 0, list, point, clamp, 0xFF808080, flat,
         none, alpha, inverse, whole, argb, xrgb, general},
        {"gouraud, one colour", 40.5f, 35.5f, 16, 16, 60, 0, 0, 1, 1, 0, list, point, clamp, 0xFF80C0FF, 0xFFFFFFFF,
         greater, alpha, inverse, whole, argb, xrgb, quad},
        {"gouraud, one corner darker", 40.5f, 35.5f, 16, 16, 60, 0, 0, 1, 1, 0, list, point, clamp, 0xFF80C0FF,
         0xFFC0C0C0, greater, alpha, inverse, whole, argb, xrgb, {0, 1}},
        {"opaque texels, untinted", 44.5f, 36.5f, 16, 16, 300, 0, 0, 1, 1, 0, list, point, clamp, 0xFFFFFFFF, flat,
         greater, alpha, inverse, whole, xrgb, xrgb, quad},
        {"16-bit target, blended", 44.5f, 36.5f, 18, 14, 52, 0, 0, 1, 1, 0, list, point, clamp, 0xE0FFC080, flat,
         greater, alpha, inverse, whole, argb, GpuFormat::R5G6B5, quad},
        {"16-bit target with alpha, bilinear", 44.5f, 36.5f, 18, 14, 128, 0, 0, 1, 1, 0, list, linear, clamp,
         0xFF808080, flat, greater, one, zero, whole, argb, GpuFormat::A4R4G4B4, quad},
        {"16-bit target with one bit of alpha", 44.5f, 36.5f, 18, 14, 241, 0, 0, 1, 1, 0, list, point, clamp,
         0xFF808080, flat, kGpuCompareLessEqual, one, zero, whole, argb, GpuFormat::A1R5G5B5, quad},
        {"16-bit target with an X bit, untested", 44.5f, 36.5f, 18, 14, 99, 0, 0, 1, 1, 0, list, point, clamp,
         0xFF808080, flat, none, alpha, inverse, whole, argb, GpuFormat::X1R5G5B5, quad},
        {"16-bit target with an X bit, alpha tested", 44.5f, 36.5f, 18, 14, 99, 0, 0, 1, 1, 0, list, point, clamp,
         0xFF808080, flat, greater, alpha, inverse, whole, argb, GpuFormat::X1R5G5B5, general},
        {"16-bit texels", 44.5f, 36.5f, 16, 16, 30, 0, 0, 1, 1, 0, list, point, clamp, 0xFF808080, flat, greater, one,
         zero, whole, GpuFormat::A1R5G5B5, xrgb, general},
        {"strip", 40.5f, 35.5f, 16, 16, 30, 0, 0, 1, 1, 0, GpuPrimitive::TriangleStrip, point, clamp, 0xFF808080,
         flat, greater, one, zero, whole, argb, xrgb, triangles},
        {"fan", 40.5f, 35.5f, 16, 16, 120, 0, 0, 1, 1, 0, GpuPrimitive::TriangleFan, point, clamp, 0xFF808080, flat,
         greater, one, zero, whole, argb, xrgb, triangles},
    };
    const std::vector<uint32_t> texels = SpriteTexels(32);
    for (const auto& [limit, limitName] : kFastLimits) {
        for (const AffineCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + limitName);
            // A texture per case, since the cases differ in texture format.
            const Texture texture(c.textureFormat, 32, 32, texels);
            ExpectAffinePathMatches(c, texture.view, limit);
        }
    }
}

TEST(GpuRaster, LinearFilterOnTexelCentresTakesThePointKernels) {
    // Where every pixel's centre meets a texel's centre, the filter weighs
    // that texel alone: sprites unturned or turned by quarters at one texel a
    // pixel, on the pixel grid. Half a pixel off, or scaled, they filter.
    enum class Kernel { Rows, PointSpans, LinearSpans };
    struct Case {
        const char* name;
        float centreX, centreY, half, degrees;
        Kernel kernel;
    };
    // A quarter turn on the grid goes to point spans, and a half turn, a mirrored rectangle, goes
    // to rows. Half-pixel offsets or two pixels a texel keep the linear filter.
    const Case cases[] = {
        {"unturned, on the grid", 40.5f, 35.5f, 16, 0, Kernel::Rows},
        {"unturned, partly outside the target", 8.5f, 70.5f, 16, 0, Kernel::Rows},
        {"turned a quarter, on the grid", 40.5f, 35.5f, 16, 90, Kernel::PointSpans},
        {"turned a half (a rectangle mirrored), on the grid", 40.5f, 35.5f, 16, 180, Kernel::Rows},
        {"unturned, half a pixel off", 40.0f, 35.5f, 16, 0, Kernel::LinearSpans},
        {"unturned, two pixels a texel", 40.5f, 35.5f, 32, 0, Kernel::LinearSpans},
        {"turned a quarter, half a pixel off", 40.5f, 35.0f, 16, 90, Kernel::LinearSpans},
    };
    const std::vector<uint32_t> texels = SpriteTexels(32);
    const Texture texture(GpuFormat::A8R8G8B8, 32, 32, texels);
    const bool avx512 = HasAvx512Spans(), avx2 = __builtin_cpu_supports("avx2");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Built with path {1, 0}, which DrawBothWays does not read; the kernel counters are
        // checked below instead.
        const AffineCase c{k.name, k.centreX, k.centreY, k.half, k.half, k.degrees, 0, 0, 1, 1, 0,
                           GpuPrimitive::TriangleList, kGpuFilterLinear, kGpuAddressClamp, 0xFF808080, 0,
                           kGpuCompareGreater, kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, {0, 0, 96, 80},
                           GpuFormat::A8R8G8B8, GpuFormat::X8R8G8B8, {1, 0}};
        Image general(c.targetFormat, 96, 80), quick(c.targetFormat, 96, 80);
        const Testing::GpuCallCounts counts =
            DrawBothWays(c, texture.view, Testing::GpuFastPaths::All, kGpuFilterNone, general, quick);
        // rows counts the row quad kernels, and spans counts the affine quad kernels at all three
        // levels.
        const uint64_t rows = counts.avx2Quads + counts.sse2Quads;
        const uint64_t spans = counts.avx512AffineQuads + counts.avx2AffineQuads + counts.sse2AffineQuads;
        EXPECT_EQ(rows, k.kernel == Kernel::Rows ? 1u : 0u);
        EXPECT_EQ(spans, k.kernel == Kernel::Rows ? 0u : 1u);
        // linearAffinePrimitives counts draws that kept linear filtering.
        EXPECT_EQ(counts.linearAffinePrimitives, k.kernel == Kernel::LinearSpans ? 1u : 0u);
        // Spans at the widest level the processor runs.
        EXPECT_EQ(counts.avx512AffineQuads, spans && avx512 ? 1u : 0u);
        EXPECT_EQ(counts.sse2AffineQuads, spans && !avx512 && !avx2 ? 1u : 0u);
        ExpectSamePixels(general, quick, AffineBackground, 100);
    }
}

TEST(GpuRaster, TurnedSpritesFilterLevelsOfEveryShape) {
    // Levels one texel wide or high have no 2 x 2 block: the AVX-512 spans leave them to AVX2.
    const int sizes[][2] = {{1, 32}, {32, 1}, {1, 1}, {2, 2}, {3, 5}, {17, 2}};
    const std::vector<uint32_t> texels = SpriteTexels(32);
    for (const auto& [width, height] : sizes) {
        // The texture takes the first width times height of the 1024 texels, row by row.
        const Texture texture(GpuFormat::A8R8G8B8, width, height, texels);
        // u from -0.1 and v up to 1.2 reach past the level's edges, with no alpha test and a plain
        // copying blend.
        const AffineCase c{"bilinear", 47.5f, 39.5f, 20, 16, 30, -0.1f, 0, 1, 1.2f, 0, GpuPrimitive::TriangleList,
                           kGpuFilterLinear, kGpuAddressClamp, 0xFF808080, 0, kGpuCompareAlways, kGpuBlendOne,
                           kGpuBlendZero, {0, 0, 96, 80}, GpuFormat::A8R8G8B8, GpuFormat::X8R8G8B8, {1, 0}};
        for (const auto& [limit, limitName] : kFastLimits) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " + limitName);
            ExpectAffinePathMatches(c, texture.view, limit);
        }
    }
}

// The sprites' vertices one after another, for one draw call.
std::vector<TestVertex> SpritesVertices(std::initializer_list<AffineCase> sprites) {
    // Each sprite's own six list vertices in turn, so every sprite passed in should be a list
    // case.
    std::vector<TestVertex> vertices;
    for (const AffineCase& c : sprites) {
        const std::vector<TestVertex> sprite = SpriteVertices(c).first;
        vertices.insert(vertices.end(), sprite.begin(), sprite.end());
    }
    return vertices;
}

// Draws the sprites in one call on the general path and, through a kept
// setup, on the fast paths; the same pixels, every sprite filtered by spans.
void ExpectRunMatches(const DrawSetup& setup, const std::vector<TestVertex>& vertices, GpuFormat targetFormat,
                      Testing::GpuFastPaths limit, GpuRaster::PipelineCache& kept) {
    Image general(targetFormat, 96, 80), quick(targetFormat, 96, 80);
    Paint(general, AffineBackground);
    Paint(quick, AffineBackground);
    // Three vertices per triangle, so the vertices are taken as a list.
    const auto triangles = uint32_t(vertices.size() / 3);
    // The reference is drawn in one call on the general path.
    Testing::LimitGpuFastPaths(Testing::GpuFastPaths::None);
    Draw(setup, GpuPrimitive::TriangleList, vertices, triangles, general);
    Testing::LimitGpuFastPaths(limit);
    Testing::ResetGpuCallCounts();
    // Draws through the pipeline the kept cache finds for this setup and target, with no depth
    // buffer.
    GpuRaster::DrawPrimitives(kept.Find(setup, quick.buffer, nullptr), Layout(), GpuPrimitive::TriangleList, triangles,
                              vertices.data());
    // Every sprite is two triangles, and each sprite must be counted once as a linearly filtered
    // affine primitive.
    EXPECT_EQ(Testing::ReadGpuCallCounts().linearAffinePrimitives, triangles / 2);
    Testing::LimitGpuFastPaths(Testing::GpuFastPaths::All);
    ExpectSamePixels(general, quick, AffineBackground, 200);
}

DrawSetup LinearSpriteSetup(const AffineCase& c, const GpuRaster::TextureView& texture) {
    // Linear magnification and minification; the addressing stays clamped from UseTexture.
    DrawSetup setup = SpriteSetup(texture, c.clip, c.alphaTest, c.source, c.destination);
    setup.samplers[0].magnification = setup.samplers[0].minification = kGpuFilterLinear;
    return setup;
}

TEST(GpuRaster, RunsOfFilteredTurnedSpritesDrawWhatTheTrianglesDraw) {
    // A sprite that takes the texels the one before took reads them from a
    // copy padded with the level's edges, made for the run.
    struct Case {
        AffineCase sprite;
        int textureWidth, textureHeight;
    };
    const GpuFormat argb = GpuFormat::A8R8G8B8, xrgb = GpuFormat::X8R8G8B8;
    const AffineCase sprite{"library sprite", 30.5f, 30.5f, 16, 16, 30, 0, 0, 1, 1, 0, GpuPrimitive::TriangleList,
                            kGpuFilterLinear, kGpuAddressClamp, 0xFF808080, 0, kGpuCompareGreater,
                            kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, {0, 0, 96, 80}, argb, xrgb, {1, 0}};
    // A copy of the base sprite, renamed and then changed by the lambda.
    auto with = [&](const char* name, auto change) {
        AffineCase c = sprite;
        c.name = name;
        change(c);
        return c;
    };
    const Case cases[] = {
        {sprite, 32, 32},
        {with("past the texture's edges", [](AffineCase& c) { c.u0 = -0.2f, c.v0 = -0.15f, c.u1 = 1.25f, c.v1 = 1.1f; }),
         32, 32},
        {with("cropped, partly clipped", [](AffineCase& c) { c.v0 = 0.3f, c.clip = {4, 3, 60, 75}; }), 32, 32},
        {with("16-bit target", [](AffineCase& c) { c.targetFormat = GpuFormat::A4R4G4B4; }), 32, 32},
        {with("a level one texel wide", [](AffineCase&) {}), 1, 32},
        {with("a level of 3 x 5", [](AffineCase&) {}), 3, 5},
    };
    const std::vector<uint32_t> texels = SpriteTexels(32);
    for (const Case& k : cases) {
        // The texture has the case's size and takes the first of the shared texels.
        const Texture texture(argb, k.textureWidth, k.textureHeight, texels);
        AffineCase second = k.sprite;
        // The second sprite sits 31 right and 17 down, turned to 250 degrees, and takes the same
        // texels as the first.
        second.centreX += 31;
        second.centreY += 17;
        second.degrees = 250;
        const std::vector<TestVertex> run = SpritesVertices({k.sprite, second});
        for (const auto& [limit, limitName] : kFastLimits) {
            SCOPED_TRACE(std::string(k.sprite.name) + ", " + limitName);
            // A fresh cache per limit, so nothing carries over from one limit to the next.
            GpuRaster::PipelineCache kept;
            ExpectRunMatches(LinearSpriteSetup(k.sprite, texture.view), run, k.sprite.targetFormat, limit, kept);
        }
    }
}

TEST(GpuRaster, FilteredTurnedSpritesReadTheTexelsOfTheirOwnDraw) {
    // Sprites in pairs take the upper half of the rows, then all of them,
    // then the upper half again: each pair's second reads a copy made for
    // it. A setup kept as the device keeps it then draws them again after
    // the texture's texels changed in place.
    const GpuFormat argb = GpuFormat::A8R8G8B8, xrgb = GpuFormat::X8R8G8B8;
    // v runs from 0 to 0.5 over a half height of 8, the same texel scale as the whole-texture
    // sprites with half height 16.
    const AffineCase upperHalf{"upper half", 24.5f, 16.5f, 16, 8, 30, 0, 0, 1, 0.5f, 0, GpuPrimitive::TriangleList,
                               kGpuFilterLinear, kGpuAddressClamp, 0xFF808080, 0, kGpuCompareGreater,
                               kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, {0, 0, 96, 80}, argb, xrgb, {1, 0}};
    auto at = [](AffineCase c, float x, float y, float degrees, bool wholeTexture) {
        c.centreX = x, c.centreY = y, c.degrees = degrees;
        // The whole texture at the same scale: half height 16 and v1 of 1.
        if (wholeTexture) c.halfHeight = 16, c.v1 = 1;
        return c;
    };
    // Pairs: upper half twice, whole texture twice, then upper half twice.
    const std::vector<TestVertex> vertices =
        SpritesVertices({upperHalf, at(upperHalf, 72.5f, 16.5f, 60, false), at(upperHalf, 24.5f, 52.5f, 110, true),
                         at(upperHalf, 70.5f, 52.5f, 200, true), at(upperHalf, 48.5f, 40.5f, 150, false),
                         at(upperHalf, 48.5f, 64.5f, 250, false)});
    Texture texture(argb, 32, 32, SpriteTexels(32));
    const DrawSetup setup = LinearSpriteSetup(upperHalf, texture.view);
    // One cache serves both rounds.
    GpuRaster::PipelineCache kept;
    for (const char* texels : {"as made", "changed in place"}) {
        SCOPED_TRACE(texels);
        // Both rounds must match the general path, which reads the texture as it is at that
        // moment. The second round follows the change in place, so texels kept from the first
        // round would show.
        ExpectRunMatches(setup, vertices, xrgb, Testing::GpuFastPaths::All, kept);
        // The texels' colours turned about, their alphas kept.
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const uint32_t texel = GpuPixels::ReadArgb(texture.image.buffer, x, y);
                // Colour inverted and alpha kept, so the alpha test and blend weights stay as
                // before while every colour changes.
                GpuPixels::WriteArgb(texture.image.buffer, x, y, (texel & 0xFF000000u) | (~texel & 0x00FFFFFFu));
            }
        }
    }
}

TEST(GpuRaster, TurnedSpritesSampleTheLevelOfTheirFootprint) {
    // Scaled to 0.4 the footprint is 2.5 texels a pixel: the nearest level is
    // the second; linear mip filtering blends it with the third (the general path).
    const Texture first(GpuFormat::A8R8G8B8, 64, 64, SpriteTexels(64)),
        second(GpuFormat::A8R8G8B8, 32, 32, SpriteTexels(32)), third(GpuFormat::A8R8G8B8, 16, 16, SpriteTexels(16));
    // Three levels of 64, 32 and 16 texels a side, each filled with its own pattern.
    const PixelBuffer levels[3] = {first.image.buffer, second.image.buffer, third.image.buffer};
    const GpuRaster::TextureView view{levels, 3};
    // A half size of 12.8 draws the 64-texel level over 25.6 pixels: 2.5 texels a pixel, log2
    // about 1.32, so the nearest level is the 32-texel one.
    const AffineCase c{"scaled down to 0.4, turned", 40.5f, 35.5f, 12.8f, 12.8f, 37, 0, 0, 1, 1, 0,
                       GpuPrimitive::TriangleList, kGpuFilterPoint, kGpuAddressClamp, 0xFF808080, 0,
                       kGpuCompareGreater, kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha, {0, 0, 96, 80},
                       GpuFormat::A8R8G8B8, GpuFormat::X8R8G8B8, {1, 0}};
    AffineCase blended = c;
    // No span work is expected, because linear mip filtering is expected to take the general path.
    blended.path = {0, 0};
    for (const auto& [limit, limitName] : kFastLimits) {
        SCOPED_TRACE(limitName);
        // Point mip filtering for c, and linear for blended on the next line.
        ExpectAffinePathMatches(c, view, limit, kGpuFilterPoint);
        ExpectAffinePathMatches(blended, view, limit, kGpuFilterLinear);
    }
}

}  // namespace
