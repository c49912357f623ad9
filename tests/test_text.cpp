// Text drawing read back from the presented frame and compared with
// pictures built from the font piece's own glyph bitmaps: plain,
// antialiased and supersampled glyphs, edges, spaces and spacing, colours
// with the tint, two-byte characters and a lone lead byte, the on-screen
// log, software drawing, and the failures.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "VkDraw.h"
#include "VkLog.h"
#include "text_testing.h"

namespace {

using namespace Velkor;
using namespace TextTesting;
using Platform::GlyphFormat;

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

Coverage GlyphCoverage(uint32_t code, const Look& look) {
    int m = look.type & 0x20 ? 8 : look.type & 0x10 ? 4 : 1;
    bool grey = m == 1 && (look.type & 2);
    PlatformFont font(DefaultFaceRequest(look.size * m, look.weight));
    PlatformGlyph glyph = font.Glyph(code, grey ? GlyphFormat::Grey65 : GlyphFormat::Bitmap);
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

bool InEdgeMask(int edgeSize, int dx, int dy) {
    int ax = std::abs(dx), ay = std::abs(dy);
    switch (edgeSize) {
        case 2: return !(ax == 2 && ay == 2);
        case 3: return ay == 3 ? ax == 0 : ay == 0 || ax <= 2;
        case 4: return ay == 4 ? ax <= 2 : ay != 3 || ax <= 3;
        default: return true;
    }
}

// White at alpha (level - 1) x 4 of 65 levels over black.
uint32_t GlyphColour(const Coverage& coverage, int level, uint32_t colour) {
    if (coverage.topLevel == 1) return colour;
    uint32_t alpha = uint32_t(level - 1) * 4;
    return alpha << 16 | alpha << 8 | alpha;
}

// The text as the font piece's glyphs put it at (x, y).
void PaintText(Picture& picture, int x, int y, const std::string& text, const Look& look) {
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

class Text : public LibraryTest {};

TEST_F(Text, GlyphsOnTheScreenAreTheFontsOwn) {
    struct Case {
        const char* what;
        int type;
    };
    StartDrawing();
    for (const Case& c : {Case{"plain", 0}, Case{"antialiased", 2}, Case{"4 x 4", 18}, Case{"8 x 8", 34}}) {
        SCOPED_TRACE(c.what);
        int font = CreateFontToHandle(nullptr, 16, -1, c.type, -1, -1, 0);
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawTextWithFont(100, 60, "Ag漢字", -1, font, 0, 0), 0);
        Picture expected;
        Look look;
        look.type = c.type;
        PaintText(expected, 100, 60, "Ag漢字", look);
        ExpectFrameShows(Present(), expected);
        DeleteFont(font);
    }
}

TEST_F(Text, EdgePixelsSurroundEachGlyphPixel) {
    StartDrawing();
    for (int edgeSize : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(edgeSize);
        int font = CreateFontToHandle(nullptr, 16, -1, 1, -1, edgeSize, 0);
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawTextWithFont(30, 40, "Aj漢", -1, font, 0xFF0000, 0), 0);
        Picture expected;
        Look look;
        look.type = 1;
        look.edgeSize = edgeSize;
        look.edgeColour = kRed;
        PaintText(expected, 30, 40, "Aj漢", look);
        ExpectFrameShows(Present(), expected);
        DeleteFont(font);
    }
}

TEST_F(Text, SpacesAdvanceThePenWithoutDrawing) {
    // A advances 9, the space 9, the full-width space 17.
    struct Case {
        const char* text;
        int spacing;
        int secondA;
    };
    StartDrawing();
    for (const Case& c : {Case{"A A", 0, 18}, Case{"A　A", 0, 26}, Case{"A A", 3, 24}, Case{"A　A", -2, 22}}) {
        SCOPED_TRACE(c.text + std::string(" spacing ") + std::to_string(c.spacing));
        SetFontSpacing(c.spacing, -2);
        ClearDrawTarget(nullptr);
        DrawTextLine(50, 50, "A", -1, 0);
        DrawTextLine(50 + c.secondA, 50, "A", -1, 0);
        Testing::WindowFrame apart = Present();
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawTextLine(50, 50, c.text, -1, 0), 0);
        EXPECT_TRUE(Present().pixels == apart.pixels);
    }
    const FONT_RECORD& font = FontRecord(-2);
    for (int index : {0x20, 0x4081}) {
        ASSERT_EQ(font.codeMap[index].cached, 1);
        EXPECT_EQ(font.codeMap[index].entry->width, 0) << "a space has no bitmap";
    }
}

TEST_F(Text, ColoursComeFromTheScreenFormatTimesTheTint) {
    struct Case {
        int desktopBits;
        int colour;
        uint8_t tint[3];
        uint32_t drawn;
    };
    const Case cases[] = {
        {32, -1, {255, 255, 255}, 0xFFFFFF},
        {32, -1, {128, 128, 128}, 0x808080},
        {32, 0xFF8000, {255, 255, 255}, 0xFF8000},
        {32, 0xFF8000, {128, 255, 0}, 0x808000},
        {16, 0xF800, {255, 255, 255}, 0xFF0000},
        {16, 0x07E0, {255, 255, 255}, 0x00FF00},
    };
    int startedBits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desktopBits << " bits, colour " << std::hex << c.colour);
        if (c.desktopBits != startedBits) {
            EndLibrary();
            Testing::SetHeadlessDesktop(1920, 1080, c.desktopBits);
            StartDrawing();
            startedBits = c.desktopBits;
        }
        ClearDrawTarget(nullptr);
        SetDrawTint(c.tint[0], c.tint[1], c.tint[2]);
        ASSERT_EQ(DrawTextLine(20, 20, "W", c.colour, 0), 0);
        const uint8_t* tint = QueryDrawSettings().tint;
        EXPECT_TRUE(tint[0] == c.tint[0] && tint[1] == c.tint[1] && tint[2] == c.tint[2]) << "the tint is back";
        Testing::WindowFrame frame = Present();
        int drawn = 0, other = 0;
        for (uint32_t pixel : frame.pixels) {
            drawn += pixel == c.drawn;
            other += pixel != c.drawn && pixel != 0;
        }
        EXPECT_GT(drawn, 20);
        EXPECT_EQ(other, 0);
    }
}

TEST_F(Text, StringsSplitIntoOneAndTwoByteCharacters) {
    struct Case {
        const char* what;
        int characterSet;
        const char* text;
        std::vector<std::vector<uint8_t>> characters;
    };
    const Case cases[] = {
        {"Shift-JIS", 1, "A漢ｱ", {{'A', 0}, {0x8A, 0xBF}, {0xB1, 0}}},
        {"lone lead byte", 1, "A\x8A", {{'A', 0}, {0x8A, 0}}},
        {"Hangul: every high byte leads", 2, "\xB1\xB2" "A", {{0xB1, 0xB2}, {'A', 0}}},
    };
    ASSERT_EQ(StartLibrary(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int font = CreateFontToHandle(nullptr, 16, -1, 0, c.characterSet, -1, 0);
        std::vector<uint8_t> list(strlen(c.text) * kCharacterBytes);
        ASSERT_EQ(PrepareGlyphs(c.text, -1, font, list.data(), nullptr), int(c.characters.size()));
        for (size_t i = 0; i < c.characters.size(); ++i) {
            EXPECT_EQ(list[i * 3], c.characters[i][0]) << i;
            EXPECT_EQ(list[i * 3 + 1], c.characters[i][1]) << i;
        }
        DeleteFont(font);
    }
}

TEST_F(Text, LoneLeadByteIsTheOneByteCharacterOfItsValue) {
    StartDrawing();
    // The face has no glyph for a lone 0x8A: the string ends there.
    EXPECT_EQ(DrawTextLine(10, 10, "A\x8A", -1, 0), 0);
    Picture expected;
    PaintText(expected, 10, 10, "A", Look());
    ExpectFrameShows(Present(), expected);
    std::string log = TakeLog();
    EXPECT_NE(log.find("GetGlyphOutline 関数が失敗しました\n"), std::string::npos) << log;
    EXPECT_NE(log.find("テキストキャッシュの作成に失敗しました\n"), std::string::npos) << log;
}

TEST_F(Text, GlyphThatCannotBeCachedEndsTheString) {
    for (bool bitmapCallsOnly : {false, true}) {
        SCOPED_TRACE(bitmapCallsOnly ? "bitmap refused" : "outline refused");
        StartDrawing();
        Testing::FailGlyphOutline('B', bitmapCallsOnly);
        TakeLog();
        EXPECT_EQ(DrawTextLine(10, 10, "ABC", -1, 0), 0);
        Picture expected;
        PaintText(expected, 10, 10, "A", Look());
        ExpectFrameShows(Present(), expected);
        std::string log = TakeLog();
        size_t batch = log.find("GetGlyphOutline 関数が失敗しました\n");
        size_t alone = log.find("GetGlyphOutline 関数が失敗しました\n", batch + 1);
        size_t stop = log.find("テキストキャッシュの作成に失敗しました\n", alone);
        EXPECT_TRUE(batch != std::string::npos && alone != std::string::npos && stop != std::string::npos) << log;
        EndLibrary();
        Testing::RestoreFontBehaviour();
    }
}

TEST_F(Text, StaleHandleIsRefusedAndMinusTwoAlwaysDraws) {
    StartDrawing();
    int font = CreateFontToHandle(nullptr, 16, -1, 0, -1, -1, 0);
    DeleteFont(font);
    TakeLog();
    EXPECT_EQ(DrawTextWithFont(10, 10, "A", -1, font, 0, 0), -1);
    EXPECT_NE(TakeLog().find("フォントハンドル値が異常です\n"), std::string::npos);
    EXPECT_EQ(DrawTextWithFont(10, 10, "", -1, font, 0, 0), 0) << "nothing to draw comes first";
    EXPECT_EQ(DrawTextLine(10, 10, "", -1, 0), 0);
    EXPECT_EQ(DrawTextLine(10, 10, nullptr, -1, 0), 0);
    EXPECT_EQ(TakeLog(), "");

    DeleteFont(-2);
    EXPECT_EQ(DrawTextLine(10, 10, "A", -1, 0), 0);
    Picture expected;
    PaintText(expected, 10, 10, "A", Look());
    ExpectFrameShows(Present(), expected);
}

TEST_F(Text, FormattedTextIsDrawnAsItsText) {
    StartDrawing();
    DrawTextLine(0, 20, "Data Size... 44144", -1, 0);
    Testing::WindowFrame line = Present();
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawTextFormatted(0, 20, -1, "Data Size... %d", 44144), 0);
    EXPECT_TRUE(Present().pixels == line.pixels);

    // The text is cut at 2047 bytes: a last character beyond them is never
    // cached.
    for (size_t before : {2046u, 2047u}) {
        SCOPED_TRACE(before);
        ClearGlyphCache(-2);
        std::string text(before, 'A');
        DrawTextFormatted(0, 0, -1, "%sB", text.c_str());
        EXPECT_EQ(FontRecord(-2).codeMap['B'].cached, before == 2046u ? 1 : 0);
    }
}

TEST_F(Text, OnScreenLogIsDrawnOverTheFrameWithTheProgramsSettingsKept) {
    SetBackgroundColour(0, 0, 255);
    StartDrawing();
    ASSERT_EQ(AddScreenLogText("Ab\n漢"), 0);
    SetDrawTint(10, 20, 30);
    SetBlendMode(1, 100);
    SetDrawClipRect(5, 5, 50, 50);
    Testing::WindowFrame frame = Present();

    Picture expected;
    std::fill(expected.pixels.begin(), expected.pixels.end(), 0x0000FFu);
    Look log;
    log.type = 1;
    log.edgeSize = 1;
    log.weight = 400;
    PaintText(expected, 0, 0, "Ab", log);
    PaintText(expected, 0, 16, "漢", log);
    ExpectFrameShows(frame, expected);
    const DRAW_SETTINGS& settings = QueryDrawSettings();
    EXPECT_TRUE(settings.tint[0] == 10 && settings.tint[1] == 20 && settings.tint[2] == 30);
    EXPECT_EQ(settings.blendMode, 1);
    EXPECT_EQ(settings.blendParameter, 100);
    EXPECT_TRUE(settings.area.left == 5 && settings.area.top == 5 && settings.area.right == 50 &&
                settings.area.bottom == 50);

    int fonts = Testing::CountOpenFontObjects().fonts;
    ClearScreenLog();
    ClearScreenLog();
    EXPECT_EQ(Testing::CountOpenFontObjects().fonts, fonts) << "the log font is made once";
    SetDrawClipRect(0, 0, 640, 480);
    ClearDrawTarget(nullptr);
    Testing::WindowFrame cleared = Present();
    EXPECT_EQ(std::count(cleared.pixels.begin(), cleared.pixels.end(), 0x0000FFu), 640 * 480);
}

TEST_F(Text, WithoutOutlinesGlyphsAreDrawnAsText) {
    Testing::MakeGlyphOutlinesUnavailable(true);
    StartDrawing();
    EXPECT_EQ(FontRecord(-2).outlineUnavailable, 1);
    int antialiased = CreateFontToHandle(nullptr, 16, -1, 2, -1, -1, 0);
    EXPECT_EQ(FontRecord(antialiased).renderingType, 0) << "antialiased types fall back to plain";
    Testing::MakeGlyphOutlinesUnavailable(false);
    ASSERT_EQ(DrawTextLine(100, 60, "AW漢字", -1, 0), 0);
    Picture expected;
    PaintText(expected, 100, 60, "AW漢字", Look());
    ExpectFrameShows(Present(), expected);
}

TEST_F(Text, SoftwareDrawingCopiesGlyphsFromTheMemoryCache) {
    SetHardwareDrawingDisabled(1);
    StartDrawing();
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        int font = CreateFontToHandle(nullptr, 16, -1, type, -1, -1, 0);
        ASSERT_EQ(FontRecord(font).textureCache, 0);
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawTextWithFont(100, 60, "Ag漢字", -1, font, 0xFF0000, 0), 0);
        Picture expected;
        Look look;
        look.type = type;
        look.edgeSize = type;
        look.edgeColour = kRed;
        PaintText(expected, 100, 60, "Ag漢字", look);
        ExpectFrameShows(Present(), expected);
        DeleteFont(font);
    }
}

}  // namespace
