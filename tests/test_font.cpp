// Font handles and the glyph cache on IPAGothic: the default font, cell
// sizes and capacities, the ring of cache entries, creation failures, the
// rebuild after a lost device and the fatal end of rendering without a
// drawing context.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "Library/Main/VkGraphic.h"
#include "text_testing.h"

namespace {

using namespace Velkor;
using namespace TextTesting;

// Handle -2 names the current default font throughout these tests.
class Fonts : public LibraryTest {
protected:
    // The code point of the index-th two-byte character of CP932 text.
    static char32_t CharacterAt(const std::string& text, size_t index) {
        // The text must consist only of two-byte characters: index 1 reads bytes 2 and 3 and joins
        // them as high << 8 | low.
        char32_t character = 0;
        EXPECT_TRUE(Platform::Cp932CodeToUnicode(uint8_t(text[2 * index]) << 8 | uint8_t(text[2 * index + 1]),
                                                 &character));
        return character;
    }
    static bool IsCached(int font, const std::string& text, size_t index) {
        return FindCachedGlyph(FontRecord(font), CharacterAt(text, index)) != nullptr;
    }
    static void PumpAll() {
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    }
};

TEST_F(Fonts, StartUpMakesTheDefaultFontAndShutdownDeletesEveryFont) {
    ASSERT_EQ(StartLibrary(), 0);
    char face[kFontFaceNameSize] = "unset";
    int size = 0, thickness = 0, type = -1, characterSet = 0, edge = 0, italic = -1;
    // The defaults are an empty face, size 16, thickness 6, type 0, character set 1, edge 1, no
    // italic and spacing 0.
    ASSERT_EQ(QueryFontState(-2, face, &size, &thickness, &type, &characterSet, &edge, &italic), 0);
    EXPECT_STREQ(face, "");
    EXPECT_EQ(size, 16);
    EXPECT_EQ(thickness, 6);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(characterSet, 1);
    EXPECT_EQ(edge, 1);
    EXPECT_EQ(italic, 0);
    EXPECT_EQ(QueryFontSpacing(-2), 0);
    std::string log = TakeLog();
    size_t start = log.find("フォントの初期化を行います\n");
    ASSERT_NE(start, std::string::npos) << log;
    // The search starts at the start line, so the end line must come after it.
    EXPECT_NE(log.find("フォントの初期化は正常に終了しました\n", start), std::string::npos) << log;

    CreateFontToHandle(nullptr, 24, -1, 3, -1, 2, 0);
    EXPECT_GT(Testing::CountOpenFontObjects().fonts, 0);
    // Shutting down removes every font object and context, the extra font included.
    EndLibrary();
    EXPECT_EQ(Testing::CountOpenFontObjects().fonts, 0);
    EXPECT_EQ(Testing::CountOpenFontObjects().contexts, 0);
}

TEST_F(Fonts, CellSizesAndCapacitiesFollowTheFacesMetrics) {
    // IPAGothic at 600: 16 pixels high, widest advance 17; 24: 26; 128: 136;
    // 200: 213; 4 x 16 and 8 x 16 scale these.
    struct Case {
        const char* what;
        int size, type, edge;
        int cell, capacity, textureWidth, textureHeight, graphicWidth;
        int textureFlags, depth;
    };
    // Capacity is (textureWidth / cell) × (textureHeight / cell). For 512 × 512: cells of 24 give
    // 21 × 21 = 441, and cells of 32 give 16 × 16 = 256. A cell of 144 fits only 3 × 3 = 9, so the
    // width doubles to 1024 for 7 × 3 = 21. A cell of 224 fits 2 × 2 = 4, then 4 × 2 = 8 at width
    // 1024, then 4 × 4 = 16 at height 1024.
    const Case cases[] = {
        {"default font", 16, 0, -1, 24, 441, 512, 512, 512, 0x10000, 16},
        {"24 pixels", 24, 0, -1, 32, 256, 512, 512, 512, 0x10000, 16},
        {"edge", 16, 1, 1, 24, 441, 512, 512, 1024, 0x10000, 16},
        {"antialiased", 16, 2, -1, 24, 441, 512, 512, 512, 0x8000, 32},
        {"4 x 4", 16, 18, -1, 24, 441, 512, 512, 512, 0x8000, 32},
        {"8 x 8", 16, 34, -1, 24, 441, 512, 512, 512, 0x8000, 32},
        {"type without bitmaps", 16, 5, -1, 24, 441, 512, 512, 512, 0x10000, 16},
        {"cell of 144: width doubled", 128, 0, -1, 144, 21, 1024, 512, 1024, 0x10000, 16},
        {"cell of 224: width, then height", 200, 0, -1, 224, 16, 1024, 1024, 1024, 0x10000, 16},
    };
    ASSERT_EQ(StartLibrary(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int font = CreateFontToHandle(nullptr, c.size, -1, c.type, -1, c.edge, 0);
        ASSERT_NE(font, -1);
        const FONT_RECORD& record = FontRecord(font);
        EXPECT_EQ(record.cellSize, c.cell);
        EXPECT_EQ(record.capacity, c.capacity);
        EXPECT_EQ(record.textureWidth, c.textureWidth);
        EXPECT_EQ(record.textureHeight, c.textureHeight);
        // For example, 512 / 24 gives 21 rows.
        EXPECT_EQ(record.rows, c.textureHeight / c.cell);
        EXPECT_EQ(record.extraHeight, 0) << "the face has no leading";
        EXPECT_EQ(record.textureDepth, c.depth);
        int width = 0, height = 0;
        ASSERT_EQ(QueryGraphicSize(record.cacheGraphic, &width, &height), 0);
        EXPECT_EQ(width, c.graphicWidth);
        EXPECT_EQ(height, c.textureHeight);
        auto* graphic = FindValidRecord<GRAPHIC_RECORD>(record.cacheGraphic, kGraphicHandle);
        ASSERT_NE(graphic, nullptr);
        EXPECT_EQ(GraphicTextureFlags(*graphic), c.textureFlags);
        // An edge graphic exists exactly when the cache graphic is twice the texture width.
        EXPECT_EQ(record.edgeGraphic != -1, c.graphicWidth == 2 * c.textureWidth) << "the right half";
        if (record.edgeGraphic != -1) {
            ASSERT_EQ(QueryGraphicSize(record.edgeGraphic, &width, &height), 0);
            EXPECT_EQ(width, c.textureWidth);
        }
        DeleteFont(font);
    }
}

TEST_F(Fonts, FaceWithLeadingIsMadeTallerByIt) {
    bool installed = false;
    // The callback returns false once the family is found, which stops the enumeration.
    Platform::EnumerateFontFamilies(
        Platform::FontCharset::Default,
        [](const char* family, void* found) {
            *static_cast<bool*>(found) = std::string(family) == "DejaVu Sans";
            return !*static_cast<bool*>(found);
        },
        &installed);
    ASSERT_TRUE(installed) << "DejaVu Sans is not installed (scripts/install-deps installs it)";
    ASSERT_EQ(StartLibrary(), 0);
    // 2 of its 16 pixels are leading: asked for 16 / (1 - 2 / 16) = 18.
    int font = CreateFontToHandle("DejaVu Sans", 16, -1, 0, -1, -1, 0);
    ASSERT_NE(font, -1);
    // The extra height is taken from an 18-pixel font of the same face, measured against the 16
    // pixels asked for.
    PlatformFont taller({18, 600, false, Platform::FontCharset::Default, Platform::FontQuality::NonAntialiased,
                         Platform::FontPitch::Fixed, "DejaVu Sans"});
    EXPECT_EQ(FontRecord(font).extraHeight, taller.Metrics().height - 16);
    EXPECT_GT(FontRecord(font).extraHeight, 0);
    EXPECT_EQ(FontRecord(font).characterSetIndex, 0) << "no Shift-JIS face of that name";
}

TEST_F(Fonts, The442ndNewCharacterEvictsTheFirst) {
    ASSERT_EQ(StartLibrary(), 0);
    FONT_RECORD& font = FontRecord(-2);
    ASSERT_EQ(font.cellSize, 24);
    ASSERT_EQ(font.capacity, 441);
    std::string text = KanjiString(442);
    std::vector<char32_t> characters(text.size());
    int count = 0;
    // 441 × 2 bytes are exactly 441 characters, which fill every entry, so nextEntry wraps to 0.
    ASSERT_EQ(PrepareGlyphs(text.c_str(), 441 * 2, -2, characters.data(), &count), 441);
    EXPECT_EQ(count, 441);
    for (size_t i = 0; i < 441; ++i) ASSERT_TRUE(IsCached(-2, text, i)) << i;
    EXPECT_EQ(font.nextEntry, 0);

    // The 442nd character takes entry 0 and cell 0 from character 0, and nextEntry moves on to 1.
    ASSERT_EQ(PrepareGlyphs(text.c_str() + 441 * 2, -1, -2, characters.data(), &count), 1);
    EXPECT_FALSE(IsCached(-2, text, 0));
    EXPECT_TRUE(IsCached(-2, text, 1));
    EXPECT_TRUE(IsCached(-2, text, 441));
    EXPECT_EQ(font.entries[0].codeMapEntry, FindCodeMapEntry(font, CharacterAt(text, 441)));
    EXPECT_EQ(font.entries[0].cellIndex, 0);
    EXPECT_EQ(font.nextEntry, 1);
}

TEST_F(Fonts, MoreNewCharactersThanTheCacheHoldsAreRenderedOneByOneWhileDrawing) {
    StartDrawing();
    std::string text = KanjiString(450);
    std::vector<char32_t> characters(text.size());
    ASSERT_EQ(PrepareGlyphs(text.c_str(), -1, -2, characters.data(), nullptr), 450);
    // Outside drawing, one batch caches only as many characters as fit, and the remaining 9 are
    // left out.
    for (size_t i = 0; i < 450; ++i) ASSERT_EQ(IsCached(-2, text, i), i < 441) << "the batch keeps 441: " << i;

    ClearGlyphCache(-2);
    EXPECT_EQ(DrawTextLine(0, 0, text.c_str(), -1, 0), 0);
    for (size_t i = 0; i < 450; ++i)
        ASSERT_EQ(IsCached(-2, text, i), i >= 9) << "the last 9 took the first cells: " << i;
    EXPECT_EQ(TakeLog().find("テキストキャッシュの作成に失敗しました"), std::string::npos);
    // The first 9 were drawn before their cells were taken.
    Picture expected;
    PaintText(expected, 0, 0, KanjiString(40), Look());
    ExpectFrameShows(Present(), expected);
}

TEST_F(Fonts, MinusTwoReachesTheCurrentDefaultFont) {
    ASSERT_EQ(StartLibrary(), 0);
    int first = FontRecord(-2).handle;
    ASSERT_EQ(DeleteFont(first), 0);
    EXPECT_EQ(IsFontHandle(first), 0);
    // The default font is made again on demand under a new handle.
    EXPECT_EQ(IsFontHandle(-2), 1) << "made again";

    SetDefaultFontSpacing(3);
    EXPECT_EQ(QueryFontSpacing(-2), 3);
    int second = FontRecord(-2).handle;
    // Only the size changes. The old font goes, and the spacing of 3 carries over to the new one.
    ConfigureDefaultFont(nullptr, 24, -1, -1, -1, -1, -1);
    EXPECT_EQ(IsFontHandle(second), 0) << "the settings changed";
    EXPECT_EQ(QueryFontSize(-2), 24);
    EXPECT_EQ(QueryFontSpacing(-2), 3);
    int third = FontRecord(-2).handle;
    EXPECT_EQ(QueryFontSize(-2), 24);
    // Asking again with the same settings keeps the third font.
    EXPECT_EQ(FontRecord(-2).handle, third) << "settings that match keep the font";
}

TEST_F(Fonts, DefaultFontSettingsMadeBeforeStartUpHoldOverAScreenModeChange) {
    ConfigureDefaultFont(nullptr, 20, 3, 0, -1, 2, 1);
    SetDefaultFontSpacing(2);
    ASSERT_EQ(StartLibrary(), 0);
    // The first pass checks the settings at start-up. The screen-size change at its end is what
    // the second pass checks after.
    for (const char* when : {"at start-up", "after the mode change"}) {
        SCOPED_TRACE(when);
        int size = 0, thickness = 0, type = 0, edge = 0, italic = 0;
        ASSERT_EQ(QueryFontState(-2, nullptr, &size, &thickness, &type, nullptr, &edge, &italic), 0);
        EXPECT_EQ(size, 20);
        EXPECT_EQ(thickness, 3);
        EXPECT_EQ(type, 1) << "an edge above 1 gives the font an edge";
        EXPECT_EQ(edge, 2);
        EXPECT_EQ(italic, 1);
        EXPECT_EQ(QueryFontSpacing(-2), 2);
        ASSERT_EQ(SetScreenSize(800, 600), 0);
    }
}

TEST_F(Fonts, CreationFailuresAreLoggedAndLeaveNoFont) {
    struct Case {
        const char* what;
        void (*arrange)();
        const char* face;
        const char* line;  // null: the font is made
    };
    // With the default face, two refusals still end in a font and three end in failure, so the
    // default path makes exactly three attempts.
    const Case cases[] = {
        {"named face refused three times", [] { Testing::FailNextFontCreations(3); }, "IPAGothic",
         "指定のフォントの作成に失敗しました\n"},
        {"default face refused twice: any face", [] { Testing::FailNextFontCreations(2); }, nullptr, nullptr},
        {"no face at all", [] { Testing::FailNextFontCreations(3); }, nullptr, "フォントの作成に失敗しました\n"},
        {"no context for the metrics", [] { Testing::FailNextMemoryContexts(1); }, nullptr, "ＤＣの取得に失敗しました\n"},
    };
    ASSERT_EQ(StartLibrary(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fontsBefore = Testing::CountOpenFontObjects().fonts;
        TakeLog();
        c.arrange();
        int font = CreateFontToHandle(c.face, 20, -1, 0, -1, -1, 0);
        // The injected failures are reset each case, so leftovers cannot reach the next one.
        Testing::RestoreFontBehaviour();
        if (!c.line) {
            EXPECT_EQ(IsFontHandle(font), 1);
            DeleteFont(font);
            continue;
        }
        EXPECT_EQ(font, -1);
        EXPECT_NE(TakeLog().find(c.line), std::string::npos);
        // A failed creation leaves no font object behind.
        EXPECT_EQ(Testing::CountOpenFontObjects().fonts, fontsBefore);
    }
}

// On the device a font draws only through its cache texture: without one
// it is refused, and a cache lost and not made again fails the drawing
// instead of drawing nothing.
TEST_F(Fonts, FontWithoutItsCacheTextureIsRefused) {
    StartDrawing();
    int fonts = Testing::CountOpenFontObjects().fonts;
    // One failed texture creation refuses the new font, and the font count stays the same.
    Testing::FailGpuStep(Testing::GpuStep::CreateTexture, 1);
    TakeLog();
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, -1, 0, -1, -1, 0), -1);
    EXPECT_NE(TakeLog().find("テクスチャ文字キャッシュの作成に失敗しました\n"), std::string::npos);
    EXPECT_EQ(Testing::CountOpenFontObjects().fonts, fonts);

    int font = CreateFontToHandle(nullptr, 16, -1, 0, -1, -1, 0);
    ASSERT_NE(font, -1);
    // The cache graphic is deleted behind the font's back, and every later texture creation fails.
    ASSERT_EQ(DeleteHandle(FontRecord(font).cacheGraphic), 0);
    Testing::FailGpuStep(Testing::GpuStep::CreateTexture, -1);
    EXPECT_EQ(DrawTextWithFont(10, 10, "A", -1, font, 0, 0), -1);
    EXPECT_NE(TakeLog().find("テクスチャ文字キャッシュの作成に失敗しました\n"), std::string::npos);
    Testing::RestoreGpuDefaults();
    ClearDrawTarget(nullptr);
    // Once textures can be created again, the cache is made anew and the text draws.
    EXPECT_EQ(DrawTextWithFont(10, 10, "A", -1, font, 0, 0), 0);
    Picture expected;
    PaintText(expected, 10, 10, "A", Look());
    ExpectFrameShows(Present(), expected);
}

// Edge sizes that make cells no cache can hold (a cell of 65536 used to
// divide by zero, and the sizes wrapped in 32 bits): refused with the
// cache's line, with a device and without.
TEST_F(Fonts, CellsNoCacheCanHoldAreRefused) {
    struct Case {
        int edgeSize;
        bool hardware;
        const char* line;
    };
    const char* texture = "テクスチャ文字キャッシュの作成に失敗しました\n";
    const char* memory = "フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle";
    // Each edge size is tried both on the device and in memory, and each way names its own failure
    // line.
    const Case cases[] = {{32756, true, texture},   {30000, true, texture},   {1100000000, true, texture},
                          {32756, false, memory},   {30000, false, memory},   {1100000000, false, memory}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.edgeSize << (c.hardware ? " on the device" : " in memory"));
        // An argument of 1 turns hardware drawing off for the in-memory cases.
        SetHardwareDrawingDisabled(c.hardware ? 0 : 1);
        ASSERT_EQ(StartLibrary(), 0);
        int fonts = Testing::CountOpenFontObjects().fonts;
        TakeLog();
        EXPECT_EQ(CreateFontToHandle(nullptr, 16, -1, 1, -1, c.edgeSize, 0, -1), -1);
        EXPECT_NE(TakeLog().find(c.line), std::string::npos);
        EXPECT_EQ(Testing::CountOpenFontObjects().fonts, fonts);
        // The library ends each case, so the next start picks up the new drawing mode.
        EndLibrary();
    }
}

TEST_F(Fonts, EveryOperationRefusesAStaleHandle) {
    ASSERT_EQ(StartLibrary(), 0);
    int font = CreateFontToHandle(nullptr, 16, -1, 0, -1, -1, 0);
    int deleted = -1;
    // Watching sets the flag to 0 at once and to 1 when the font is deleted.
    WatchFontDeletion(font, &deleted);
    ASSERT_EQ(deleted, 0);
    ASSERT_EQ(DeleteFont(font), 0);
    EXPECT_EQ(deleted, 1);
    int value = 0;
    char32_t characters[1];
    // Every call refuses the deleted handle: -1 from each, and null from RenderGlyphs.
    EXPECT_EQ(IsFontHandle(font), 0);
    EXPECT_EQ(DeleteFont(font), -1);
    EXPECT_EQ(SetFontSpacing(1, font), -1);
    EXPECT_EQ(QueryFontSpacing(font), -1);
    EXPECT_EQ(QueryFontSize(font), -1);
    EXPECT_EQ(QueryFontState(font, nullptr, &value, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(WatchFontDeletion(font, &value), -1);
    EXPECT_EQ(ClearGlyphCache(font), -1);
    EXPECT_EQ(RestoreGlyphCache(font), -1);
    EXPECT_EQ(PrepareGlyphs("A", -1, font, characters, &value), -1);
    EXPECT_EQ(RenderGlyphs(font, 1, U"A"), nullptr);
}

TEST_F(Fonts, LostDeviceRemakesEveryFontUnderItsOwnHandle) {
    StartDrawing();
    int font = CreateFontToHandle(nullptr, 24, -1, 1, -1, -1, 0);
    int deleted = -1;
    WatchFontDeletion(font, &deleted);
    SetFontSpacing(5, font);
    int defaultFont = FontRecord(-2).handle;
    DrawTextWithFont(10, 10, "Ag", -1, font, 0xFF0000, 0);
    DrawTextLine(10, 50, "漢字", -1, 0);
    Testing::WindowFrame before = Present();

    // Losing the devices and then deactivating and reactivating the window brings the device back
    // once the messages are pumped.
    Testing::LoseGpuDevices();
    Testing::InjectActivation(false);
    Testing::InjectActivation(true);
    PumpAll();
    ASSERT_EQ(QueryGraphicsDevice()->TestCooperativeLevel(), Platform::kGpuOk);
    EXPECT_EQ(IsFontHandle(font), 1);
    EXPECT_EQ(deleted, 0) << "the font lives on under its handle";
    EXPECT_EQ(QueryFontSpacing(font), 5);
    EXPECT_EQ(FontRecord(-2).handle, defaultFont);
    EXPECT_EQ(FindCachedGlyph(FontRecord(font), 'A'), nullptr) << "the cache starts empty";

    ClearDrawTarget(nullptr);
    DrawTextWithFont(10, 10, "Ag", -1, font, 0xFF0000, 0);
    DrawTextLine(10, 50, "漢字", -1, 0);
    Testing::WindowFrame after = Present();
    EXPECT_TRUE(before.pixels == after.pixels);
    // At least one white pixel must be present, so the equality above cannot pass on two frames
    // that lack any such pixel.
    EXPECT_NE(std::count(after.pixels.begin(), after.pixels.end(), 0xFFFFFFu), 0);
}

TEST_F(Fonts, RenderingWithoutADrawingContextEndsTheProgram) {
    // The threadsafe style re-runs the test binary for the child, which starts this test from the
    // beginning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start: it logs into the folder
    // of the parent, which set the variable first.
    setenv("VELKOR_FATAL_FOLDER", Folder().c_str(), 0);
    // The child works in the parent's folder and makes the next memory context fail. Drawing then
    // has to end the process with exit code 255.
    EXPECT_EXIT(
        {
            std::filesystem::current_path(getenv("VELKOR_FATAL_FOLDER"));
            std::filesystem::remove_all(Folder());  // the child's own, never torn down
            StartLibrary();
            SelectDrawTarget(-2);
            Testing::FailNextMemoryContexts(1);
            DrawTextLine(0, 0, "A", -1, 0);
        },
        testing::ExitedWithCode(255), "");
    // Unsetting the variable keeps the folder from reaching later tests.
    unsetenv("VELKOR_FATAL_FOLDER");
    // The child wrote its log here, in the parent's folder.
    std::ifstream file(Folder() / "Log.txt");
    std::stringstream log;
    log << file.rdbuf();
    EXPECT_NE(log.str().find("テキストキャッシュサーフェスのＤＣの取得に失敗しました"), std::string::npos);
}

}  // namespace
