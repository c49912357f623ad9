// What the font and text tests share: the library started on the headless
// platform, glyphs read straight from the font piece, and pictures of what
// the screen must show built from those glyphs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/VkFont.h"
#include "Platform/Font/Font.h"
#include "Platform/Testing.h"

namespace TextTesting {

namespace Testing = Platform::Testing;

// The library on the headless platform in a scratch folder, with its log
// lines captured and the default font's settings of a fresh program.
class LibraryTest : public testing::Test {
protected:
    LibraryTest() : headless_("text") { Velkor::RestoreDefaultFontSettings(); }
    ~LibraryTest() override { Testing::RestoreFontBehaviour(); }

    const std::filesystem::path& Folder() const { return headless_.Folder(); }
    // Started, drawing to the cleared back buffer.
    static void StartDrawing() {
        ASSERT_EQ(Velkor::StartLibrary(), 0);
        Velkor::SelectDrawTarget(-2);
        Velkor::ClearDrawTarget(nullptr);
    }
    static std::string TakeLog() {
        std::string log = Testing::TakeDebugOutput();
        std::erase(log, '\r');
        return log;
    }
    static Testing::WindowFrame Present() {
        Velkor::PresentFrame();
        return Testing::ReadWindowFrame();
    }

private:
    HeadlessGraphics headless_;
};

// The request the library makes for a font of the default face.
inline Platform::FontRequest DefaultFaceRequest(int height, int weight = 600) {
    Platform::FontRequest request;
    request.faceName = "ＭＳ ゴシック";
    request.height = height;
    request.weight = weight;
    request.charset = Platform::FontCharset::ShiftJis;
    request.quality = Platform::FontQuality::NonAntialiased;
    request.pitch = Platform::FontPitch::Fixed;
    return request;
}

struct PlatformGlyph {
    Platform::GlyphMetrics metrics{};
    Platform::GlyphFormat format = Platform::GlyphFormat::Bitmap;
    std::vector<uint8_t> bitmap;
    uint32_t pitch = 0;

    int Width() const { return int(metrics.blackBoxWidth); }
    int Height() const { return int(metrics.blackBoxHeight); }
    // 0 or 1 in the 1-bit form, the grey level in the others.
    int Level(int x, int y) const {
        const uint8_t* row = &bitmap[size_t(y) * pitch];
        return format == Platform::GlyphFormat::Bitmap ? row[x / 8] >> (7 - x % 8) & 1 : row[x];
    }
};

// A font of the font piece in a context of its own.
class PlatformFont {
public:
    explicit PlatformFont(const Platform::FontRequest& request)
        : font_(Platform::CreateFont(request)), context_(Platform::CreateMemoryContext()) {
        Platform::SelectFont(context_, font_);
        Platform::GetTextMetrics(context_, &metrics_);
    }
    ~PlatformFont() {
        Platform::DeleteMemoryContext(context_);
        Platform::DeleteFont(font_);
    }
    PlatformFont(const PlatformFont&) = delete;
    PlatformFont& operator=(const PlatformFont&) = delete;

    const Platform::TextMetrics& Metrics() const { return metrics_; }
    PlatformGlyph Glyph(uint32_t code, Platform::GlyphFormat format) const {
        PlatformGlyph glyph;
        glyph.format = format;
        uint32_t size = Platform::GetGlyphOutline(context_, code, format, &glyph.metrics, 0, nullptr,
                                                  &Platform::kIdentityGlyphMatrix);
        EXPECT_NE(size, Platform::kGlyphOutlineError) << std::hex << code;
        if (size == Platform::kGlyphOutlineError || size == 0) return glyph;
        glyph.bitmap.resize(size);
        Platform::GetGlyphOutline(context_, code, format, &glyph.metrics, size, glyph.bitmap.data(),
                                  &Platform::kIdentityGlyphMatrix);
        glyph.pitch = size / glyph.metrics.blackBoxHeight;
        return glyph;
    }

private:
    Platform::Font* font_;
    Platform::DrawingContext* context_;
    Platform::TextMetrics metrics_{};
};

// The character codes of a CP932 string, as the font piece takes them.
inline std::vector<uint32_t> CharacterCodes(const std::string& text) {
    std::vector<uint32_t> codes;
    for (size_t at = 0; at < text.size(); ++at) {
        auto byte = uint8_t(text[at]);
        bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        codes.push_back(lead ? uint32_t(byte) << 8 | uint8_t(text[++at]) : byte);
    }
    return codes;
}

// What the screen must show: 0x00RRGGBB, black where nothing is drawn.
struct Picture {
    int width = 640, height = 480;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(640 * 480), 0);

    void Set(int x, int y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
    }
};

// Compares the frame with the picture pixel for pixel, in its first `rows`
// rows (all by default); the first few differences are reported.
inline void ExpectFrameShows(const Testing::WindowFrame& frame, const Picture& picture, int rows = 480) {
    ASSERT_EQ(frame.width, picture.width);
    ASSERT_EQ(frame.height, picture.height);
    uint32_t background = picture.pixels[0];
    ASSERT_TRUE(std::any_of(picture.pixels.begin(), picture.pixels.end(), [&](uint32_t p) { return p != background; }))
        << "the picture shows nothing";
    int differences = 0;
    for (int y = 0; y < std::min(rows, picture.height); ++y)
        for (int x = 0; x < picture.width; ++x) {
            uint32_t expected = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            if (frame.At(x, y) == expected) continue;
            if (++differences <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << frame.At(x, y) << ", not "
                              << expected;
        }
    EXPECT_EQ(differences, 0);
}

// Two-byte characters of the first level of kanji, in code order.
inline std::string KanjiString(int count) {
    std::string text;
    int lead = 0x88, trail = 0x9F;
    for (int i = 0; i < count; ++i) {
        text += char(lead);
        text += char(trail);
        trail = trail == 0x7E ? 0x80 : trail + 1;
        if (trail > 0xFC) {
            ++lead;
            trail = 0x40;
        }
    }
    return text;
}

inline Velkor::FONT_RECORD& FontRecord(int font) {
    Velkor::FONT_RECORD* record = Velkor::FindFont(font);
    if (!record) std::abort();
    return *record;
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;

// How a font of the library draws a glyph.
struct Look {
    int type = 0;
    int edgeSize = 0;  // 0 without edge
    uint32_t colour = kWhite, edgeColour = 0;
    int size = 16, weight = 600;
    int spacing = 0;
};

// A glyph as coverage levels at the font's size: plain and antialiased
// glyphs as the font piece gives them, supersampled ones counted from the
// 1-bit glyph at 4 or 8 times the size in blocks that start at the top of
// the line.
struct Coverage {
    int xOffset = 0, yOffset = 0, width = 0, height = 0, advance = 0;
    int topLevel = 1;
    std::vector<int> levels;
    int At(int x, int y) const { return levels[size_t(y * width + x)]; }
};

inline Coverage GlyphCoverage(uint32_t code, const Look& look) {
    int m = look.type & 0x20 ? 8 : look.type & 0x10 ? 4 : 1;
    bool grey = m == 1 && (look.type & 2);
    PlatformFont font(DefaultFaceRequest(look.size * m, look.weight));
    PlatformGlyph glyph = font.Glyph(code, grey ? Platform::GlyphFormat::Grey65 : Platform::GlyphFormat::Bitmap);
    const Platform::GlyphMetrics& metrics = glyph.metrics;
    Coverage coverage;
    int fromTop = font.Metrics().ascent - metrics.originY;
    int phase = (fromTop % m + m) % m;
    coverage.xOffset = (metrics.originX + m / 4) / m;
    coverage.yOffset = (fromTop - phase) / m;
    coverage.width = (glyph.Width() + m - 1) / m;
    coverage.height = (glyph.Height() + phase + m - 1) / m;
    coverage.advance = (metrics.cellIncrementX + m / 4) / m;
    coverage.topLevel = grey || m > 1 ? 64 : 1;
    coverage.levels.assign(size_t(coverage.width * coverage.height), 0);
    for (int y = 0; y < glyph.Height(); ++y)
        for (int x = 0; x < glyph.Width(); ++x)
            coverage.levels[size_t((y + phase) / m * coverage.width + x / m)] += glyph.Level(x, y) * (m == 4 ? 4 : 1);
    return coverage;
}

inline bool InEdgeMask(int edgeSize, int dx, int dy) {
    int ax = std::abs(dx), ay = std::abs(dy);
    switch (edgeSize) {
        case 2: return !(ax == 2 && ay == 2);
        case 3: return ay == 3 ? ax == 0 : ay == 0 || ax <= 2;
        case 4: return ay == 4 ? ax <= 2 : ay != 3 || ax <= 3;
        default: return true;
    }
}

// White at alpha (level - 1) x 4 of 65 levels over black.
inline uint32_t GlyphColour(const Coverage& coverage, int level, uint32_t colour) {
    if (coverage.topLevel == 1) return colour;
    uint32_t alpha = uint32_t(level - 1) * 4;
    return alpha << 16 | alpha << 8 | alpha;
}

// The text as the font piece's glyphs put it at (x, y).
inline void PaintText(Picture& picture, int x, int y, const std::string& text, const Look& look) {
    int pen = 0, edge = look.edgeSize;
    for (uint32_t code : CharacterCodes(text)) {
        Coverage coverage = GlyphCoverage(code, look);
        int left = x + pen + coverage.xOffset + edge, top = y + coverage.yOffset + edge;
        for (int gy = 0; gy < coverage.height && edge > 0; ++gy)
            for (int gx = 0; gx < coverage.width; ++gx)
                for (int dy = -edge; dy <= edge && coverage.At(gx, gy); ++dy)
                    for (int dx = -edge; dx <= edge; ++dx)
                        if (InEdgeMask(edge, dx, dy)) picture.Set(left + gx + dx, top + gy + dy, look.edgeColour);
        for (int gy = 0; gy < coverage.height; ++gy)
            for (int gx = 0; gx < coverage.width; ++gx)
                if (int level = coverage.At(gx, gy))
                    picture.Set(left + gx, top + gy, GlyphColour(coverage, level, look.colour));
        pen += coverage.advance + 2 * edge + look.spacing;
    }
}

}  // namespace TextTesting
