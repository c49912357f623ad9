// Text drawing read back from the presented frame and compared with
// pictures built from the font piece's own glyph bitmaps: plain,
// antialiased and supersampled glyphs, edges, spaces and spacing, colours
// with the tint, two-byte characters and a lone lead byte, the on-screen
// log, software drawing, the failures, and Tonvia's own screen.
#include <algorithm>
#include <cstring>
#include <limits>

#include "../app/TonviaApp.h"
#include "Library/Main/VkDraw.h"
#include "Library/Main/VkLog.h"
#include "PictureFiles.h"
#include "text_testing.h"

namespace {

using namespace Velkor;
using namespace TextTesting;
// Each test starts the library itself, through StartDrawing or StartLibrary, before it draws or
// prepares glyphs.
class Text : public LibraryTest {};

TEST_F(Text, GlyphsOnTheScreenAreTheFontsOwn) {
    struct Case {
        const char* what;
        int type;
    };
    StartDrawing();
    // Each type code travels with its label for the trace, and the same code is set on the Look,
    // so the expected picture is painted with the rendering the font handle was made with.
    for (const Case& c : {Case{"plain", 0}, Case{"antialiased", 2}, Case{"4 x 4", 18}, Case{"8 x 8", 34}}) {
        SCOPED_TRACE(c.what);
        int font = CreateFontToHandle(nullptr, 16, -1, c.type, -1, -1, 0);
        // Clearing before each case keeps pixels from the previous type from standing in for the
        // new one.
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawTextWithFont(100, 60, "Ag漢字", -1, font, 0, 0), 0);
        Picture expected;
        Look look;
        look.type = c.type;
        PaintText(expected, 100, 60, "Ag漢字", look);
        ExpectFrameShows(Present(), expected);
        // Each handle is deleted inside the loop, so the four cases never hold more than one font
        // at a time.
        DeleteFont(font);
    }
}

TEST_F(Text, EdgePixelsSurroundEachGlyphPixel) {
    StartDrawing();
    for (int edgeSize : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(edgeSize);
        // The 0xFF0000 passed to the draw is the edge colour; the expected picture's edgeColour of
        // kRed must match it for every edge size from 1 to 5.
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
    // Traced with the advances above: "A A" puts the second A at 9 + 9 = 18, the full-width space
    // at 9 + 17 = 26. Spacing is added after each of the two characters before the second A, so
    // spacing 3 gives 18 + 6 = 24 and spacing -2 gives 26 - 4 = 22.
    for (const Case& c : {Case{"A A", 0, 18}, Case{"A　A", 0, 26}, Case{"A A", 3, 24}, Case{"A　A", -2, 22}}) {
        SCOPED_TRACE(c.text + std::string(" spacing ") + std::to_string(c.spacing));
        // The spacing goes on handle -2 because that is the font DrawTextLine draws with here; the
        // pixel comparison below depends on it.
        SetFontSpacing(c.spacing, -2);
        ClearDrawTarget(nullptr);
        DrawTextLine(50, 50, "A", -1, 0);
        DrawTextLine(50 + c.secondA, 50, "A", -1, 0);
        Testing::WindowFrame apart = Present();
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawTextLine(50, 50, c.text, -1, 0), 0);
        // Equal pixels mean the spaces moved the pen exactly as the offsets predict and drew
        // nothing.
        EXPECT_TRUE(Present().pixels == apart.pixels);
    }
    const FONT_RECORD& font = FontRecord(-2);
    for (char32_t space : {U' ', U'\u3000'}) {
        // Both spaces must already be in the cache after the draws, so the lookup is expected to
        // find an entry.
        const GLYPH_CACHE_ENTRY* entry = FindCachedGlyph(font, space);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->width, 0) << "a space has no bitmap";
    }
}

TEST_F(Text, ColoursComeFromTheScreenFormatTimesTheTint) {
    struct Case {
        int desktopBits;
        int colour;
        uint8_t tint[3];
        uint32_t drawn;
    };
    // The tint scales each channel: 0xFF8000 under {128, 255, 0} gives 0xFF * 128 / 255 = 0x80
    // red, 0x80 green and 0 blue, so 0x808000. At 16 bits the colours are 5-6-5 codes, and full
    // red 0xF800 or full green 0x07E0 reach the frame as 0xFF0000 or 0x00FF00.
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
        // The desktop depth is only changed between EndLibrary and StartDrawing, and only when a
        // case needs another depth; startedBits starts at 0 so the first case always starts the
        // library.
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
        // The draw must leave the tint exactly as it was set.
        EXPECT_TRUE(tint[0] == c.tint[0] && tint[1] == c.tint[1] && tint[2] == c.tint[2]) << "the tint is back";
        Testing::WindowFrame frame = Present();
        int drawn = 0, other = 0;
        for (uint32_t pixel : frame.pixels) {
            drawn += pixel == c.drawn;
            // Any lit pixel not equal to the expected colour, such as a blended one, counts
            // against the case.
            other += pixel != c.drawn && pixel != 0;
        }
        EXPECT_GT(drawn, 20);
        EXPECT_EQ(other, 0);
    }
}

// The first line caches the glyphs and its batch is flushed before the counters are reset, so only
// the second line is counted; its glyphs must go out in one draw call.
TEST_F(Text, GlyphsOfOneColourReachTheDeviceInOneDraw) {
    StartDrawing();
    for (int colour : {-1, 0xFF8000}) {
        SCOPED_TRACE(colour);
        DrawTextLine(0, 0, "Data Size... 44144", colour, 0);
        FlushVertexBatch();
        Testing::ResetGpuCallCounts();
        DrawTextLine(0, 20, "Data Size... 44144", colour, 0);
        FlushVertexBatch();
        EXPECT_EQ(Testing::ReadGpuCallCounts().drawPrimitiveCalls, 1u);
    }
}

TEST_F(Text, StringsSplitIntoOneAndTwoByteCharacters) {
    struct Case {
        const char* what;
        int characterSet;
        const char* text;
        // Character set 1 is the Shift-JIS case; with set 2 the pair 0xB1 0xB2 is taken as one
        // two-byte code even though CP932 has nothing for it, so it is kept as kUnmappedCharacter
        // with the code in its low bits.
        std::u32string characters;  // the code points; a code CP932 has no character for kept unmapped
    };
    const Case cases[] = {
        {"Shift-JIS", 1, "A漢ｱ", {U'A', U'漢', U'ｱ'}},
        {"lone lead byte", 1, "A\x8A", {U'A', kUnmappedCharacter | 0x8A}},
        {"Hangul: every high byte leads", 2, "\xB1\xB2" "A", {kUnmappedCharacter | 0xB1B2, U'A'}},
    };
    ASSERT_EQ(StartLibrary(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int font = CreateFontToHandle(nullptr, 16, -1, 0, c.characterSet, -1, 0);
        // A string never yields more characters than it has bytes, so the byte count bounds the
        // list; only the first returned-count entries are compared.
        std::u32string list(strlen(c.text), U'\0');
        ASSERT_EQ(PrepareGlyphs(c.text, -1, font, list.data(), nullptr), int(c.characters.size()));
        EXPECT_EQ(list.substr(0, c.characters.size()), c.characters);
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
    // Both the outline failure and the cache failure must be logged for the lone byte.
    std::string log = TakeLog();
    EXPECT_NE(log.find("GetGlyphOutline 関数が失敗しました\n"), std::string::npos) << log;
    EXPECT_NE(log.find("テキストキャッシュの作成に失敗しました\n"), std::string::npos) << log;
}

TEST_F(Text, GlyphThatCannotBeCachedEndsTheString) {
    // The two rounds refuse the glyph of B in two different ways; either way only A may be drawn.
    for (bool bitmapCallsOnly : {false, true}) {
        SCOPED_TRACE(bitmapCallsOnly ? "bitmap refused" : "outline refused");
        StartDrawing();
        Testing::FailGlyphOutline('B', bitmapCallsOnly);
        // Draining the log here leaves only this draw's messages for the searches below.
        TakeLog();
        EXPECT_EQ(DrawTextLine(10, 10, "ABC", -1, 0), 0);
        Picture expected;
        PaintText(expected, 10, 10, "A", Look());
        ExpectFrameShows(Present(), expected);
        std::string log = TakeLog();
        size_t batch = log.find("GetGlyphOutline 関数が失敗しました\n");
        // The outline failure is logged twice, once for the batch and once when B is tried on its
        // own, and the cache failure comes after both; each search starts past the one before so
        // the order is checked too.
        size_t alone = log.find("GetGlyphOutline 関数が失敗しました\n", batch + 1);
        size_t stop = log.find("テキストキャッシュの作成に失敗しました\n", alone);
        EXPECT_TRUE(batch != std::string::npos && alone != std::string::npos && stop != std::string::npos) << log;
        EndLibrary();
        // Ending and restoring inside the loop gives the second round a fresh start with only its
        // own failure installed.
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
    // An empty string returns 0 even with the deleted handle, so the empty check comes before the
    // handle check, and it logs nothing.
    EXPECT_EQ(DrawTextWithFont(10, 10, "", -1, font, 0, 0), 0) << "nothing to draw comes first";
    EXPECT_EQ(DrawTextLine(10, 10, "", -1, 0), 0);
    EXPECT_EQ(DrawTextLine(10, 10, nullptr, -1, 0), 0);
    EXPECT_EQ(TakeLog(), "");

    // Deleting -2 leaves it usable: the A below is still drawn with the default look.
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
    // The formatted call must give the same pixels as drawing the already formatted string.
    EXPECT_TRUE(Present().pixels == line.pixels);

    // The text is cut at 2047 bytes: a last character beyond them is never
    // cached.
    for (size_t before : {2046u, 2047u}) {
        SCOPED_TRACE(before);
        // Clearing the cache for each round keeps a B cached in the first round from counting in
        // the second.
        ClearGlyphCache(-2);
        std::string text(before, 'A');
        DrawTextFormatted(0, 0, -1, "%sB", text.c_str());
        // The text is kept to 2047 bytes: 2046 A's plus B is 2047 bytes, so B is cached; 2047 A's
        // plus B is 2048, so B is cut before it is ever cached.
        EXPECT_EQ(FindCachedGlyph(FontRecord(-2), 'B') != nullptr, before == 2046u);
    }
}

TEST_F(Text, OnScreenLogIsDrawnOverTheFrameWithTheProgramsSettingsKept) {
    SetBackgroundColour(0, 0, 255);
    StartDrawing();
    // The log text has a line break, so the second line is drawn one 16-pixel line lower, at y 16.
    ASSERT_EQ(AddScreenLogText("Ab\n漢"), 0);
    SetDrawTint(10, 20, 30);
    SetBlendMode(1, 100);
    SetDrawClipRect(5, 5, 50, 50);
    // The tint, blend and clip are set after the log text, yet the log is expected unaffected by
    // them and they must survive the present.
    Testing::WindowFrame frame = Present();

    Picture expected;
    std::fill(expected.pixels.begin(), expected.pixels.end(), 0x0000FFu);
    Look log;
    log.type = 1;
    log.edgeSize = 1;
    log.weight = 400;
    // The log's own look: edge type 1, edge of 1 and weight 400, painted over the blue background.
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
    // A second clear must not make a new font object; the count of open fonts stays where it was.
    EXPECT_EQ(Testing::CountOpenFontObjects().fonts, fonts) << "the log font is made once";
    SetDrawClipRect(0, 0, 640, 480);
    ClearDrawTarget(nullptr);
    Testing::WindowFrame cleared = Present();
    // With the log cleared and the clip back to the whole 640 by 480 target, every pixel is the
    // background blue again.
    EXPECT_EQ(std::count(cleared.pixels.begin(), cleared.pixels.end(), 0x0000FFu), 640 * 480);
}

TEST_F(Text, WithoutOutlinesGlyphsAreDrawnAsText) {
    Testing::MakeGlyphOutlinesUnavailable(true);
    StartDrawing();
    // Outlines are missing at start-up, so the default font records that they are unavailable.
    EXPECT_EQ(FontRecord(-2).outlineUnavailable, 1);
    int antialiased = CreateFontToHandle(nullptr, 16, -1, 2, -1, -1, 0);
    // The fallback is fixed when the font is made: turning outlines back on afterwards still draws
    // with plain glyphs, as the plain expected picture below shows.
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
        // With hardware drawing off, no texture cache is made; glyphs come from the memory cache.
        ASSERT_EQ(FontRecord(font).textureCache, 0);
        ClearDrawTarget(nullptr);
        // Colours are codes of the screen's depth.
        int red = QueryScreenSettings().colourBits == 16 ? 0xF800 : 0xFF0000;
        ASSERT_EQ(DrawTextWithFont(100, 60, "Ag漢字", -1, font, red, 0), 0);
        Picture expected;
        Look look;
        look.type = type;
        // Type 1 is made with edge size -1 yet expects an edge of 1, and type 0 expects none, so
        // the expected edge size equals the type.
        look.edgeSize = type;
        look.edgeColour = kRed;
        PaintText(expected, 100, 60, "Ag漢字", look);
        ExpectFrameShows(Present(), expected);
        DeleteFont(font);
    }
}

// A vertical line is the horizontal line turned a quarter clockwise: the
// horizontal line's band (the face's height and the edge on both sides,
// lifted by half the leading correction) read back from the frame and
// turned here is what the vertical line shows, the column's left edge
// moved the same way.
TEST_F(Text, VerticalTextIsTheHorizontalLineTurnedAQuarterClockwise) {
    struct Case {
        const char* what;
        bool software;
        const char* face;
        int type, edgeSize, spacing;
        const char* text;
        // band is the height read from the horizontal line including any edge; lift moves its top
        // up from lineY.
        int band, lift;  // IPAGothic is 16 pixels high; DejaVu Sans is made 18 and lifted 1
    };
    const Case cases[] = {
        {"plain", false, nullptr, 0, -1, 0, "Ag漢字 y", 16, 0},
        {"antialiased", false, nullptr, 2, -1, 0, "Ag漢字", 16, 0},
        {"edge of 2", false, nullptr, 1, 2, 0, "Ag漢字", 20, 0},
        {"spacing", false, nullptr, 0, -1, 3, "Ag 漢", 16, 0},
        {"leading", false, "DejaVu Sans", 0, -1, 0, "Agy", 18, 1},
        {"software drawing, edge", true, nullptr, 1, -1, 0, "Ag漢字", 18, 0},
    };
    const int lineX = 40, lineY = 100, columnX = 300, columnY = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetHardwareDrawingDisabled(c.software ? 1 : 0);
        StartDrawing();
        int font = CreateFontToHandle(c.face, 16, -1, c.type, -1, c.edgeSize, 0);
        ASSERT_NE(font, -1);
        SetFontSpacing(c.spacing, font);
        int red = QueryScreenSettings().colourBits == 16 ? 0xF800 : 0xFF0000;
        ASSERT_EQ(DrawTextWithFont(lineX, lineY, c.text, -1, font, red, 0), 0);
        Testing::WindowFrame line = Present();
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawTextWithFont(columnX, columnY, c.text, -1, font, red, 1), 0);
        Testing::WindowFrame column = Present();

        Picture turned;
        for (int y = 0; y < line.height; ++y)
            for (int x = 0; x < line.width; ++x) {
                uint32_t pixel = line.At(x, y);
                if (pixel == 0) continue;
                // across is measured from the lifted top of the band, so it runs from 0 to band -
                // 1.
                int along = x - lineX, across = y - (lineY - c.lift);
                ASSERT_TRUE(along >= 0 && across >= 0 && across < c.band) << "the line lies in its band";
                // With band 16 and lift 0, a pixel at along 0 and across 0 lands at x 300 + 15 =
                // 315, y 50, and one at across 15 lands at x 300: the top of the line becomes the
                // right side of the column.
                turned.Set(columnX - c.lift + c.band - 1 - across, columnY + along, pixel);
            }
        ExpectFrameShows(column, turned);
        // Ending after each case lets the next case's hardware setting take effect when
        // StartDrawing runs again.
        EndLibrary();
    }
}

// Lines near the ends of int lie far off the screen: nothing is drawn and
// nothing overflows on the way (the sanitizer build checks the sums).
TEST_F(Text, LinesNearTheEndsOfIntDrawNothing) {
    struct Case {
        const char* what;
        int x, y, spacing, vertical;
    };
    const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    const Case cases[] = {
        {"right end", kMax - 20, 10, 0, 0},          {"bottom end", 10, kMax - 3, 0, 0},
        {"left and top ends", kMin, kMin, 0, 0},     {"spacing of the int limit", kMax - 20, 10, kMax, 0},
        {"vertical, bottom end", 10, kMax - 20, 0, 1}, {"vertical, right end", kMax - 3, 10, 0, 1},
        {"vertical, left and top ends", kMin, kMin, kMin, 1},
    };
    StartDrawing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFontSpacing(c.spacing, -2);
        ClearDrawTarget(nullptr);
        // Font -2 with the case's spacing; the last argument chooses the vertical layout.
        EXPECT_EQ(DrawTextWithFont(c.x, c.y, "WWW漢", -1, -2, 0, c.vertical), 0);
        Testing::WindowFrame frame = Present();
        // All 640 by 480 pixels must stay black: nothing is drawn at these positions.
        EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), 0u), 640 * 480);
    }
    // Even with nothing visible, the draws still caches the glyph of W.
    EXPECT_NE(FindCachedGlyph(FontRecord(-2), 'W'), nullptr) << "the glyphs were cached all the same";
}

TEST_F(Text, TonviasScreenShowsItsPromptAndThenItsStatusLines) {
    Tonvia::Program program;
    ASSERT_EQ(program.SetUp(), 0);
    // The first frame, with nothing dropped, shows only the prompt at 240, 240.
    program.RunFrame();
    Picture prompt;
    PaintText(prompt, 240, 240, "ここに画像をドロップ！", Look());
    ExpectFrameShows(Testing::ReadWindowFrame(), prompt);

    // Two by two pixels: a wave image of 44 + 4 x 11025 bytes.
    TestPictures::WriteFile("pic.bmp", TestPictures::BmpBytes(2, 2, TestPictures::ColourPattern(1)));
    ASSERT_TRUE(Testing::InjectDroppedFiles({(Folder() / "pic.bmp").string()}));
    // Loading may take several frames; up to 20 are run before the load is required.
    for (int frame = 0; frame < 20 && !program.Observe().loaded; ++frame) program.RunFrame();
    ASSERT_TRUE(program.Observe().loaded);
    // One more frame draws the status lines for the loaded picture.
    program.RunFrame();
    Picture status;
    PaintText(status, 0, 0, "Now Playing... pic.bmp.wav", Look());
    // 44 + 4 x 11025 = 44144, the size shown for the two by two picture.
    PaintText(status, 0, 20, "Data Size... 44144", Look());
    // The picture and the buttons lie below the status lines.
    ExpectFrameShows(Testing::ReadWindowFrame(), status, 40);
}


// The measured width is where the draw puts the next character: the text
// and a mark drawn at the measured width show the same pixels as the text
// with the mark drawn as one string.
class Measure : public LibraryTest {};

TEST_F(Measure, WidthIsWhereTheNextCharacterIsDrawn) {
    StartDrawing();
    int antialiased = CreateFontToHandle(nullptr, 20, -1, FontType::AntialiasedEdge, -1, 2, 0);
    int plain = CreateFontToHandle(nullptr, 13, -1, FontType::Plain, -1, -1, 0);
    ASSERT_NE(antialiased, -1);
    ASSERT_NE(plain, -1);
    struct Case {
        const char* text;
        int font, spacing;
    };
    const Case cases[] = {
        {"Width", Font::Default, 0}, {"漢字とカナ ｱ", Font::Default, 3}, {"i  l", plain, -2},
        {"Wq　y", antialiased, 0},   {"Wq　y", antialiased, 5},          {"ｶﾅ!", plain, 1},
    };
    // Every frame starts from a cleared target, so the two frames differ only by the draws inside.
    auto frameOf = [](auto draw) {
        ClearDrawTarget(nullptr);
        draw();
        return Present();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " font " << c.font << " spacing " << c.spacing);
        // Spacing is set on the case's font before measuring, so the width must include it.
        ASSERT_EQ(SetFontSpacing(c.spacing, c.font), 0);
        int width = MeasureTextWidth(c.text, c.font);
        ASSERT_GT(width, 0);
        std::string marked = std::string(c.text) + "M";
        Testing::WindowFrame whole = frameOf([&] { DrawTextWithFont(10, 10, marked.c_str(), Colour::White, c.font, 0, 0); });
        Testing::WindowFrame apart = frameOf([&] {
            DrawTextWithFont(10, 10, c.text, Colour::White, c.font, 0, 0);
            DrawTextWithFont(10 + width, 10, "M", Colour::White, c.font, 0, 0);
        });
        // Same pixels mean the measured width is exactly where the string draw puts the next
        // character, spacing included.
        EXPECT_TRUE(whole.pixels == apart.pixels);
    }
    // Handle -1 measures the same as Font::Default.
    EXPECT_EQ(MeasureTextWidth("Width", -1), MeasureTextWidth("Width", Font::Default));
    // An empty string measures 0 rather than failing.
    EXPECT_EQ(MeasureTextWidth("", plain), 0);
}

TEST_F(Measure, RefusalsNameTheCallAndTheValue) {
    // Measuring before the library has started is refused with -1.
    EXPECT_EQ(MeasureTextWidth("a", -1), -1) << "before StartLibrary";
    StartDrawing();
    EXPECT_EQ(MeasureTextWidth(nullptr, -1), -1);
    EXPECT_EQ(MeasureTextWidth("a", 12345), -1);
    std::string log = TakeLog();
    EXPECT_NE(log.find("MeasureTextWidth: text is null"), std::string::npos) << log;
    // Each refusal logs the call's name with the offending value, here the handle 12345.
    EXPECT_NE(log.find("MeasureTextWidth: 12345 is not a font handle"), std::string::npos) << log;
}

}  // namespace
