// The GL back end against the CPU device: the same drawing rendered by both
// (GL on a context without a display) and compared pixel for pixel. Point-
// sampled, unblended and alpha-tested drawing must match exactly; linear
// filtering and blending within 1 a channel. Then Tonvia's frame, the
// texture formats through the device itself, and how the back end is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkGraphics.h"
#include "Library/Main/Windows/VkWindow.h"
#include "PictureFiles.h"
#include "Platform/Gpu/Gl/GpuGl.h"
#include "Platform/Testing.h"
#include "TemporaryDirectory.h"
#include "TonviaApp.h"

namespace {

using namespace TestPictures;
namespace Testing = Platform::Testing;
namespace fs = std::filesystem;
using Platform::GpuBackEnd;

// How two frames differ: the pixels with a channel off by more than the
// tolerance, and the first of them as a message naming the case.
struct Difference {
    // Differing pixels counted over the whole frame; on mismatched sizes or an empty CPU frame,
    // the frame's area, but never less than 1.
    int pixels = 0;
    // Empty exactly when no pixel differs beyond the tolerance, which is why the tests check it
    // against "".
    std::string first;
};
// Compares only the low three bytes of each pixel; the top byte is never looked at. Example: CPU
// 0x102030 against GL 0x102131 differs by 1 in two channels, so it counts with tolerance 0 but not
// with tolerance 1.
Difference Compare(const std::string& name, const Testing::WindowFrame& cpu, const Testing::WindowFrame& gl,
                   int tolerance) {
    Difference difference;
    // A 0 x 0 CPU frame still gives 1 pixel, so the free-angle bound (0 / 4000 = 0) fails as well
    // as the exact check.
    if (cpu.width != gl.width || cpu.height != gl.height || cpu.pixels.empty()) {
        difference.pixels = std::max(cpu.width * cpu.height, 1);
        difference.first = name + ": frames of " + std::to_string(cpu.width) + " x " + std::to_string(cpu.height) +
                           " and " + std::to_string(gl.width) + " x " + std::to_string(gl.height);
        return difference;
    }
    // Rows are scanned top to bottom and left to right, so the message names the topmost, then
    // leftmost, differing pixel.
    for (int y = 0; y < cpu.height; ++y)
        for (int x = 0; x < cpu.width; ++x) {
            bool differs = false;
            // Shifts 0, 8 and 16 pick the three channel bytes. A pixel differs if any one channel
            // is off by more than the tolerance.
            for (int shift = 0; shift < 24; shift += 8)
                differs |= std::abs(int(cpu.At(x, y) >> shift & 0xFF) - int(gl.At(x, y) >> shift & 0xFF)) > tolerance;
            // The post-increment counts every differing pixel, but only the first (counter 0
            // before the increment) falls through to write the message. The second sees 1 and
            // continues, leaving the counter at 2.
            if (!differs || difference.pixels++ > 0) continue;
            // The text is cut off at 159 characters by snprintf if a case's name is long.
            char text[160];
            snprintf(text, sizeof text, "%s: pixel (%d, %d) is %06X on the CPU device, %06X on GL", name.c_str(), x,
                     y, cpu.At(x, y), gl.At(x, y));
            difference.first = text;
        }
    return difference;
}
// For callers that need only whether the frames agree and where: the count is dropped.
std::string FirstDifference(const std::string& name, const Testing::WindowFrame& cpu, const Testing::WindowFrame& gl,
                            int tolerance) {
    return Compare(name, cpu, gl, tolerance).first;
}

// A scratch folder as the current directory, and a headless desktop.
class BackEnds : public testing::Test {
public:
    // An ASSERT failing here ends SetUp, and the test body does not run.
    void SetUp() override {
        // Filled by CanMakeGpuGlContext with the reason it failed, printed beside the failure.
        std::string whyNot;
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        // scripts/install-deps brings Mesa's software driver: a machine set up
        // by it can always make a context, so a missing one is a failure.
        ASSERT_TRUE(Testing::CanMakeGpuGlContext(&whyNot)) << "no GL context can be made here: " << whyNot;
        // The source tree's data folder is copied into the scratch folder, so a relative "data"
        // path resolves there while it is the current directory.
        fs::copy(fs::path(VELKOR_SOURCE_DIR) / "data", temporary_.Path() / "data", fs::copy_options::recursive);
    }
    // Later tests that choose no back end start from Automatic again rather than from whichever
    // one ran last.
    void TearDown() override { Testing::UseGpuBackEnd(GpuBackEnd::Automatic); }

    // The library started on the back end, drawing into the back buffer.
    static void Start(GpuBackEnd backEnd, bool log = false, int desktopBits = 32) {
        // The back end has to be chosen before StartLibrary. The window and screen settings are
        // restored so that one run's changes do not carry into the next.
        Testing::UseGpuBackEnd(backEnd);
        Velkor::RestoreDefaultWindowSettings();
        Velkor::RestoreDefaultScreenSettings();
        Velkor::ChangeWindowMode(1);
        // Logging is off unless asked for; End turns it back on.
        Velkor::SetLogFileEnabled(log ? 1 : 0);
        Testing::SetHeadlessDesktop(1920, 1080, desktopBits);
        Testing::UseManualClock(1000);
        Testing::UseAudioOutput(Testing::AudioOutput::Unavailable);
        // These ASSERTs return only from Start; the calling test keeps running after a failure.
        ASSERT_EQ(Velkor::StartLibrary(), 0);
        ASSERT_EQ(Velkor::SelectDrawTarget(-2), 0);
    }
    // Undoes Start in reverse: the library ends first, then the log, audio, clock and desktop it
    // used are put back.
    static void End() {
        Velkor::EndLibrary();
        Velkor::SetLogFileEnabled(1);
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        Testing::UseRealClock();
        Testing::RestoreHeadlessDesktop();
    }

    // Lives as long as the fixture, so every file the cases write lands in it.
    TemporaryDirectory temporary_{"gl"};
};

// ---- Drawing through the library ------------------------------------------------------------

// The graphics the cases draw, loaded anew on each back end.
struct Graphics {
    // Sizes as loaded below: corner 32 x 16, even 100 x 60, odd 101 x 61, mixed 101 x 60, small 5
    // x 4, wide 64 x 16, white and half 4 x 4, checker 8 x 4, gradient 64 x 48, backdrop 96 x 64,
    // photo 600 x 400.
    int corner, even, odd, mixed, small, wide, white, checker, half, gradient, backdrop, photo;
    int split;  // in textures of at most 64 x 64
    int edgedFont, smoothFont, smoothEdgedFont;
    // Made by MakeDrawableGraphic, 160 x 100 and 130 x 90, differing in the last argument (0 and
    // 1).
    int drawable, drawableWithAlpha;
};

// Writes the bytes under the name into the current directory, then returns whatever
// LoadGraphicFile gives for that file.
int LoadPicture(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFile(name, bytes);
    return Velkor::LoadGraphicFile(name.c_str(), 0);
}

// Texel (i, j) shows red 1 + i, green 1 + j: which texel lands where shows.
Rgba TexelColour(int x, int y) { return {uint8_t(1 + x), uint8_t(1 + y), 77, 255}; }

// Runs after Start, so each back end gets its own handles. Every TexelColour graphic stays within
// 101 x 70, so red runs 1 to 101 and green 1 to 70 with no byte wrap; texel (3, 5), for example,
// is red 4, green 6.
Graphics LoadGraphics() {
    Graphics g;
    g.corner = LoadPicture("corner.bmp", BmpBytes(32, 16, TexelColour));
    g.even = LoadPicture("even.bmp", BmpBytes(100, 60, TexelColour));
    g.odd = LoadPicture("odd.bmp", BmpBytes(101, 61, TexelColour));
    g.mixed = LoadPicture("mixed.bmp", BmpBytes(101, 60, TexelColour));
    g.small = LoadPicture("small.bmp", BmpBytes(5, 4, TexelColour));
    g.wide = LoadPicture("wide.bmp", BmpBytes(64, 16, TexelColour));
    g.white = LoadPicture("white.bmp", BmpBytes(4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; }));
    g.checker = LoadPicture("checker.bmp", BmpBytes(8, 4, [](int x, int y) {
        return (x + y) % 2 ? Rgba{200, 10, 10, 255} : Rgba{0, 0, 0, 255};
    }));
    // The only picture with partial alpha everywhere: 128 in every texel, where the BMPs are
    // opaque.
    g.half = LoadPicture("half.png", PngBytes(4, 4, [](int, int) { return Rgba{255, 255, 255, 128}; }));
    // Alpha is x * 4 + 2, from 2 at x = 0 to 254 at x = 63. Column 32 has exactly 130, the alpha
    // test's reference below. Green falls from 255 to 20 down the rows.
    g.gradient = LoadPicture("gradient.png", PngBytes(64, 48, [](int x, int y) {
        return Rgba{uint8_t(x * 4), uint8_t(255 - y * 5), uint8_t((x * y) % 256), uint8_t(x * 4 + 2)};
    }));
    g.backdrop = LoadPicture("backdrop.bmp", BmpBytes(96, 64, ColourPattern(7)));
    g.photo = LoadPicture("photo.bmp", BmpBytes(600, 400, ColourPattern(11)));
    // The limit applies only while it is set: split alone is loaded under it, and it is set back
    // to 0 before anything else is made.
    Velkor::SetMaxTextureSize(64);
    g.split = LoadPicture("split.bmp", BmpBytes(100, 70, TexelColour));
    Velkor::SetMaxTextureSize(0);
    g.edgedFont = Velkor::CreateFontToHandle(nullptr, 20, -1, 1, -1, 2, 0);
    g.smoothFont = Velkor::CreateFontToHandle(nullptr, 24, -1, 2, -1, -1, 0);
    g.smoothEdgedFont = Velkor::CreateFontToHandle(nullptr, 18, -1, 19, -1, 2, 1);
    // Drawables are created on the running back end, like the loaded graphics.
    g.drawable = Velkor::MakeDrawableGraphic(160, 100, 0);
    g.drawableWithAlpha = Velkor::MakeDrawableGraphic(130, 90, 1);
    return g;
}

// What every case starts from.
void ResetDrawing() {
    // Puts back every state a case changes: tint, blend, alpha test, filter and clip. Without it,
    // for example, the "tints" case's last tint would colour the next case. Cases that change the
    // blend graphic or the draw target restore those themselves, since nothing here resets them.
    Velkor::SetDrawTint(255, 255, 255);
    Velkor::SetBlendMode(0, 0);
    Velkor::SetAlphaTest(-1, 0);
    Velkor::SetDrawFilterMode(0);
    // The clip covers 640 x 480, the area all the cases draw in.
    Velkor::SetDrawClipRect(0, 0, 640, 480);
    Velkor::SetBackgroundColour(0, 0, 0);
    // Each frame starts from black, so a case shows only what it drew.
    Velkor::ClearDrawTarget(nullptr);
}

// One drawing, run the same way on both back ends, and how closely the two frames must agree.
struct DrawingCase {
    std::string name;
    int tolerance;  // 0: exact
    // Receives the handles loaded on the back end that is running.
    std::function<void(const Graphics&)> draw;
    // At free angles GL's single-precision interpolation of texture
    // coordinates can put a pixel centre lying within about 1/1000 texel of
    // a texel's edge on the edge's other side: at most one pixel in 4000 of
    // the frame may then show the neighbouring texel.
    bool freeAngle = false;
    // Blended with the target: on a 16-bit screen GL blends in its own
    // precision and lands within one step of the format (9 of 255).
    bool blends = false;
};

// Built once and drawn on both back ends. The lambdas capture at most an int by value, so the same
// list can run twice.
std::vector<DrawingCase> DrawingCases() {
    std::vector<DrawingCase> cases = {
        {"graphic at its corner", 0, [](const Graphics& g) { Velkor::DrawGraphic(10, 20, g.corner, 0); }},
        {"rotated, scale 1, even sides", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 1.0, 0.0, g.even, 1, 0); }},
        {"rotated, scale 1, odd sides", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 1.0, 0.0, g.odd, 1, 0); }},
        {"rotated, scale 1, odd and even sides", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 1.0, 0.0, g.mixed, 1, 0); }},
        {"rotated, scale 2", 0, [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 2.0, 0.0, g.even, 1, 0); }},
        {"turned", 0, [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 1.0, 0.0, g.even, 1, 1); }},
        {"quarter turn", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 1.0, 1.5707963267948966, g.small, 1, 0); }},
        {"a picture scaled down to 300 pixels high", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 0.75, 0.0, g.photo, 0, 0); }},
        {"free rotation and scale", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(300, 200, 1.7, 0.45, g.even, 1, 0); }, true},
        {"free rotations", 0,
         [](const Graphics& g) {
             // Two draws in one frame with different scales, angles and a turned graphic, each at
             // a free angle.
             Velkor::DrawGraphicRotated(120, 120, 0.8, -1.1, g.odd, 1, 1);
             Velkor::DrawGraphicRotated(480, 300, 2.5, 2.0, g.mixed, 1, 0);
         }, true},
        {"a picture scaled down and turned", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(320, 240, 0.6, 0.7, g.photo, 0, 0); }, true},
        {"half outside the draw area", 0,
         [](const Graphics& g) {
             // The clip ends at x 316 and y 110, so of the 32 x 16 graphic at (300, 100) only the
             // 16 x 10 top-left part is drawn.
             Velkor::SetDrawClipRect(0, 0, 316, 110);
             Velkor::DrawGraphic(300, 100, g.corner, 0);
         }},
        {"rotated past the screen's edge", 0,
         [](const Graphics& g) { Velkor::DrawGraphicRotated(630, 470, 3.0, 0.2, g.even, 1, 0); }, true},
        {"rectangles of a graphic", 0,
         [](const Graphics& g) {
             // The two draws differ only in the last argument.
             Velkor::DrawGraphicRect(100, 50, 16, 0, 8, 16, g.wide, 0, 0);
             Velkor::DrawGraphicRect(200, 50, 16, 0, 8, 16, g.wide, 0, 1);
         }},
        {"stretched, mirrored and upside down", 0,
         [](const Graphics& g) {
             // In the second to fourth draws the second x lies left of the first, and in the third
             // and fourth the second y also lies above the first, giving the mirrored and
             // upside-down cases of the name.
             Velkor::DrawGraphicStretched(10, 10, 90, 50, g.corner, 0);
             Velkor::DrawGraphicStretched(200, 10, 120, 70, g.small, 1);
             Velkor::DrawGraphicStretched(300, 100, 250, 40, g.even, 1);
             Velkor::DrawGraphicStretched(400, 300, 300, 250, g.mixed, 1);
         }},
        {"stretched, split", 0,
         [](const Graphics& g) {
             // The first draw is exactly twice the 100 x 70 size (200 x 140), so the piece
             // boundaries fall on whole pixels. The others stretch by uneven factors, and the
             // second is mirrored.
             Velkor::DrawGraphicStretched(5, 5, 205, 145, g.split, 0);
             Velkor::DrawGraphicStretched(300, 300, 240, 342, g.split, 0);
             Velkor::DrawGraphicStretched(260, 10, 460, 100, g.split, 0);
         }},
        // The pieces of a split graphic meet at corners that are no whole
        // numbers: a pixel centre GL then puts within its precision of a
        // texel's edge may show the neighbour, as at free angles.
        {"quads", 0,
         [](const Graphics& g) {
             Velkor::DrawGraphicQuad(40, 10, 170, 20, 230, 150, 10, 130, g.even, 1);
             Velkor::DrawGraphicQuad(358, 50, 358, 62, 350, 62, 350, 50, g.small, 1);
             // Quads of the split graphic, one in each of the last argument's two settings.
             Velkor::DrawGraphicQuad(300, 200, 593, 247, 571, 455, 262, 413, g.split, 0);
             Velkor::DrawGraphicQuad(40, 310, 170, 320, 230, 450, 10, 430, g.split, 1);
         }, true},
        {"transformed", 0,
         [](const Graphics& g) {
             Velkor::DrawGraphicTransformed(40, 30, 3, 5, 1, 1, 0, g.corner, 0, 0, 0);
             // Quarter-pixel positions put the graphic off whole pixels.
             Velkor::DrawGraphicTransformed(100.25, 50.25, 0, 0, 2, 1.5, 0, g.small, 1, 1, 0);
             Velkor::DrawGraphicTransformed(320, 240, 50, 30, 1.7, 0.8, 0.45, g.even, 1, 0, 1);
             Velkor::DrawGraphicTransformed(500, 380, 2.5, 13.25, -1.3, 2.2, -2.0, g.mixed, 1, 1, 0);
         }, true},
        {"transformed, split", 0,
         [](const Graphics& g) {
             Velkor::DrawGraphicTransformed(20.25, 10.125, 0, 0, 1.5, 1.25, 0, g.split, 0, 0, 0);
             Velkor::DrawGraphicTransformed(420, 300, 50, 35, 1.37, 1.61, 0.7, g.split, 0, 1, 1);
         }, true},
        {"scaled draws tinted, blended, filtered and clipped", 1,
         [](const Graphics& g) {
             // The backdrop is drawn before any state changes, so it stays opaque, untinted and
             // unclipped. The tint, blend, filter and clip then apply to the three later draws.
             Velkor::DrawGraphic(0, 0, g.backdrop, 0);
             Velkor::SetDrawClipRect(20, 10, 400, 300);
             Velkor::SetDrawTint(200, 255, 90);
             Velkor::SetBlendMode(1, 150);
             Velkor::SetDrawFilterMode(1);
             Velkor::DrawGraphicStretched(10, 5, 150, 90, g.gradient, 1);
             Velkor::DrawGraphicQuad(100, 100, 380, 120, 420, 330, 60, 260, g.split, 1);
             Velkor::DrawGraphicTransformed(300, 60, 32, 24, 2.2, 1.4, 0.3, g.gradient, 1, 1, 0);
         }, false, true},
        {"tints", 0,
         [](const Graphics& g) {
             Velkor::SetDrawTint(128, 128, 128);
             Velkor::DrawGraphic(0, 0, g.white, 0);
             // Tint values outside 0 to 255 must be handled alike by both back ends.
             Velkor::SetDrawTint(300, -5, 255);
             Velkor::DrawGraphic(10, 0, g.white, 0);
             Velkor::SetDrawTint(90, 200, 30);
             Velkor::DrawGraphicRotated(200, 200, 1.0, 0.0, g.even, 1, 0);
         }},
        {"black left out when transparent", 0,
         [](const Graphics& g) {
             // A blue background shows where black was left out, which black would otherwise hide.
             // The 8 x 4 checkers at y 0 and y 10 do not overlap.
             Velkor::SetBackgroundColour(0, 0, 255);
             Velkor::ClearDrawTarget(nullptr);
             Velkor::DrawGraphic(0, 0, g.checker, 1);
             Velkor::DrawGraphic(0, 10, g.checker, 0);
         }},
        {"many sprites in one draw", 0,
         [](const Graphics& g) {
             // Positions run x = i * 3 % 600 and y = i * 2; i = 199 lands at (597, 398), still
             // inside the frame.
             for (int i = 0; i < 200; ++i) Velkor::DrawGraphic(i * 3 % 600, i * 2, g.small, 1);
         }},
        {"cleared rectangle", 0,
         [](const Graphics& g) {
             Velkor::DrawGraphic(0, 0, g.backdrop, 0);
             Velkor::SetBackgroundColour(0, 200, 0);
             Velkor::DRAW_RECT part{4, 4, 30, 20};
             // Only the given part turns green; the rest of the backdrop must stay as drawn.
             Velkor::ClearDrawTarget(&part);
         }},
        {"alpha of a picture blended", 1, [](const Graphics& g) { Velkor::DrawGraphic(0, 0, g.half, 1); }, false,
         true},
        {"bilinear, turned and scaled", 1,
         [](const Graphics& g) {
             Velkor::SetDrawFilterMode(1);
             Velkor::DrawGraphicRotated(320, 240, 2.3, 0.35, g.backdrop, 0, 0);
             Velkor::DrawGraphicRotated(100, 380, 0.6, -0.2, g.gradient, 1, 0);
         }, false, true},
    };
    // Drawn into drawable graphics, which are then drawn like any other.
    cases.push_back({"drawable graphics", 1, [](const Graphics& g) {
                         // Both drawables get the same drawing. The blend mode is reset inside the
                         // loop because ResetDrawing does not run between the two.
                         for (int target : {g.drawable, g.drawableWithAlpha}) {
                             Velkor::SelectDrawTarget(target);
                             // Clears to the background colour, black after ResetDrawing, so the
                             // drawable does not start from its creation contents.
                             Velkor::ClearDrawTarget(nullptr);
                             Velkor::DrawGraphicRotated(40, 30, 1.5, 0.0, g.backdrop, 0, 0);
                             Velkor::SetBlendMode(1, 160);
                             Velkor::DrawGraphic(20, 10, g.gradient, 1);
                             Velkor::SetBlendMode(0, 0);
                         }
                         // Back to the back buffer, as in Start; otherwise the rest would land in
                         // the drawable and not in the frame read back.
                         Velkor::SelectDrawTarget(-2);
                         Velkor::DrawGraphic(0, 0, g.backdrop, 0);
                         Velkor::DrawGraphic(10, 10, g.drawable, 0);
                         Velkor::DrawGraphic(200, 40, g.drawableWithAlpha, 1);
                         Velkor::DrawGraphicRotated(400, 300, 2.0, 0.0, g.drawableWithAlpha, 1, 1);
                     }, false, true});
    // Text: glyphs are drawn as rectangles of the glyph cache's textures.
    cases.push_back({"text", 0, [](const Graphics&) {
                         // Non-ASCII characters make the glyph cache hold CJK glyphs as well as
                         // Latin ones.
                         Velkor::DrawTextLine(10, 10, "Velkor テキスト 123", -1, 0);
                         // The tint set here applies to the formatted line drawn after it.
                         Velkor::SetDrawTint(200, 120, 40);
                         Velkor::DrawTextFormatted(10, 40, 0x00FF00, "%d x %d", 640, 480);
                     }});
    cases.push_back({"text with an edge", 0, [](const Graphics& g) {
                         Velkor::DrawTextWithFont(20, 80, "ここに画像をドロップ！", 0xFFFF00, g.edgedFont, 0x0000FF, 0);
                     }});
    cases.push_back({"antialiased text over a picture", 1, [](const Graphics& g) {
                         Velkor::DrawGraphicRotated(320, 240, 4.0, 0.0, g.backdrop, 0, 0);
                         Velkor::DrawTextWithFont(30, 120, "読み込み中・・・", -1, g.smoothFont, 0, 0);
                         Velkor::DrawTextWithFont(30, 200, "Now Playing... cat.png.wav", 0xFF8000, g.smoothEdgedFont,
                                                  0x202020, 0);
                     }, false, true});
    // Two lines, one of them non-ASCII, drawn by the library itself at present.
    cases.push_back({"on-screen log", 0, [](const Graphics&) { Velkor::AddScreenLogText("log line\n二行目\n"); }});
    cases.push_back({"blend graphic", 0, [](const Graphics& g) {
                         // The blend graphic is set back to -1 at the end, since ResetDrawing
                         // leaves it; otherwise every later case would draw through the gradient.
                         Velkor::SetBlendGraphic(g.white, 0, 0, 0);
                         Velkor::DrawGraphic(0, 0, g.small, 0);
                         Velkor::SetBlendGraphic(g.gradient, 0, 0, 0);
                         Velkor::DrawGraphic(40, 0, g.backdrop, 0);
                         Velkor::SetBlendGraphic(-1, 0, 0, 0);
                     }});
    // Each row of the blend table over a backdrop, with a parameter below
    // full so that the parameter's alpha counts.
    for (int mode = 1; mode <= 22; ++mode)
        cases.push_back({"blend mode " + std::to_string(mode), 1, [mode](const Graphics& g) {
                             Velkor::DrawGraphicRotated(320, 240, 4.0, 0.0, g.backdrop, 0, 0);
                             Velkor::SetBlendMode(mode, 160);
                             Velkor::SetDrawTint(230, 180, 120);
                             Velkor::DrawGraphicRotated(320, 240, 5.0, 0.0, g.gradient, 1, 0);
                         }, false, true});
    // Each comparison of the alpha test against the gradient's alpha.
    for (int function = 1; function <= 8; ++function)
        cases.push_back({"alpha test " + std::to_string(function), 0, [function](const Graphics& g) {
                             Velkor::DrawGraphic(0, 0, g.backdrop, 0);
                             Velkor::SetAlphaTest(function, 130);
                             Velkor::DrawGraphicRotated(320, 240, 4.0, 0.0, g.gradient, 1, 0);
                         }, false, true});
    cases.push_back({"shapes", 0, [](const Graphics&) {
                         // A single colour, made once, used for every shape.
                         const int colour = Velkor::MakeColour(250, 120, 40);
                         Velkor::DrawPoint(3, 4, colour);
                         // 24 segments from the centre, 0.27 radians apart with length 200 and
                         // widths cycling 1, 2, 3. The int cast drops fractions, so i = 0 ends at
                         // (520, 240) with width 1.
                         for (int i = 0; i < 24; ++i)
                             Velkor::DrawLineSegment(320, 240, 320 + int(200 * std::cos(i * 0.27)),
                                                     240 + int(200 * std::sin(i * 0.27)), colour, 1 + i % 3);
                         // Each shape is drawn once with the last argument 0 and once with 1.
                         Velkor::DrawRectangle(10, 10, 90, 60, colour, 0);
                         Velkor::DrawRectangle(100, 10, 180, 60, colour, 1);
                         Velkor::DrawCircle(60, 400, 37, colour, 0);
                         Velkor::DrawCircle(160, 400, 16, colour, 1);
                         Velkor::DrawEllipse(560, 80, 70, 23, colour, 0);
                         Velkor::DrawEllipse(560, 400, 19, 61, colour, 1);
                         Velkor::DrawTriangle(400, 300, 470, 320, 420, 470, colour, 1);
                         Velkor::DrawTriangle(200, 300, 270, 320, 220, 470, colour, 0);
                     }});
    cases.push_back({"shapes blended, tinted and clipped", 1, [](const Graphics& g) {
                         Velkor::DrawGraphic(0, 0, g.backdrop, 0);
                         Velkor::SetDrawTint(200, 255, 90);
                         Velkor::SetBlendMode(1, 150);
                         // The clip lies inside the backdrop, and the circle, line and rectangle
                         // all cross its edges.
                         Velkor::SetDrawClipRect(20, 10, 80, 50);
                         Velkor::DrawCircle(35, 25, 12, Velkor::MakeColour(255, 255, 255), 1);
                         Velkor::DrawLineSegment(0, 49, 96, 39, Velkor::MakeColour(0, 255, 255), 1);
                         // The rectangle uses a second blend mode with its own parameter, over
                         // what the circle and line left.
                         Velkor::SetBlendMode(2, 90);
                         Velkor::DrawRectangle(50, 12, 78, 36, Velkor::MakeColour(255, 0, 0), 0);
                     }, false, true});
    return cases;
}

// Graphics are loaded once per back end. Each case is reset, drawn, presented and read back, so
// frame i belongs to cases[i].
std::vector<Testing::WindowFrame> RenderCases(const std::vector<DrawingCase>& cases) {
    Graphics graphics = LoadGraphics();
    std::vector<Testing::WindowFrame> frames;
    for (const DrawingCase& c : cases) {
        ResetDrawing();
        c.draw(graphics);
        Velkor::PresentFrame();
        frames.push_back(Testing::ReadWindowFrame());
    }
    return frames;
}

// Every case on both back ends, with the screen at the desktop's depth.
void CompareCases(int desktopBits) {
    // The case list is built once, so both back ends run identical lambdas.
    const std::vector<DrawingCase> cases = DrawingCases();
    // Each back end gets a full Start and End of its own, so no handle from one run is used in the
    // other.
    BackEnds::Start(GpuBackEnd::Cpu, false, desktopBits);
    const std::vector<Testing::WindowFrame> cpu = RenderCases(cases);
    BackEnds::End();
    BackEnds::Start(GpuBackEnd::Gl, false, desktopBits);
    const std::vector<Testing::WindowFrame> gl = RenderCases(cases);
    BackEnds::End();
    ASSERT_EQ(cpu.size(), cases.size());
    ASSERT_EQ(gl.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<uint32_t>& pixels = cpu[i].pixels;
        // A CPU frame that is all one colour means the case drew nothing, and a match would then
        // prove nothing.
        EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [&](uint32_t pixel) { return pixel != pixels[0]; }))
            << cases[i].name << " draws nothing";
        // A blending case on a 16-bit screen gets 9. Every other case keeps its own tolerance, so
        // "tints" stays exact at 16 bits.
        const int tolerance = desktopBits == 16 && cases[i].blends ? 9 : cases[i].tolerance;
        Difference difference = Compare(cases[i].name, cpu[i], gl[i], tolerance);
        // The bound truncates: a 640 x 480 frame allows 307200 / 4000 = 76 differing pixels.
        if (cases[i].freeAngle)
            EXPECT_LE(difference.pixels, cpu[i].width * cpu[i].height / 4000) << difference.first;
        else
            EXPECT_EQ(difference.first, "");
    }
}

TEST_F(BackEnds, DrawingMatchesTheCpuDevice) { CompareCases(32); }
TEST_F(BackEnds, DrawingOnASixteenBitScreenMatchesTheCpuDevice) { CompareCases(16); }

// ---- How the back end is named ----------------------------------------------------------------

// Chosen by itself the library passes over a GL whose renderer names itself
// a software one; a card's driver built on the same compiler is no such one.
TEST(GlRenderer, SoftwareOnesAreToldByTheirNames) {
    // The fourth name contains "LLVM" like the first but must not count as software, so matching
    // that word alone would fail it.
    struct Case {
        const char* renderer;
        bool software;
    };
    for (Case c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
                   Case{"Software Rasterizer", true}, Case{"Example card (driver, LLVM 15.0.6, DRM 3.49)", false},
                   Case{"Example card/PCIe/SSE2", false}})
        EXPECT_EQ(Platform::GpuGl::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// Capture starts before Start and the log is enabled there, so the start-up lines are taken. The
// GL line is matched only up to "on ", so whatever follows is not compared.
TEST_F(BackEnds, LogNamesTheBackEndInUse) {
    struct Case {
        GpuBackEnd backEnd;
        const char* line;
    };
    for (const Case& c : {Case{GpuBackEnd::Cpu, "Driver:velkor-cpu  Description:Velkor CPU renderer"},
                          Case{GpuBackEnd::Gl, "Driver:velkor-gl  Description:Velkor OpenGL device on "}}) {
        Testing::CaptureDebugOutput();
        Start(c.backEnd, true);
        std::string log = Testing::TakeDebugOutput();
        // The library is ended before capture stops, so its closing output goes into the capture
        // and not elsewhere.
        End();
        Testing::StopCapturingDebugOutput();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

// Starts with Automatic so that only the program's choice decides. Values 1 and 2 are taken; 3 and
// -1 are refused with -1.
TEST_F(BackEnds, ProgramChoosesTheBackEnd) {
    if (getenv("VELKOR_GPU")) GTEST_SKIP() << "VELKOR_GPU in the environment overrides the program's choice";
    EXPECT_EQ(Velkor::SetGraphicsBackEnd(3), -1);
    EXPECT_EQ(Velkor::SetGraphicsBackEnd(-1), -1);
    for (int backEnd : {1, 2}) {
        ASSERT_EQ(Velkor::SetGraphicsBackEnd(backEnd), 0);
        Testing::CaptureDebugOutput();
        Start(GpuBackEnd::Automatic, true);
        std::string log = Testing::TakeDebugOutput();
        End();
        Testing::StopCapturingDebugOutput();
        EXPECT_NE(log.find(backEnd == 1 ? "Driver:velkor-cpu" : "Driver:velkor-gl"), std::string::npos) << log;
    }
    // Sets the choice back to 0, so later tests that start on Automatic are not pinned to the GL
    // back end.
    Velkor::SetGraphicsBackEnd(0);
}

// ---- Tonvia's frame ----------------------------------------------------------------------

// A picture dropped, shown with the buttons, one of them under the mouse.
Testing::WindowFrame TonviaFrame(GpuBackEnd backEnd) {
    // The program's SetUp starts the library itself, so nothing here calls Start. The audio is set
    // back after the block, once the program is gone.
    Testing::UseGpuBackEnd(backEnd);
    Velkor::RestoreDefaultWindowSettings();
    Testing::UseAudioOutput(Testing::AudioOutput::Manual);
    Testing::UseHeadlessMessageBox();
    WriteFile("dropped.bmp", BmpBytes(40, 30, ColourPattern(3)));
    // Stays 0 x 0 if SetUp fails, which the width check of 640 in the test then reports.
    Testing::WindowFrame frame;
    {
        Tonvia::Program program;
        if (program.SetUp() != 0) return frame;
        program.RunFrame();
        Testing::InjectDroppedFiles({(fs::current_path() / "dropped.bmp").string()});
        // Runs at most 20 more frames, stopping as soon as the dropped picture is reported loaded.
        for (int i = 0; i < 20 && !program.Observe().loaded; ++i) program.RunFrame();
        Platform::Rect client = Platform::ClientRectangle(Velkor::QueryMainWindow());
        // The cursor goes to client point (200, 420), so hover drawing is part of the compared
        // frame.
        Testing::InjectCursorPosition(client.left + 200, client.top + 420);
        usleep(2000);  // the mouse is read at most once a millisecond
        program.RunFrame();
        frame = Testing::ReadWindowFrame();
        // The library is ended inside the block, before the program is destroyed at its closing
        // brace.
        Velkor::EndLibrary();
    }
    Testing::UseAudioOutput(Testing::AudioOutput::Device);
    return frame;
}

TEST_F(BackEnds, TonviasFrameIsTheSame) {
    Testing::WindowFrame cpu = TonviaFrame(GpuBackEnd::Cpu);
    Testing::WindowFrame gl = TonviaFrame(GpuBackEnd::Gl);
    ASSERT_EQ(cpu.width, 640);
    EXPECT_NE(cpu.At(320, 240), 0u) << "the picture is shown";
    // The whole frame must match exactly, with no tolerance.
    EXPECT_EQ(FirstDifference("Tonvia's frame", cpu, gl, 0), "");
}

// ---- Texture formats through the device ---------------------------------------------------------

struct QuadVertex {
    // The field order must match the format set by SetFVF: a position with rhw, a diffuse colour,
    // then one texture coordinate pair, 28 bytes in all, passed as the stride.
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// An 8 x 8 texture of the format, filled with the same pseudo-random bytes,
// drawn four times enlarged with its alpha blended over grey, and the back
// buffer read back through its lock.
std::vector<uint32_t> DrawTexture(Platform::GpuFormat format, Platform::Window* window) {
    using namespace Platform;
    // Stays empty if any creation fails; the test's size check then names the format.
    std::vector<uint32_t> pixels;
    GpuSystem* system = CreateGpuSystem(kGpuSdkVersion);
    if (!system) return pixels;
    GpuPresentParameters parameters;
    // The 32 x 32 back buffer is four times the 8 x 8 texture in each direction.
    parameters.backBufferWidth = parameters.backBufferHeight = 32;
    parameters.backBufferFormat = GpuFormat::X8R8G8B8;
    parameters.swapEffect = GpuSwapEffect::Copy;
    parameters.windowed = true;
    // Without a lockable back buffer, the read-back lock below could not be taken.
    parameters.flags = kGpuPresentFlagLockableBackBuffer;
    GpuDevice* device = nullptr;
    GpuTexture* texture = nullptr;
    GpuSurface* backBuffer = nullptr;
    // The texture is made only once the device exists. Each object is released below only if it
    // was obtained.
    if (system->CreateDevice(0, GpuDeviceType::Hardware, window, kGpuCreateSoftwareVertexProcessing, &parameters,
                             &device) == kGpuOk &&
        device->CreateTexture(8, 8, 1, 0, format, GpuPool::Managed, &texture) == kGpuOk) {
        GpuLockedRect locked;
        texture->LockRect(0, &locked, nullptr, 0);
        uint32_t seed = 12345;
        // Rows of 8 texels, or of two 4 x 4 blocks.
        const bool blocks = format >= GpuFormat::Dxt1;
        const int rows = blocks ? 2 : 8;
        // Bytes per row: Dxt1 has two 8-byte blocks (16), the other DXTs two 16-byte blocks (32).
        // The 32-bit formats take 8 * 4 = 32, L8 takes 8, and the remaining 16-bit formats 8 * 2 =
        // 16.
        const int rowBytes = format == GpuFormat::Dxt1 ? 16
                             : blocks || format == GpuFormat::A8R8G8B8 || format == GpuFormat::X8R8G8B8 ? 32
                             : format == GpuFormat::L8                                                ? 8
                                                                                                      : 16;
        // Rows start at multiples of the pitch, so padding past rowBytes is untouched. The fixed
        // seed gives both back ends the same bytes.
        for (int row = 0; row < rows; ++row)
            for (int i = 0; i < rowBytes; ++i) {
                // Each byte advances the seed once and keeps its bits 16 to 23.
                seed = seed * 1103515245 + 12345;
                static_cast<uint8_t*>(locked.bits)[row * locked.pitch + i] = uint8_t(seed >> 16);
            }
        texture->UnlockRect(0);
        // The grey clear is what texel alpha mixes with once blending is on.
        device->Clear(0, nullptr, kGpuClearTarget, 0xFF808080, 1, 0);
        device->BeginScene();
        device->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse | (1 << kGpuFvfTexCountShift));
        device->SetTexture(0, texture);
        device->SetRenderState(GpuRenderState::CullMode, kGpuCullNone);
        // Source alpha against inverse source alpha: each texel covers the grey by its own alpha,
        // so every format's alpha takes part in the comparison.
        device->SetRenderState(GpuRenderState::AlphaBlendEnable, 1);
        device->SetRenderState(GpuRenderState::SourceBlend, kGpuBlendSourceAlpha);
        device->SetRenderState(GpuRenderState::DestinationBlend, kGpuBlendInverseSourceAlpha);
        device->SetTextureStageState(0, GpuStageState::ColourOperation, kGpuOpSelectArgument1);
        device->SetTextureStageState(0, GpuStageState::AlphaOperation, kGpuOpSelectArgument1);
        // Corners at -0.5 and 31.5 assume pixel centres at whole coordinates. Pixel x then gets u
        // = (x + 0.5) / 32, so pixels 0 to 3 sample texel 0 and pixels 4 to 7 texel 1: each texel
        // covers a 4 x 4 block.
        const QuadVertex quad[6] = {{-0.5f, -0.5f, 0, 1, ~0u, 0, 0},  {31.5f, -0.5f, 0, 1, ~0u, 1, 0},
                                    {-0.5f, 31.5f, 0, 1, ~0u, 0, 1},  {31.5f, 31.5f, 0, 1, ~0u, 1, 1},
                                    {-0.5f, 31.5f, 0, 1, ~0u, 0, 1},  {31.5f, -0.5f, 0, 1, ~0u, 1, 0}};
        // Two triangles, vertices 0 to 2 and 3 to 5, together cover the square.
        device->DrawPrimitiveUP(GpuPrimitive::TriangleList, 2, quad, sizeof(QuadVertex));
        device->EndScene();
        if (device->GetBackBuffer(0, 0, 0, &backBuffer) == kGpuOk &&
            backBuffer->LockRect(&locked, nullptr, kGpuLockReadOnly) == kGpuOk) {
            // The pitch is in bytes, so it is divided by 4 for 32-bit pixels. The mask drops the
            // unused top byte of X8R8G8B8.
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    pixels.push_back(static_cast<const uint32_t*>(locked.bits)[y * locked.pitch / 4 + x] & 0xFFFFFF);
            backBuffer->UnlockRect();
        }
    }
    // Released in the reverse of the order they were obtained, and only those that were.
    if (backBuffer) backBuffer->Release();
    if (texture) texture->Release();
    if (device) device->Release();
    system->Release();
    return pixels;
}

TEST_F(BackEnds, EveryTextureFormatSamplesAlike) {
    using Platform::GpuFormat;
    // The window class is unregistered by name once every format has been drawn.
    Platform::WindowClass windowClass{"VelkorGlFormats", Platform::DefaultWindowProcedure};
    ASSERT_TRUE(Platform::RegisterWindowClass(windowClass));
    Platform::Window* window = Platform::CreateWindow("VelkorGlFormats", "formats", Platform::kStyleCaption, 0, 0, 0, 32, 32);
    ASSERT_NE(window, nullptr);
    // Blocks go to GL as blocks, where the driver's decoder may round their
    // end points and mixtures differently from the CPU device's by 1.
    struct Case {
        GpuFormat format;
        int tolerance;
    };
    for (const Case& c : {Case{GpuFormat::A8R8G8B8, 0}, Case{GpuFormat::X8R8G8B8, 0}, Case{GpuFormat::R5G6B5, 0},
                          Case{GpuFormat::X1R5G5B5, 0}, Case{GpuFormat::A1R5G5B5, 0}, Case{GpuFormat::A4R4G4B4, 0},
                          Case{GpuFormat::L8, 0}, Case{GpuFormat::A8L8, 0}, Case{GpuFormat::Dxt1, 1},
                          Case{GpuFormat::Dxt2, 1}, Case{GpuFormat::Dxt3, 1}, Case{GpuFormat::Dxt4, 1},
                          Case{GpuFormat::Dxt5, 1}}) {
        // The back end is switched before each DrawTexture, so the two lists come from the two
        // back ends drawing the same bytes into the same window.
        Testing::UseGpuBackEnd(GpuBackEnd::Cpu);
        std::vector<uint32_t> cpu = DrawTexture(c.format, window);
        Testing::UseGpuBackEnd(GpuBackEnd::Gl);
        std::vector<uint32_t> gl = DrawTexture(c.format, window);
        // 1024 pixels means every step of DrawTexture succeeded. A failure names the format.
        ASSERT_EQ(cpu.size(), 32u * 32u) << Platform::GpuFormatName(c.format);
        ASSERT_EQ(gl.size(), cpu.size()) << Platform::GpuFormatName(c.format);
        // The lists are wrapped as 32 x 32 frames so that the frame comparison can be reused.
        Testing::WindowFrame a{32, 32, cpu, 0}, b{32, 32, gl, 0};
        EXPECT_EQ(FirstDifference(Platform::GpuFormatName(c.format), a, b, c.tolerance), "");
    }
    Platform::DestroyWindow(window);
    Platform::UnregisterWindowClass("VelkorGlFormats");
}

}  // namespace
