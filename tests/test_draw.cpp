// Drawing read back from the presented frame: where DrawGraphic,
// DrawGraphicRotated, DrawGraphicRect and the stretched, quad and
// transformed draws put each texel (of graphics split into several
// textures too), the clip, the tint, transparency and alpha, one device
// draw for many graphics, and the draw target's clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/VkDraw.h"
#include "Library/Main/VkGraphics.h"
#include "Library/Main/Windows/VkWindow.h"
#include "PictureFiles.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
using namespace TestPictures;
namespace Testing = Platform::Testing;

// The clear colour the tests expect wherever nothing is drawn. No Texel value can equal it,
// because every Texel value has blue 77.
constexpr uint32_t kBackground = 0x000000;

// Texel (i, j) of a test picture has red 1 + i, green 1 + j: a pixel of the
// frame tells which texel it shows.
Rgba TexelColour(int x, int y) { return {uint8_t(1 + x), uint8_t(1 + y), 77, 255}; }
// Packs the same colour as TexelColour into the 0xRRGGBB form that frame.At returns. For example,
// texel (3, 5) gives 4 << 16 | 6 << 8 | 77, which is 0x04064D. The top byte is always zero.
uint32_t Texel(int x, int y) { return uint32_t(1 + x) << 16 | uint32_t(1 + y) << 8 | 77; }

// Each test runs between StartLibrary and EndLibrary with target -2 selected. A test that restarts
// the library with other settings must select that target again itself, as the CPU back-end and
// device-caps tests do.
class Drawing : public testing::Test {
protected:
    void SetUp() override {
        // While a test runs, log output goes to no file. TearDown turns the log file back on only
        // after the library has ended.
        SetLogFileEnabled(0);
        ASSERT_EQ(StartLibrary(), 0);
        // An ASSERT failing in SetUp stops the test before its body runs, so no test draws on a
        // library that failed to start or a target that was not selected.
        ASSERT_EQ(SelectDrawTarget(-2), 0);
    }
    void TearDown() override {
        EndLibrary();
        SetLogFileEnabled(1);
    }

    // Writes a BMP of the pattern under a fresh name (picture0.bmp, picture1.bmp, ...) and loads
    // it, returning the handle or -1. The counter is static and shared by every test, so no load
    // reads a file written earlier.
    static int Load(int width, int height, const Pattern& pattern = TexelColour) {
        static int count = 0;
        std::string name = "picture" + std::to_string(count++) + ".bmp";
        WriteFile(name, BmpBytes(width, height, pattern));
        return LoadGraphicFile(name.c_str(), 0);
    }
    // A graphic in textures of at most 64 x 64: a side over 64 is split.
    static int LoadSplit(int width, int height, const Pattern& pattern = TexelColour) {
        // The limit of 64 is set only around this one load and reset to 0 right after it. Graphics
        // from every other call are therefore loaded under the 0 setting.
        SetMaxTextureSize(64);
        int graphic = Load(width, height, pattern);
        SetMaxTextureSize(0);
        return graphic;
    }
    static Testing::WindowFrame Present() {
        // The frame is read only after PresentFrame, so it holds every draw made since the last
        // clear, including draws still waiting in the batch.
        PresentFrame();
        return Testing::ReadWindowFrame();
    }
    // Pixels of the rectangle show texel (x - left, y - top) of the picture
    // (mapped through `texel`), and the row and column around it show the
    // background.
    static void ExpectPictureAt(const Testing::WindowFrame& frame, int left, int top, int width, int height,
                                const std::function<uint32_t(int, int)>& texel) {
        // The loops run one pixel past each side, so a picture shifted or grown by one pixel fails
        // on the border. For example, left 10 with width 32 checks x from 9 to 42. ASSERT_EQ stops
        // at the first wrong pixel rather than reporting every one.
        for (int y = top - 1; y <= top + height; ++y)
            for (int x = left - 1; x <= left + width; ++x) {
                bool inside = x >= left && x < left + width && y >= top && y < top + height;
                uint32_t expected = inside ? texel(x - left, y - top) : kBackground;
                ASSERT_EQ(frame.At(x, y), expected) << "at (" << x << ", " << y << ")";
            }
    }

    // Pumps repeatedly until CountQueuedMessages reports nothing left, rather than pumping once.
    static void PumpAll() {
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    }
    // The device is lost while the window is away; it is made again when
    // the window is active again.
    static void LoseTheDeviceAndComeBack() {
        // The device is lost first, then the window goes inactive and active again. Only PumpAll
        // delivers those activation messages, so nothing is rebuilt until that last step.
        Testing::LoseGpuDevices();
        Testing::InjectActivation(false);
        Testing::InjectActivation(true);
        PumpAll();
    }

    // As a fixture member it is built before SetUp starts the library and destroyed only after
    // TearDown has ended it.
    HeadlessGraphics platform_{"draw"};
};

TEST_F(Drawing, GraphicCoversItsSizeFromItsCorner) {
    // The unequal sides, 32 x 16, catch width and height being swapped.
    int graphic = Load(32, 16);
    ASSERT_NE(graphic, -1);
    // nullptr clears the whole target; ClearingARectangleLeavesTheRest passes a rectangle instead.
    ClearDrawTarget(nullptr);
    // Returns 0 on success. Texel (0, 0) lands on (10, 20), and the picture covers x 10 to 41 and
    // y 20 to 35.
    EXPECT_EQ(DrawGraphic(10, 20, graphic, 0), 0);
    ExpectPictureAt(Present(), 10, 20, 32, 16, Texel);
}

TEST_F(Drawing, RotatedAtScaleOneLiesOnWholePixels) {
    struct Case {
        int width, height;
        int left, top;  // where texel (0, 0) lands
    };
    // Even sides put their middle pair on the centre, odd ones their middle pixel.
    for (const Case& c : {Case{100, 60, 270, 210}, Case{101, 61, 270, 210}, Case{101, 60, 270, 211}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        int graphic = Load(c.width, c.height);
        ClearDrawTarget(nullptr);
        // Scale 1.0 and angle 0.0, with the transparent flag set and no turn: each texel must
        // cover exactly one pixel.
        EXPECT_EQ(DrawGraphicRotated(320, 240, 1.0, 0.0, graphic, 1, 0), 0);
        ExpectPictureAt(Present(), c.left, c.top, c.width, c.height, Texel);
        // Deleting the graphic after each case means every iteration loads its own picture and
        // none are left behind.
        DeleteGraphic(graphic);
    }
}

TEST_F(Drawing, RotatedAtScaleTwoMakesEachTexelABlock) {
    int graphic = Load(100, 60);
    ClearDrawTarget(nullptr);
    DrawGraphicRotated(320, 240, 2.0, 0.0, graphic, 1, 0);
    // The 200 x 120 result centred on (320, 240) starts at x 320 - 100 = 220 and y 240 - 60 = 180.
    // For example, pixel (5, 3) of the block shows texel (2, 1).
    ExpectPictureAt(Present(), 220, 180, 200, 120, [](int x, int y) { return Texel(x / 2, y / 2); });
}

TEST_F(Drawing, TurnedGraphicShowsItsRightColumnOnTheLeft) {
    int graphic = Load(100, 60);
    ClearDrawTarget(nullptr);
    // A last argument of 1 mirrors the picture left to right: pixel column 270 shows texel column
    // 99, and column 369 shows texel column 0.
    DrawGraphicRotated(320, 240, 1.0, 0.0, graphic, 1, 1);
    ExpectPictureAt(Present(), 270, 210, 100, 60, [](int x, int y) { return Texel(99 - x, y); });
}

TEST_F(Drawing, QuarterTurnShowsEveryTexelOnce) {
    struct Case {
        int width, height;
        int left, top;  // of the turned picture
    };
    // One side odd (drawn piece by piece) and both odd (one piece at once).
    for (const Case& c : {Case{5, 4, 318, 238}, Case{5, 3, 319, 238}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        int graphic = Load(c.width, c.height);
        ClearDrawTarget(nullptr);
        // The angle is pi / 2, in radians.
        DrawGraphicRotated(320, 240, 1.0, 1.5707963267948966, graphic, 1, 0);
        // Turned clockwise: the top row runs down the right column.
        int lastRow = c.height - 1;
        ExpectPictureAt(Present(), c.left, c.top, c.height, c.width,
                        [lastRow](int x, int y) { return Texel(y, lastRow - x); });
        DeleteGraphic(graphic);
    }
}

TEST_F(Drawing, ScaleZeroDrawsNothing) {
    int graphic = Load(8, 8);
    ClearDrawTarget(nullptr);
    // Scale 0 is refused with -1, and the presented centre pixel confirms nothing was drawn.
    EXPECT_EQ(DrawGraphicRotated(320, 240, 0.0, 0.0, graphic, 1, 0), -1);
    Testing::WindowFrame frame = Present();
    EXPECT_EQ(frame.At(320, 240), kBackground);
    // graphic + 1 is used as a handle naming no graphic, since graphic is the only one this test
    // loads.
    EXPECT_EQ(DrawGraphic(0, 0, graphic + 1, 0), -1) << "a stale handle";
}

TEST_F(Drawing, GraphicHalfOutsideTheDrawAreaIsCroppedWithItsTexels) {
    int graphic = Load(32, 16);
    ClearDrawTarget(nullptr);
    // The clip's right edge 316 and bottom edge 110 are exclusive. Of the 32 x 16 picture at (300,
    // 100), only columns 300 to 315 and rows 100 to 109 remain: 16 x 10.
    SetDrawClipRect(0, 0, 316, 110);
    DrawGraphic(300, 100, graphic, 0);
    // The clip is widened again before presenting. The draw was clipped when it was made, so the
    // wider clip uncovers nothing.
    SetDrawClipRect(0, 0, 640, 480);
    // Cropping keeps texel (0, 0) at (300, 100) rather than squeezing the picture into the clip.
    // ExpectPictureAt also requires background on column 316 and row 110.
    ExpectPictureAt(Present(), 300, 100, 16, 10, Texel);
}

TEST_F(Drawing, RectangleOfAGraphicLandsAtItsPlaceWithoutAFlush) {
    int graphic = Load(64, 16);
    ClearDrawTarget(nullptr);
    // The area is read before and after the draw to show that the rectangle draw leaves its left,
    // right and bottom unchanged.
    DRAW_AREA before = QueryDrawSettings().area;
    Testing::ResetGpuCallCounts();
    // Draws the 8 x 16 part of the 64 x 16 picture that starts at texel column 16, placing it at
    // (100, 50). Zero draw-primitive calls afterwards show the draw only joined the batch.
    EXPECT_EQ(DrawGraphicRect(100, 50, 16, 0, 8, 16, graphic, 0, 0), 0);
    EXPECT_EQ(Testing::ReadGpuCallCounts().drawPrimitiveCalls, 0u) << "still in the batch";
    DRAW_AREA after = QueryDrawSettings().area;
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    // A last argument of 1 mirrors the part: pixel 200 shows texel column 23 and pixel 207 shows
    // column 16, that is, 23 - x for x = 0 to 7.
    EXPECT_EQ(DrawGraphicRect(200, 50, 16, 0, 8, 16, graphic, 0, 1), 0);
    // Both a part of width 0 and a handle naming no graphic are refused with -1.
    EXPECT_EQ(DrawGraphicRect(0, 0, 0, 0, 0, 16, graphic, 0, 0), -1);
    EXPECT_EQ(DrawGraphicRect(0, 0, 0, 0, 8, 16, graphic + 1, 0, 1), -1);
    Testing::WindowFrame frame = Present();
    ExpectPictureAt(frame, 100, 50, 8, 16, [](int x, int y) { return Texel(16 + x, y); });
    ExpectPictureAt(frame, 200, 50, 8, 16, [](int x, int y) { return Texel(23 - x, y); });
}

TEST_F(Drawing, TintMultipliesEachChannel) {
    // The picture is all white, so the presented colour is exactly the tint.
    int white = Load(4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; });
    ClearDrawTarget(nullptr);
    // White times 128 / 255 gives 128 (0x80) in each channel.
    SetDrawTint(128, 128, 128);
    DrawGraphic(0, 0, white, 0);
    // Out-of-range tints are expected to clamp: 300 shows as 255 and -5 as 0, giving 0xFF00FF.
    SetDrawTint(300, -5, 255);
    DrawGraphic(10, 0, white, 0);
    // A full 255 tint leaves white unchanged at x 20.
    SetDrawTint(255, 255, 255);
    DrawGraphic(20, 0, white, 0);
    Testing::WindowFrame frame = Present();
    EXPECT_EQ(frame.At(1, 1), 0x808080u);
    EXPECT_EQ(frame.At(11, 1), 0xFF00FFu);
    EXPECT_EQ(frame.At(21, 1), 0xFFFFFFu);
}

TEST_F(Drawing, BlackIsLeftOutOnlyWhenDrawnTransparent) {
    // Even columns are black; odd columns are red 200, green 10, blue 10.
    auto checker = [](int x, int) { return x % 2 ? Rgba{200, 10, 10, 255} : Rgba{0, 0, 0, 255}; };
    int graphic = Load(4, 2, checker);
    // A blue background tells black left out apart from black drawn, which the default black
    // background could not.
    SetBackgroundColour(0, 0, 255);
    ClearDrawTarget(nullptr);
    // With the transparent flag, black texels are skipped, so pixel (0, 0) keeps the blue clear
    // colour. The draw at row 10 has no flag and paints them.
    DrawGraphic(0, 0, graphic, 1);
    DrawGraphic(0, 10, graphic, 0);
    Testing::WindowFrame frame = Present();
    EXPECT_EQ(frame.At(0, 0), 0x0000FFu) << "black of a transparent draw";
    EXPECT_EQ(frame.At(1, 0), 0xC80A0Au);
    EXPECT_EQ(frame.At(0, 10), 0x000000u) << "black drawn";
}

TEST_F(Drawing, AlphaOfAPictureBlendsOverTheScreen) {
    // A PNG with alpha 128 on every white pixel.
    WriteFile("half.png", PngBytes(4, 4, [](int, int) { return Rgba{255, 255, 255, 128}; }));
    int graphic = LoadGraphicFile("half.png", 0);
    ASSERT_NE(graphic, -1);
    SetBackgroundColour(0, 0, 0);
    ClearDrawTarget(nullptr);
    // Over black, 255 * 128 / 255 + 0 gives 128 (0x80) per channel, drawn with the transparent
    // flag set.
    DrawGraphic(0, 0, graphic, 1);
    EXPECT_EQ(Present().At(2, 2), 0x808080u);
}

TEST_F(Drawing, ManyDrawsOfOneTextureAreOneDeviceDraw) {
    int graphic = Load(8, 8);
    ClearDrawTarget(nullptr);
    Testing::ResetGpuCallCounts();
    // i stays below 200, so the draws sit at (i, i / 2), all using the same texture and states,
    // and the batch should send them together when PresentFrame flushes it.
    for (int i = 0; i < 200; ++i) DrawGraphic(i % 600, i / 2, graphic, 1);
    PresentFrame();
    Testing::GpuCallCounts counts = Testing::ReadGpuCallCounts();
    EXPECT_EQ(counts.drawPrimitiveCalls, 1u);
    // Two triangles for each of the 200 draws give the 400 primitives.
    EXPECT_EQ(counts.primitives, 400u);
}

// The CPU device compiles a pipeline for states it has not drawn with, and
// keeps it: unchanged states translate and compile nothing, states seen
// before find their pipeline again.
TEST_F(Drawing, OnlyChangedStatesAreCompiledAgain) {
    // Ends the library the fixture started so it can start again on the CPU back end, then selects
    // the fixture's target again.
    EndLibrary();
    Testing::UseGpuBackEnd(Platform::GpuBackEnd::Cpu);
    ASSERT_EQ(StartLibrary(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    int graphic = Load(8, 8);
    ClearDrawTarget(nullptr);
    // The first draw and present compile the opaque pipeline, so every step below starts with that
    // pipeline already kept.
    DrawGraphic(0, 0, graphic, 0);
    PresentFrame();
    struct Step {
        const char* what;
        int transparent;
        uint64_t translations, compilations;
    };
    // Each step gives the state translations and pipeline compilations expected for one draw and
    // present. The last step translates the changed states back, but finds the pipeline compiled
    // for the first draw.
    const Step steps[] = {
        {"the same states again", 0, 0, 0},
        {"transparent: alpha test on", 1, 1, 1},
        {"transparent again", 1, 0, 0},
        {"opaque as at first", 0, 1, 0},
    };
    for (const Step& step : steps) {
        Testing::ResetGpuCallCounts();
        // Counts are reset before each step, so each step's numbers cover only its own frame.
        DrawGraphic(10, 10, graphic, step.transparent);
        PresentFrame();
        const Testing::GpuCallCounts counts = Testing::ReadGpuCallCounts();
        EXPECT_EQ(counts.drawPrimitiveCalls, 1u) << step.what;
        EXPECT_EQ(counts.stateTranslations, step.translations) << step.what;
        EXPECT_EQ(counts.pipelineCompilations, step.compilations) << step.what;
    }
    // Restores the Automatic back end before the fixture's TearDown ends the library.
    Testing::UseGpuBackEnd(Platform::GpuBackEnd::Automatic);
}

TEST_F(Drawing, ClearingARectangleLeavesTheRest) {
    // Every texel is dark grey 9, 9, 9, so any pixel the clear missed reads 0x090909.
    int graphic = Load(16, 16, [](int, int) { return Rgba{9, 9, 9, 255}; });
    // Drawn with no clear first, onto the target as SetUp left it.
    DrawGraphic(0, 0, graphic, 0);
    SetBackgroundColour(0, 200, 0);
    // The expectations treat this as left 4, top 4, right 8, bottom 8, with the far edges
    // exclusive: (7, 7) is cleared, while (8, 8) and (3, 3) keep the grey.
    DRAW_RECT part{4, 4, 8, 8};
    // The partial clear uses the background colour set just before it, green 200 (0x00C800).
    EXPECT_EQ(ClearDrawTarget(&part), 0);
    Testing::WindowFrame frame = Present();
    EXPECT_EQ(frame.At(3, 3), 0x090909u);
    EXPECT_EQ(frame.At(4, 4), 0x00C800u);
    EXPECT_EQ(frame.At(7, 7), 0x00C800u);
    EXPECT_EQ(frame.At(8, 8), 0x090909u);
}

TEST_F(Drawing, BackBufferKeepsItsPictureAfterPresenting) {
    int graphic = Load(4, 4);
    ClearDrawTarget(nullptr);
    DrawGraphic(0, 0, graphic, 0);
    Present();
    // framesShown is read after the present, so only a later showing can raise it.
    uint64_t shown = Testing::ReadWindowFrame().framesShown;
    // A Paint message with nothing drawn since the present must show the back buffer again, with
    // the same picture.
    Testing::InjectMessage(Platform::MessageKind::Paint, 0, 0);
    while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    Testing::WindowFrame frame = Testing::ReadWindowFrame();
    EXPECT_GT(frame.framesShown, shown) << "a repaint shows the frame again";
    EXPECT_EQ(frame.At(1, 1), Texel(1, 1));
}

TEST_F(Drawing, GraphicsAreNoDrawTargets) {
    int graphic = Load(4, 4);
    // A graphic handle and a number that names no handle are both refused with -1, while target -4
    // is accepted.
    EXPECT_EQ(SelectDrawTarget(graphic), -1);
    EXPECT_EQ(SelectDrawTarget(12345), -1);
    EXPECT_EQ(SelectDrawTarget(-4), 0);
    int width = 0, height = 0;
    // QueryGraphicSize accepts target -4 as a handle and reports the 640-pixel width of the window
    // frame.
    QueryGraphicSize(-4, &width, &height);
    EXPECT_EQ(width, 640);
}

TEST_F(Drawing, FrontBufferIsShownEvery32Milliseconds) {
    int graphic = Load(4, 4);
    // Draws go to target -4 and reach the window without PresentFrame, but only when pumping finds
    // that 32 milliseconds have passed.
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    DrawGraphic(0, 0, graphic, 0);
    uint64_t shown = Testing::ReadWindowFrame().framesShown;
    // At 31 ms the count must not have moved. One more millisecond makes 32 and exactly one
    // showing.
    Testing::AdvanceClock(31);
    PumpWindowMessages();
    EXPECT_EQ(Testing::ReadWindowFrame().framesShown, shown);
    Testing::AdvanceClock(1);
    PumpWindowMessages();
    Testing::WindowFrame frame = Testing::ReadWindowFrame();
    EXPECT_EQ(frame.framesShown, shown + 1);
    EXPECT_EQ(frame.At(1, 1), Texel(1, 1)) << "what was drawn to the front buffer shows";
    // A further 32 ms gives one more showing, so the period counts from the previous showing.
    Testing::AdvanceClock(32);
    PumpWindowMessages();
    EXPECT_EQ(Testing::ReadWindowFrame().framesShown, shown + 2);
}

TEST_F(Drawing, SwitchingOffAnAbsentBlendGraphicTouchesNothing) {
    int graphic = Load(8, 8);
    // A draw is left waiting in the batch, so a flush would show up as a draw-primitive call.
    DrawGraphic(0, 0, graphic, 0);
    Testing::ResetGpuCallCounts();
    // Switching off when no blend graphic was ever set must return 0 and write no render, stage or
    // texture state.
    EXPECT_EQ(SetBlendGraphic(-1, 0, 0, 0), 0);
    Testing::GpuCallCounts counts = Testing::ReadGpuCallCounts();
    EXPECT_EQ(counts.drawPrimitiveCalls, 0u) << "no flush";
    EXPECT_EQ(counts.renderStateWrites + counts.stageStateWrites + counts.textureWrites, 0u);
}

TEST_F(Drawing, BlendGraphicMultipliesWhatIsDrawn) {
    // Orange (200, 100, 50) under a grey-128 blend graphic gives 200 * 128 / 255 ≈ 100 (0x64), 100
    // * 128 / 255 ≈ 50 (0x32) and 50 * 128 / 255 ≈ 25 (0x19): the 0x643219 read at (3, 3).
    int picture = Load(8, 8, [](int, int) { return Rgba{200, 100, 50, 255}; });
    int half = Load(8, 8, [](int, int) { return Rgba{128, 128, 128, 255}; });
    int small = Load(4, 4);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(SetBlendGraphic(half, 0, 0, 0), 0);
    DrawGraphic(0, 0, picture, 0);
    SetBlendGraphic(small, 0, 0, 0);
    // The 4 x 4 blend graphic cannot cover the 8 x 8 picture, so the draw is refused and x 20
    // stays background.
    EXPECT_EQ(DrawGraphic(20, 0, picture, 0), -1) << "a blend graphic smaller than the graphic";
    SetBlendGraphic(-1, 0, 0, 0);
    // With the blend graphic switched off, the picture at x 10 shows its own colour, 0xC86432.
    DrawGraphic(10, 0, picture, 0);
    Testing::WindowFrame frame = Present();
    EXPECT_EQ(frame.At(3, 3), 0x643219u);
    EXPECT_EQ(frame.At(13, 3), 0xC86432u);
}

// ---- Stretched, quad and transformed draws ---------------------------------------------------

// The texel a point-sampled stretch of `size` texels over the pixels from
// `from` to `to` (exclusive; mirrored when to < from) shows at pixel p, or
// -1 outside. Pixel j of the stretch has its centre at (2j + 1) / 2 pixels,
// (2j + 1) * size / (2 * pixels) texels.
int StretchedTexel(int p, int from, int to, int size) {
    // first is the lower edge and pixels the width, whatever the direction: from 10 to 50 and from
    // 50 to 10 both cover pixels 10 to 49.
    int first = std::min(from, to), pixels = std::abs(to - from);
    if (p < first || p >= first + pixels) return -1;
    // A mirrored stretch counts j from the far end: going from 50 to 10, pixel 10 has j = 39 and
    // shows the last texel.
    int j = to > from ? p - first : first + pixels - 1 - p;
    // Computed in 64 bits so (2j + 1) * size cannot overflow. For example, from 10 to 50 with size
    // 20, pixel 13 has j = 3, twice = 7 * 20 = 140, and 140 / 80 is texel 1.
    int64_t twice = (2 * int64_t(j) + 1) * size;
    // A remainder of zero puts the pixel centre exactly on a texel edge, where either neighbour
    // would be correct. The case is flagged as unusable rather than checked.
    EXPECT_NE(twice % (2 * pixels), 0) << "pixel " << p << " has its centre on a texel's edge: take another size";
    return int(twice / (2 * pixels));
}

TEST_F(Drawing, StretchedShowsTheTexelUnderEachPixelCentre) {
    struct Case {
        const char* name;
        int width, height;
        bool split;
        int left, top, right, bottom;
    };
    // Sizes whose pixel centres never fall on a texel's edge.
    const Case cases[] = {
        {"twice the size", 20, 10, false, 10, 20, 50, 40},
        {"enlarged by 8 / 5 and 4 / 3", 10, 6, false, 100, 50, 116, 58},
        {"reduced", 30, 12, false, 200, 10, 214, 18},
        {"mirrored", 20, 10, false, 50, 20, 10, 40},
        {"upside down", 20, 10, false, 10, 40, 50, 20},
        {"mirrored and upside down", 10, 6, false, 116, 58, 100, 50},
        {"split, twice the size", 100, 70, true, 5, 5, 205, 145},
        {"split, reduced and mirrored", 100, 70, true, 300, 300, 240, 342},
        {"split, the seam between pixels", 100, 70, true, 260, 10, 460, 100},
    };
    // In the seam case, 100 texels span 200 pixels from 260, so the edge between the 64-texel
    // pieces falls on pixel edge 260 + 128 = 388, not on a centre. For 10 texels over 16 pixels,
    // (2j + 1) * 10 has a single factor 2 and is never a multiple of 32.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Split cases load under the 64 x 64 limit, so the 100 x 70 picture is drawn from several
        // textures that must line up.
        int graphic = c.split ? LoadSplit(c.width, c.height) : Load(c.width, c.height);
        ClearDrawTarget(nullptr);
        // The arguments are two opposite corners; right < left or bottom < top mirrors that axis.
        EXPECT_EQ(DrawGraphicStretched(c.left, c.top, c.right, c.bottom, graphic, 0), 0);
        Testing::WindowFrame frame = Present();
        // As in ExpectPictureAt, one pixel past each edge is checked. StretchedTexel returns -1
        // there, so those pixels must be background.
        for (int y = std::min(c.top, c.bottom) - 1; y <= std::max(c.top, c.bottom); ++y)
            for (int x = std::min(c.left, c.right) - 1; x <= std::max(c.left, c.right); ++x) {
                int i = StretchedTexel(x, c.left, c.right, c.width), j = StretchedTexel(y, c.top, c.bottom, c.height);
                ASSERT_EQ(frame.At(x, y), i < 0 || j < 0 ? kBackground : Texel(i, j)) << "at (" << x << ", " << y << ")";
            }
        DeleteGraphic(graphic);
    }
}

// The arguments of DrawGraphicTransformed, in its order, so a case fits in one brace list. The
// graphic point (pivotX, pivotY) lands on (x, y); the graphic is scaled, flipped and turned by
// angle radians about it.
struct TRANSFORM {
    double x, y, pivotX, pivotY, scaleX, scaleY, angle;
    int flipX, flipY;
};

// Passes on DrawGraphicTransformed's result, 0 or -1.
int DrawTransformed(const TRANSFORM& t, int graphic, int transparent) {
    return DrawGraphicTransformed(t.x, t.y, t.pivotX, t.pivotY, t.scaleX, t.scaleY, t.angle, graphic, transparent,
                                  t.flipX, t.flipY);
}

// Pixels whose centre lies this close to a texel's edge are not checked.
constexpr double kNearAnEdge = 0.02;
// All ones can equal neither a Texel value, whose top byte is zero, nor kBackground, so it safely
// marks a pixel as not checked.
constexpr uint32_t kEither = 0xFFFFFFFF;

// What pixel (px, py) shows: its centre taken back through the turn, the
// flips and the scale into the graphic. kEither near a texel's edge.
uint32_t TransformedPixel(const TRANSFORM& t, int width, int height, int px, int py) {
    // The pixel centre, measured from the landing point (x, y).
    double dx = px + 0.5 - t.x, dy = py + 0.5 - t.y;
    double s = std::sin(t.angle), c = std::cos(t.angle);
    // Turns back by -angle, undoing the rotation that TransformedPoint applies.
    double ox = dx * c + dy * s, oy = -dx * s + dy * c;
    // A flip negates the scale, so a negative scale with a flip divides by a positive one: -1.3
    // flipped becomes 1.3.
    double gx = t.pivotX + ox / (t.flipX ? -t.scaleX : t.scaleX);
    double gy = t.pivotY + oy / (t.flipY ? -t.scaleY : t.scaleY);
    auto within = [](double g, int size) { return g > -kNearAnEdge && g < size + kNearAnEdge; };
    auto nearAnEdge = [](double g) { return std::abs(g - std::round(g)) < kNearAnEdge; };
    // Pixels within 0.02 of a texel edge inside the graphic are skipped, since either neighbour is
    // acceptable there. For example, with pivot (3, 5) at (40, 30), pixel (37, 25) has centre
    // offset (-2.5, -4.5) and maps to (0.5, 0.5), texel (0, 0).
    if (within(gx, width) && within(gy, height) && (nearAnEdge(gx) || nearAnEdge(gy))) return kEither;
    if (gx < 0 || gx >= width || gy < 0 || gy >= height) return kBackground;
    // Uses floor; the test just above has already made gx and gy non-negative here.
    return Texel(int(std::floor(gx)), int(std::floor(gy)));
}

TEST_F(Drawing, TransformedShowsTheTexelUnderEachPixelCentre) {
    struct Case {
        const char* name;
        int width, height;
        bool split;
        TRANSFORM transform;
    };
    const Case cases[] = {
        {"unscaled about a pivot", 12, 8, false, {40, 30, 3, 5, 1, 1, 0, 0, 0}},
        {"scaled apart, between pixels", 12, 8, false, {100.25, 50.25, 0, 0, 2, 1.5, 0, 0, 0}},
        {"mirrored about the centre", 12, 8, false, {200, 100, 6, 4, 1, 1, 0, 1, 0}},
        {"upside down about the corner", 12, 8, false, {300, 200, 0, 0, 2, 2, 0, 0, 1}},
        {"turned, scaled apart and upside down", 24, 16, false, {320, 240, 12, 8, 1.7, 0.8, 0.45, 0, 1}},
        {"negative scales and a flip", 24, 16, false, {150, 350, 2.5, 13.25, -1.3, 2.2, -2.0, 1, 0}},
        {"split, scaled apart", 100, 70, true, {20.25, 10.125, 0, 0, 1.5, 1.25, 0, 0, 0}},
        {"split, turned and mirrored", 100, 70, true, {320, 240, 50, 35, 1.25, 1.25, 0.3, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int graphic = c.split ? LoadSplit(c.width, c.height) : Load(c.width, c.height);
        ClearDrawTarget(nullptr);
        // The transparent flag is 0, so every covered pixel is drawn.
        EXPECT_EQ(DrawTransformed(c.transform, graphic, 0), 0);
        Testing::WindowFrame frame = Present();
        int shown = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                uint32_t expected = TransformedPixel(c.transform, c.width, c.height, x, y);
                // Skipped pixels are neither compared nor counted.
                if (expected == kEither) continue;
                ASSERT_EQ(frame.At(x, y), expected) << "at (" << x << ", " << y << ")";
                shown += expected != kBackground;
            }
        // Nearly every pixel the graphic covers was checked.
        double area = c.width * c.height * std::abs(c.transform.scaleX * c.transform.scaleY);
        // For example, 12 x 8 at scales 1 covers 96 pixels, so more than 76.8 must have been
        // checked and drawn. This stops the skipped pixels from hiding a graphic that was not
        // drawn at all.
        EXPECT_GT(shown, 0.8 * area);
        DeleteGraphic(graphic);
    }
}

// Frames of two ways of drawing the same thing.
void ExpectSameFrames(const std::function<void()>& draw, const std::function<void()>& reference) {
    // Each draw starts from a cleared target and is presented and read before the next clear.
    ClearDrawTarget(nullptr);
    draw();
    PresentFrame();
    Testing::WindowFrame drawn = Testing::ReadWindowFrame();
    ClearDrawTarget(nullptr);
    reference();
    PresentFrame();
    Testing::WindowFrame expected = Testing::ReadWindowFrame();
    // A reference that draws nothing would let an empty draw pass, so the reference frame must
    // hold some non-background pixel.
    ASSERT_TRUE(std::any_of(expected.pixels.begin(), expected.pixels.end(), [](uint32_t p) { return p != kBackground; }))
        << "the reference draws nothing";
    // Every pixel of the frame must match, not only those the reference covers.
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            ASSERT_EQ(drawn.At(x, y), expected.At(x, y)) << "at (" << x << ", " << y << ")";
}

TEST_F(Drawing, TransformedDrawsWhatTheUnscaledAndRotatedDrawsDraw) {
    // small and even are drawn whole, split is loaded under the 64 limit, and even and odd are
    // centred. three and wide are small enough that scale 3 puts their edges on pixel centres.
    int small = Load(12, 8), split = LoadSplit(100, 70), even = Load(100, 60), odd = Load(101, 61);
    int three = Load(3, 3), wide = Load(5, 3);
    struct Case {
        const char* name;
        std::function<void()> transformed, reference;
    };
    // The pivot's graphic point lands on (x, y). Pivot (3, 5) at (40, 30) puts the corner at (37,
    // 25); (30, 50) at (140, 130) puts it at (110, 80). A pivot at the centre, such as (50, 30) of
    // 100 x 60, matches DrawGraphicRotated, and flipX matches its mirror flag. At scale 3, three's
    // 9-pixel side spans 315.5 to 324.5.
    const Case cases[] = {
        {"unscaled: the pivot's corner", [&] { DrawTransformed({40, 30, 3, 5, 1, 1, 0, 0, 0}, small, 0); },
         [&] { DrawGraphic(37, 25, small, 0); }},
        {"unscaled, split", [&] { DrawTransformed({140, 130, 30, 50, 1, 1, 0, 0, 0}, split, 0); },
         [&] { DrawGraphic(110, 80, split, 0); }},
        {"centred, even sides", [&] { DrawTransformed({320, 240, 50, 30, 1, 1, 0, 0, 0}, even, 1); },
         [&] { DrawGraphicRotated(320, 240, 1.0, 0.0, even, 1, 0); }},
        {"centred, scale 2", [&] { DrawTransformed({320, 240, 50, 30, 2, 2, 0, 0, 0}, even, 1); },
         [&] { DrawGraphicRotated(320, 240, 2.0, 0.0, even, 1, 0); }},
        {"centred, turned and scaled", [&] { DrawTransformed({300, 200, 50, 30, 1.7, 1.7, 0.45, 0, 0}, even, 1); },
         [&] { DrawGraphicRotated(300, 200, 1.7, 0.45, even, 1, 0); }},
        {"centred, mirrored", [&] { DrawTransformed({120, 120, 50.5, 30.5, 0.8, 0.8, -1.1, 1, 0}, odd, 1); },
         [&] { DrawGraphicRotated(120, 120, 0.8, -1.1, odd, 1, 1); }},
        // Edges on pixel centres: both move half a pixel back.
        {"centred, a quarter turn, snapped", [&] { DrawTransformed({320, 240, 1.5, 1.5, 3, 3, 1.5707963267948966, 0, 0}, three, 1); },
         [&] { DrawGraphicRotated(320, 240, 3.0, 1.5707963267948966, three, 1, 0); }},
        {"centred, a half turn, snapped", [&] { DrawTransformed({320, 240, 2.5, 1.5, 3, 3, 3.141592653589793, 0, 0}, wide, 1); },
         [&] { DrawGraphicRotated(320, 240, 3.0, 3.141592653589793, wide, 1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameFrames(c.transformed, c.reference);
    }
}

TEST_F(Drawing, QuadPutsTheGraphicsCornersOnItsPoints) {
    // Corners are given as the graphic's top-left, top-right, bottom-right and bottom-left, as the
    // first case's match with DrawGraphicStretched(5, 5, 205, 145) shows.
    int split = LoadSplit(100, 70), small = Load(12, 8);
    struct Case {
        const char* name;
        std::function<void()> quad, reference;
    };
    // Listing the corners starting from the right matches a mirrored stretch. In the quarter turn,
    // pivot (0, 8) at (50, 50) sends corner (0, 0) to (50 + 8, 50) = (58, 50) and corner (12, 0)
    // to (58, 62): the quad's first two points.
    const Case cases[] = {
        {"a rectangle", [&] { DrawGraphicQuad(5, 5, 205, 5, 205, 145, 5, 145, split, 0); },
         [&] { DrawGraphicStretched(5, 5, 205, 145, split, 0); }},
        {"a rectangle from its right", [&] { DrawGraphicQuad(205, 5, 5, 5, 5, 145, 205, 145, split, 0); },
         [&] { DrawGraphicStretched(205, 5, 5, 145, split, 0); }},
        {"a quarter turn", [&] { DrawGraphicQuad(58, 50, 58, 62, 50, 62, 50, 50, small, 0); },
         [&] { DrawTransformed({50, 50, 0, 8, 1, 1, 1.5707963267948966, 0, 0}, small, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameFrames(c.quad, c.reference);
    }
    // Turned clockwise: the top row runs down the right column.
    ClearDrawTarget(nullptr);
    // The turned 12 x 8 covers 8 columns from x 50 and 12 rows from y 50; column x shows texel row
    // 7 - x.
    DrawGraphicQuad(58, 50, 58, 62, 50, 62, 50, 50, small, 0);
    ExpectPictureAt(Present(), 50, 50, 8, 12, [](int x, int y) { return Texel(y, 7 - x); });
    // A trapezoid: each corner pixel shows its corner texel.
    ClearDrawTarget(nullptr);
    // The top edge runs from 110 to 170 and the bottom edge from 100 to 180. Far edges are
    // exclusive, so the corner pixels are (169, 10) and (179, 49), and pixels 109 and 170 on row
    // 10 stay background.
    DrawGraphicQuad(110, 10, 170, 10, 180, 50, 100, 50, small, 0);
    Testing::WindowFrame frame = Present();
    EXPECT_EQ(frame.At(110, 10), Texel(0, 0));
    EXPECT_EQ(frame.At(169, 10), Texel(11, 0));
    EXPECT_EQ(frame.At(179, 49), Texel(11, 7));
    EXPECT_EQ(frame.At(100, 49), Texel(0, 7));
    EXPECT_EQ(frame.At(109, 10), kBackground);
    EXPECT_EQ(frame.At(170, 10), kBackground);
}

struct POINT2 {
    double x, y;
};

// Where graphic point (gx, gy) lands.
POINT2 TransformedPoint(const TRANSFORM& t, double gx, double gy) {
    // The forward mapping, the inverse of TransformedPixel's: take the offset from the pivot,
    // scale it with the flip's sign, turn it by angle, then move it to (x, y).
    double ox = (gx - t.pivotX) * (t.flipX ? -t.scaleX : t.scaleX);
    double oy = (gy - t.pivotY) * (t.flipY ? -t.scaleY : t.scaleY);
    double s = std::sin(t.angle), c = std::cos(t.angle);
    return {t.x + ox * c - oy * s, t.y + ox * s + oy * c};
}

// Whether the pixel's centre lies inside the convex polygon, more than a
// pixel from each of its edges.
bool DeepInside(const std::vector<POINT2>& corners, int x, int y) {
    // Counts the edges the centre lies more than a pixel to each side of. Which side is inside
    // depends on corner order, so all edges agreeing on either side means inside.
    int left = 0, right = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const POINT2 &a = corners[i], &b = corners[(i + 1) % corners.size()];
        // The cross product of the edge with the vector to the pixel centre, divided by the edge
        // length, gives the signed distance from the edge's line in pixels.
        double side = ((b.x - a.x) * (y + 0.5 - a.y) - (b.y - a.y) * (x + 0.5 - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
        left += side < -1;
        right += side > 1;
    }
    // Holds only for convex polygons with corners in order; a centre within a pixel of any edge
    // does not count as deep.
    return left == int(corners.size()) || right == int(corners.size());
}

// Added once, a grey over black shows as itself: a pixel drawn twice where
// pieces meet shows twice the grey, one missed the black.
TEST_F(Drawing, PiecesOfASplitGraphicMeetWithoutGapOrOverlap) {
    // Every texel is white, so the added colour depends only on the blend mode's value.
    int split = LoadSplit(100, 70, [](int, int) { return Rgba{255, 255, 255, 255}; });
    // A turn, unequal scales and a flip make the pieces' edges land at fractional positions.
    const TRANSFORM turned{320, 240, 50, 35, 1.37, 1.61, 0.7, 0, 1};
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<POINT2> corners;
    };
    const Case cases[] = {
        {"stretched", [&] { DrawGraphicStretched(10, 10, 163, 97, split, 0); }, {{10, 10}, {163, 10}, {163, 97}, {10, 97}}},
        {"a trapezoid", [&] { DrawGraphicQuad(40, 10, 170, 20, 230, 150, 10, 130, split, 0); },
         {{40, 10}, {170, 20}, {230, 150}, {10, 130}}},
        {"transformed", [&] { DrawTransformed(turned, split, 0); },
         {TransformedPoint(turned, 0, 0), TransformedPoint(turned, 100, 0), TransformedPoint(turned, 100, 70),
          TransformedPoint(turned, 0, 70)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDrawTarget(nullptr);
        // Adding at 100 is expected to put 100 per channel (0x646464) on black. A pixel covered
        // twice would read 0xC8C8C8, and a missed one 0x000000. The blend mode goes back to None
        // before presenting.
        SetBlendMode(BlendMode::Add, 100);
        c.draw();
        SetBlendMode(BlendMode::None, 0);
        Testing::WindowFrame frame = Present();
        int inside = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                // Near the outline a pixel may stay black, so only pixels deep inside must be
                // grey. Any pixel that was drawn, deep or not, must be exactly 0x646464.
                bool deep = DeepInside(c.corners, x, y);
                inside += deep;
                if (!deep && frame.At(x, y) == kBackground) continue;
                ASSERT_EQ(frame.At(x, y), 0x646464u) << "at (" << x << ", " << y << ")";
            }
        // More than 100 * 70 = 7000 deep pixels shows the corners describe a real, large outline
        // rather than an empty one.
        EXPECT_GT(inside, 100 * 70);
    }
}

TEST_F(Drawing, RefusedScaledDrawsSayWhyInOneLine) {
    int graphic = Load(8, 8);
    struct Refusal {
        std::function<int()> call;
        std::string line;
    };
    // Each refusal must return -1 and log exactly one line containing its text. INFINITY and NAN
    // are expected to print as inf and nan.
    const Refusal refusals[] = {
        {[&] { return DrawGraphicStretched(0, 0, 9, 9, graphic + 1, 0); },
         "DrawGraphicStretched: " + std::to_string(graphic + 1) + " is not a graphic handle"},
        {[&] { return DrawGraphicQuad(0, 0, 9, 0, 9, 9, 0, 9, -7, 0); }, "DrawGraphicQuad: -7 is not a graphic handle"},
        {[&] { return DrawTransformed({0, 0, 0, 0, 1, 1, 0, 0, 0}, 0, 0); },
         "DrawGraphicTransformed: 0 is not a graphic handle"},
        {[&] { return DrawTransformed({0, 0, 0, 0, INFINITY, 1, 0, 0, 0}, graphic, 0); },
         "DrawGraphicTransformed: scaleX inf is not a finite number"},
        {[&] { return DrawTransformed({0, NAN, 0, 0, 1, 1, 0, 0, 0}, graphic, 0); },
         "DrawGraphicTransformed: y nan is not a finite number"},
    };
    std::vector<std::string> lines;
    // The lambda captures nothing, so it converts to a plain function pointer; it reaches the
    // vector through the context pointer.
    SetLogCallback(
        [](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
        &lines);
    for (const Refusal& refusal : refusals) {
        // Cleared before each call, so the count covers only that call's lines.
        lines.clear();
        EXPECT_EQ(refusal.call(), -1) << refusal.line;
        EXPECT_EQ(lines.size(), 1u) << refusal.line;
        // find runs only when a line exists, so an empty vector fails the check instead of reading
        // lines[0].
        EXPECT_NE(lines.empty() ? std::string::npos : lines[0].find(refusal.line), std::string::npos) << refusal.line;
    }
    // The callback is removed before EndLibrary is called and before lines is destroyed.
    SetLogCallback(nullptr, nullptr);
    EndLibrary();
    // After EndLibrary, the three scaled draws must return -1, even with a handle that was valid
    // before.
    EXPECT_EQ(DrawGraphicStretched(0, 0, 9, 9, graphic, 0), -1);
    EXPECT_EQ(DrawGraphicQuad(0, 0, 9, 0, 9, 9, 0, 9, graphic, 0), -1);
    EXPECT_EQ(DrawTransformed({0, 0, 0, 0, 1, 1, 0, 0, 0}, graphic, 0), -1);
}

// ---- What the device holds across target changes, loss and mode changes ---------------------

// The pixels of the frame's top-left corner, where the cases draw.
constexpr int kCornerWidth = 120, kCornerHeight = 60;
// Copies the top-left 120 x 60 pixels row by row, so two frames compare with == even when a mode
// change has altered their size.
std::vector<uint32_t> Corner(const Testing::WindowFrame& frame) {
    std::vector<uint32_t> corner;
    for (int y = 0; y < kCornerHeight; ++y)
        for (int x = 0; x < kCornerWidth; ++x) corner.push_back(frame.At(x, y));
    return corner;
}

// Text in the corner shows glyphs: some pixels inside the box around what
// is drawn keep the background (cells drawn without their glyph texture
// fill it).
void ExpectGlyphsNotBoxes(const Testing::WindowFrame& frame) {
    // The bounding box of non-background pixels starts empty; right and bottom start at -1 so the
    // first hit sets them.
    int left = kCornerWidth, right = -1, top = kCornerHeight, bottom = -1, drawn = 0;
    for (int y = 0; y < kCornerHeight; ++y)
        for (int x = 0; x < kCornerWidth; ++x)
            if (frame.At(x, y) != kBackground) {
                ++drawn;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(drawn, 0);
    // Requires strictly fewer drawn pixels than the box area: solid cells would fill the box and
    // make the two equal.
    EXPECT_LT(drawn, (right - left + 1) * (bottom - top + 1));
}

// Selecting a draw target empties the device's texture stage; a lost device
// and a mode change that keeps graphics give every graphic new textures.
TEST_F(Drawing, DrawsShowTheSameAfterTheDeviceChangedUnderThem) {
    // One picture, one flat orange graphic, and one grey-128 graphic used as the blend graphic.
    int picture = Load(32, 16);
    int plain = Load(8, 8, [](int, int) { return Rgba{200, 100, 50, 255}; });
    int half = Load(8, 8, [](int, int) { return Rgba{128, 128, 128, 255}; });
    // What happens to the device between two frames.
    struct DeviceEvent {
        const char* name;
        std::function<void()> happen;
    };
    // Each event happens before each of the two later frames.
    const DeviceEvent events[] = {
        {"draw target selected again", [] { SelectDrawTarget(-2); }},
        {"device lost", [] { LoseTheDeviceAndComeBack(); }},
        {"mode changed keeping graphics",
         [] {
             SetDeleteGraphicsOnModeChange(0);
             // Toggles between 640 x 480 and 800 x 600, so every call really changes the size.
             bool small = QueryScreenSettings().width == 640;
             SetScreenSize(small ? 800 : 640, small ? 600 : 480);
         }},
    };
    struct Scene {
        const char* name;
        std::function<void()> begin, draw, end;
        std::function<void(const Testing::WindowFrame&)> check;
    };
    // For each event the scenes run in order. begin sets state that must survive the event, and
    // end undoes it after both later frames.
    const Scene scenes[] = {
        {"graphic", [] {}, [&] { DrawGraphic(10, 20, picture, 0); }, [] {},
         [](const Testing::WindowFrame& frame) { ExpectPictureAt(frame, 10, 20, 32, 16, Texel); }},
        // The blend graphic stays set across the change.
        {"graphic under a blend graphic", [&] { SetBlendGraphic(half, 0, 0, 0); },
         [&] { DrawGraphic(10, 20, plain, 0); }, [] { SetBlendGraphic(-1, 0, 0, 0); },
         [](const Testing::WindowFrame& frame) {
             // Orange times grey 128 gives 0x643219, as in BlendGraphicMultipliesWhatIsDrawn.
             ExpectPictureAt(frame, 10, 20, 8, 8, [](int, int) { return 0x643219u; });
         }},
        {"text", [] {}, [] { DrawTextLine(10, 20, "Ag", -1, 0); }, [] {}, ExpectGlyphsNotBoxes},
    };
    for (const DeviceEvent& event : events)
        for (const Scene& scene : scenes) {
            SCOPED_TRACE(testing::Message() << scene.name << ", " << event.name);
            scene.begin();
            ClearDrawTarget(nullptr);
            scene.draw();
            Testing::WindowFrame first = Present();
            // The first frame is checked on its own as well, so a wrong frame cannot pass by
            // matching an equally wrong later one.
            scene.check(first);
            for (int frame = 1; frame <= 2; ++frame) {
                SCOPED_TRACE(frame);
                event.happen();
                ClearDrawTarget(nullptr);
                scene.draw();
                Testing::WindowFrame later = Present();
                scene.check(later);
                // Only the corner is compared, since the frame size differs after the mode change.
                EXPECT_TRUE(Corner(later) == Corner(first)) << "the corner differs from the first frame";
            }
            scene.end();
        }
}

TEST_F(Drawing, RectangleDrawnWhileTheDeviceIsMadeAgainLeavesTheDrawArea) {
    int graphic = Load(64, 16);
    // Unlike LoseTheDeviceAndComeBack, the deactivation is pumped but the activation is not, so it
    // is still queued when DrawGraphicRect runs.
    Testing::LoseGpuDevices();
    Testing::InjectActivation(false);
    PumpAll();
    // Drawing waits for the window, and the device is made again then.
    Testing::InjectActivation(true);
    EXPECT_EQ(DrawGraphicRect(100, 50, 16, 0, 8, 16, graphic, 0, 0), 0);
    DrawGraphic(200, 100, graphic, 0);
    Testing::WindowFrame frame = Present();
    ExpectPictureAt(frame, 100, 50, 8, 16, [](int x, int y) { return Texel(16 + x, y); });
    // Both the rectangle's part and the whole graphic must land in place after the rebuild.
    ExpectPictureAt(frame, 200, 100, 64, 16, Texel);
}

TEST_F(Drawing, FurtherScreenTargetsAreTheScreensSize) {
    int graphic = Load(4, 4);
    struct Case {
        int target;
        uint32_t background;
    };
    // Two more targets, each with its own background, so the clear can be told apart from the
    // others.
    for (const Case& c : {Case{-3, 0x00C800}, Case{-5, 0x0000C8}}) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(SelectDrawTarget(c.target), 0);
        const DRAW_AREA& area = QueryDrawSettings().area;
        EXPECT_EQ(area.right, 640);
        EXPECT_EQ(area.bottom, 480);
        // The colour is passed as red, green, blue: red 0, then the green and blue bytes of
        // c.background.
        SetBackgroundColour(0, int(c.background >> 8 & 0xFF), int(c.background & 0xFF));
        EXPECT_EQ(ClearDrawTarget(nullptr), 0);
        DrawGraphic(0, 0, graphic, 0);
        Testing::WindowFrame frame = Present();
        // (639, 479) is the last pixel, so the clear reached the full 640 x 480.
        EXPECT_EQ(frame.At(639, 479), c.background) << "cleared";
        EXPECT_EQ(frame.At(1, 1), Texel(1, 1)) << "drawn";
    }
}

// Whatever passes the end of int lies outside every draw area.
TEST_F(Drawing, PositionsAtTheEndOfIntDrawNothing) {
    int graphic = Load(32, 16);
    // A font for the one-glyph text case; -1 would mean it could not be made.
    int font = CreateFontToHandle(nullptr, 64, -1, 0, -1, -1, 0);
    ASSERT_NE(font, -1);
    struct Case {
        const char* name;
        std::function<int()> draw;
    };
    // Each case must return 0 and draw nothing: positions near INT_MAX, a source column of
    // INT_MAX, and a turned part starting at INT_MAX - 10.
    const Case cases[] = {
        {"graphic", [&] { return DrawGraphic(INT_MAX - 5, INT_MAX - 5, graphic, 0); }},
        {"rectangle", [&] { return DrawGraphicRect(INT_MAX - 3, INT_MAX - 3, 0, 0, 8, 16, graphic, 0, 0); }},
        {"rectangle far into its graphic", [&] { return DrawGraphicRect(-10, 0, INT_MAX, 0, 20, 16, graphic, 0, 0); }},
        {"turned rectangle far into its graphic",
         [&] { return DrawGraphicRect(100, 50, INT_MAX - 10, 0, 100, 16, graphic, 0, 1); }},
        // One glyph: only its right edge passes the end.
        {"text", [&] { return DrawTextWithFont(INT_MAX - 20, 0, "Ｗ", -1, font, 0, 0); }},
    };
    ClearDrawTarget(nullptr);
    // Every call must succeed, and afterwards every pixel of the presented frame must still be
    // background.
    for (const Case& c : cases) EXPECT_EQ(c.draw(), 0) << c.name;
    Testing::WindowFrame frame = Present();
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) ASSERT_EQ(frame.At(x, y), kBackground) << "at (" << x << ", " << y << ")";
}

TEST_F(Drawing, PiecesWhoseTexturesCouldNotBeMadeAgainAreLeftOut) {
    EndLibrary();
    // The device caps limit textures to 64 x 64, so graphics are split without calling
    // SetMaxTextureSize.
    Testing::GpuCapsSettings caps;
    caps.maxTextureWidth = caps.maxTextureHeight = 64;
    Testing::SetGpuCaps(caps);
    ASSERT_EQ(StartLibrary(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    // Without fonts a rebuild makes its own textures and then the graphics'.
    ASSERT_EQ(DeleteFont(-2), 0);
    Testing::ResetGpuCallCounts();
    LoseTheDeviceAndComeBack();
    // The number of textures a rebuild makes with no graphic loaded; on the next rebuild, the
    // graphic's pieces come after them.
    int madeFirst = int(Testing::ReadGpuCallCounts().texturesMade);
    // 160 columns split as 64 + 64 + 32.
    int graphic = Load(160, 8);  // pieces of 64, 64 and 32 columns
    // The next rebuild makes the first piece's texture again; the second's fails.
    Testing::FailGpuStep(Testing::GpuStep::CreateTexture, 1, madeFirst + 1);
    LoseTheDeviceAndComeBack();
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawGraphic(10, 10, graphic, 0), 0);
    Testing::WindowFrame frame = Present();
    // Only the first piece, columns 10 to 73, shows.
    ExpectPictureAt(frame, 10, 10, 64, 8, Texel);
    // Row 13 from 74 to 169 spans the second and third pieces' 96 columns, and all of it must be
    // background.
    for (int x = 74; x < 170; ++x) ASSERT_EQ(frame.At(x, 13), kBackground) << "at x " << x;
}

}  // namespace
