// Shapes read back from the presented frame: the pixels each covers against
// its formula at the pixel centres, outlines closed and thin with no pixel
// drawn twice, the colour under tint, blend and clip, the batching, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;

constexpr int kWidth = 640, kHeight = 480;

class Shapes : public testing::Test {
protected:
    // StartLibrary must return 0 before anything else runs, and each test starts from a cleared
    // target. A failed ASSERT here stops the test before its body.
    void SetUp() override {
        ASSERT_EQ(StartLibrary(), 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        ClearDrawTarget(nullptr);
    }
    // EndLibrary runs after every test, so each test gets a fresh library from SetUp.
    void TearDown() override { EndLibrary(); }
    // Presents first and then reads the window back, so every check is on the pixels the window
    // actually shows rather than on the draw target.
    static Testing::WindowFrame Present() {
        PresentFrame();
        return Testing::ReadWindowFrame();
    }
    // A member constructed with the fixture, so it exists before SetUp calls StartLibrary and is
    // destroyed only after TearDown's EndLibrary.
    HeadlessGraphics platform_{"shape"};
};

// Whether (x, y) lies within the ellipse about (cx, cy).
bool InEllipse(int x, int y, int cx, int cy, int rx, int ry) {
    // A zero radius reduces the ellipse to a segment along the other axis. For example, rx 0 and
    // ry 5 gives x == cx with |dy| <= 5, which is 11 pixels. Otherwise the normalised sum is
    // compared with 1 plus a tiny tolerance, so a centre whose sum lands exactly on 1 but rounds
    // just above it still counts as inside.
    const double dx = x - cx, dy = y - cy;
    if (rx == 0 || ry == 0) return (rx == 0 ? dx == 0 && std::abs(dy) <= ry : dy == 0 && std::abs(dx) <= rx);
    return dx * dx / (double(rx) * rx) + dy * dy / (double(ry) * ry) <= 1.0 + 1e-12;
}
// A pixel is on the outline when it is inside and one of its four side neighbours is outside. For
// a radius-1 circle the centre has all four neighbours inside, so it is excluded, while the four
// pixels at distance 1 are included.
bool OnEllipseOutline(int x, int y, int cx, int cy, int rx, int ry) {
    return InEllipse(x, y, cx, cy, rx, ry) &&
           (!InEllipse(x - 1, y, cx, cy, rx, ry) || !InEllipse(x + 1, y, cx, cy, rx, ry) ||
            !InEllipse(x, y - 1, cx, cy, rx, ry) || !InEllipse(x, y + 1, cx, cy, rx, ry));
}

// The pixel centre against a band: `across` and `along` in pixels from the
// first end; 1 inside, 0 outside, -1 on its edge (the fill rule decides).
int InBand(int x, int y, int x1, int y1, int x2, int y2, double thickness) {
    // `along` is the projection onto the segment and `across` is the perpendicular distance. Take
    // the 10,400 to 60,400 band of thickness 4, so half is 2. Pixel (30,401) has along 20 and
    // across 1, which gives 1. Pixel (30,402) has across exactly 2, which gives -1. Pixel (10,400)
    // has along 0, which gives -1.
    const double dx = x2 - x1, dy = y2 - y1, length = std::hypot(dx, dy);
    const double along = ((x - x1) * dx + (y - y1) * dy) / length;
    const double across = std::abs((x - x1) * dy - (y - y1) * dx) / length;
    const double half = thickness / 2;
    if (along > 0 && along < length && across < half) return 1;
    if (along < 0 || along > length || across > half) return 0;
    return -1;
}

// The pixel centre against a triangle by its edge functions.
int InTriangle(int x, int y, int x1, int y1, int x2, int y2, int x3, int y3) {
    // Each edge value is the cross product of an edge with the vector to the pixel, computed in
    // int64_t so the products cannot overflow int. If all three values have the same strict sign,
    // the pixel is inside whatever the winding. Mixed signs mean outside. A zero with no opposing
    // sign means the pixel lies on an edge and counts as either.
    auto edge = [&](int ax, int ay, int bx, int by) { return (int64_t(bx) - ax) * (y - ay) - (int64_t(by) - ay) * (x - ax); };
    const int64_t e[3] = {edge(x1, y1, x2, y2), edge(x2, y2, x3, y3), edge(x3, y3, x1, y1)};
    const bool allPositive = e[0] > 0 && e[1] > 0 && e[2] > 0, allNegative = e[0] < 0 && e[1] < 0 && e[2] < 0;
    if (allPositive || allNegative) return 1;
    const bool outside = (e[0] > 0 || e[1] > 0 || e[2] > 0) && (e[0] < 0 || e[1] < 0 || e[2] < 0);
    return outside ? 0 : -1;
}

// One shape draw paired with its per-pixel expectation, so a single loop checks every shape the
// same way.
struct CoverageCase {
    std::string name;
    std::function<int()> draw;
    std::function<int(int, int)> covers;  // 1 drawn, 0 not, -1 either
};

TEST_F(Shapes, EachCoversThePixelCentresOfItsFormula) {
    const int white = MakeColour(255, 255, 255);
    // Right and bottom are exclusive: 10 to 42 covers 32 columns. Swapped corners cover the same
    // pixels, and equal x gives nothing. Lines include their first end but not their last,
    // whichever way they run. A radius-0 outline circle is its single centre pixel.
    const std::vector<CoverageCase> cases = {
        {"point", [&] { return DrawPoint(5, 7, white); }, [](int x, int y) { return x == 5 && y == 7; }},
        {"filled rectangle", [&] { return DrawRectangle(10, 20, 42, 52, white, 1); },
         [](int x, int y) { return x >= 10 && x < 42 && y >= 20 && y < 52; }},
        {"reversed rectangle", [&] { return DrawRectangle(42, 52, 10, 20, white, 1); },
         [](int x, int y) { return x >= 10 && x < 42 && y >= 20 && y < 52; }},
        {"rectangle outline", [&] { return DrawRectangle(10, 20, 42, 52, white, 0); },
         [](int x, int y) {
             // The outline is the one-pixel border of the filled rectangle: columns 10 and 41,
             // rows 20 and 51.
             return x >= 10 && x < 42 && y >= 20 && y < 52 && (x == 10 || x == 41 || y == 20 || y == 51);
         }},
        {"empty rectangle", [&] { return DrawRectangle(10, 20, 10, 52, white, 1); }, [](int, int) { return 0; }},
        {"filled circle", [&] { return DrawCircle(100, 100, 16, white, 1); },
         [](int x, int y) { return InEllipse(x, y, 100, 100, 16, 16); }},
        {"circle outline", [&] { return DrawCircle(100, 100, 23, white, 0); },
         [](int x, int y) { return OnEllipseOutline(x, y, 100, 100, 23, 23); }},
        {"circle of radius 0", [&] { return DrawCircle(30, 30, 0, white, 0); },
         [](int x, int y) { return x == 30 && y == 30; }},
        {"filled ellipse", [&] { return DrawEllipse(200, 100, 30, 12, white, 1); },
         [](int x, int y) { return InEllipse(x, y, 200, 100, 30, 12); }},
        {"ellipse outline", [&] { return DrawEllipse(200, 100, 9, 41, white, 0); },
         [](int x, int y) { return OnEllipseOutline(x, y, 200, 100, 9, 41); }},
        {"flat ellipse", [&] { return DrawEllipse(200, 100, 0, 5, white, 1); },
         [](int x, int y) { return InEllipse(x, y, 200, 100, 0, 5); }},
        {"circle across the screen's corner", [&] { return DrawCircle(3, 2, 40, white, 1); },
         [](int x, int y) { return InEllipse(x, y, 3, 2, 40, 40); }},
        {"horizontal line, last pixel out", [&] { return DrawLineSegment(10, 300, 50, 300, white, 1); },
         [](int x, int y) { return y == 300 && x >= 10 && x < 50; }},
        {"vertical line upwards", [&] { return DrawLineSegment(60, 330, 60, 290, white, 1); },
         [](int x, int y) { return x == 60 && y > 290 && y <= 330; }},
        {"diagonal line", [&] { return DrawLineSegment(80, 310, 100, 330, white, 1); },
         [](int x, int y) { return x - 80 == y - 310 && x >= 80 && x < 100; }},
        {"thick line", [&] { return DrawLineSegment(300, 300, 330, 340, white, 5); },
         [](int x, int y) { return InBand(x, y, 300, 300, 330, 340, 5); }},
        {"thick horizontal line", [&] { return DrawLineSegment(10, 400, 60, 400, white, 4); },
         [](int x, int y) { return InBand(x, y, 10, 400, 60, 400, 4); }},
        {"filled triangle", [&] { return DrawTriangle(400, 50, 460, 70, 420, 110, white, 1); },
         [](int x, int y) { return InTriangle(x, y, 400, 50, 460, 70, 420, 110); }},
    };
    // Each case clears first, so no pixel from an earlier case is counted.
    for (const CoverageCase& c : cases) {
        ClearDrawTarget(nullptr);
        EXPECT_EQ(c.draw(), 0) << c.name;
        const Testing::WindowFrame frame = Present();
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int expected = c.covers(x, y);
                // Pixels marked -1 are skipped. A pixel counts as drawn only if it is exactly
                // 0xFFFFFF.
                if (expected < 0 || (frame.At(x, y) == 0xFFFFFF) == (expected == 1)) continue;
                // Only the first differing pixel is reported, to keep the output to one line. All
                // differing pixels are counted for the check below.
                if (differing++ == 0) ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is " << frame.At(x, y);
            }
        EXPECT_EQ(differing, 0) << c.name;
    }
}

// Drawn adding a quarter of white: a pixel drawn twice would show twice as
// bright. The lit pixels hang together through their corners, shut their
// centre off from the rest of the screen (side by side steps cannot pass)
// and hold no 2 x 2 block (one pixel wide).
TEST_F(Shapes, OutlinesAreClosedThinAndDrawEachPixelOnce) {
    // The centre is the pixel the outline must enclose. It defaults to the shapes' common centre.
    struct Outline {
        std::string name;
        std::function<void(int colour)> draw;
        int centreX = 320, centreY = 240;
    };
    std::vector<Outline> outlines;
    for (int r : {1, 2, 3, 7, 16, 31, 100})
        outlines.push_back({"circle " + std::to_string(r), [r](int colour) { DrawCircle(320, 240, r, colour, 0); }});
    for (auto [rx, ry] : {std::pair{5, 2}, {2, 9}, {60, 17}, {13, 150}})
        outlines.push_back({"ellipse " + std::to_string(rx) + " x " + std::to_string(ry),
                            [rx, ry](int colour) { DrawEllipse(320, 240, rx, ry, colour, 0); }});
    // This rectangle covers rows 200 to 202, so its inside is row 201 alone. That is why its
    // enclosed pixel is (320,201).
    outlines.push_back({"rectangle", [](int colour) { DrawRectangle(300, 200, 340, 203, colour, 0); }, 320, 201});
    // Adding a quarter of white over the cleared black gives 0x404040 for one draw and 0x808080
    // for two. The exact check in the scan below therefore catches any pixel drawn twice. The scan
    // also treats any non-zero pixel as lit, which needs the cleared frame to be black.
    SetBlendMode(BlendMode::Add, 64);
    for (const Outline& outline : outlines) {
        ClearDrawTarget(nullptr);
        outline.draw(MakeColour(255, 255, 255));
        const Testing::WindowFrame frame = Present();
        auto lit = [&](int x, int y) { return frame.At(x, y) != 0; };
        // Every pixel reached from `start` through `steps` neighbours of the same kind.
        auto reach = [&](int startX, int startY, bool litKind, bool corners) {
            // A flood fill with an explicit stack and a visited map over the whole frame. It
            // returns how many pixels it reached and the map itself.
            std::vector<char> seen(size_t(kWidth * kHeight), 0);
            std::vector<std::pair<int, int>> todo{{startX, startY}};
            seen[size_t(startY * kWidth + startX)] = 1;
            int count = 0;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                ++count;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        // The neighbour is skipped if it is the pixel itself, a diagonal step when
                        // corners are off, outside the frame, already seen, or not of the wanted
                        // kind.
                        if ((!dx && !dy) || (!corners && dx && dy) || nx < 0 || ny < 0 || nx >= kWidth ||
                            ny >= kHeight || seen[size_t(ny * kWidth + nx)] || lit(nx, ny) != litKind)
                            continue;
                        seen[size_t(ny * kWidth + nx)] = 1;
                        todo.push_back({nx, ny});
                    }
            }
            return std::pair{count, seen};
        };
        int count = 0, firstX = -1, firstY = -1;
        // The scan stops one short of the right and bottom edges so x + 1 and y + 1 stay inside
        // the frame. Every outline here is centred at 320,240 and reaches at most 150 pixels, so
        // none touches those edges.
        for (int y = 0; y + 1 < kHeight; ++y)
            for (int x = 0; x + 1 < kWidth; ++x) {
                if (!lit(x, y)) continue;
                // The first lit pixel in scan order becomes the seed for the connectivity check
                // below.
                if (count++ == 0) firstX = x, firstY = y;
                ASSERT_EQ(frame.At(x, y), 0x404040u) << outline.name << " at " << x << ", " << y;
                const bool block = lit(x + 1, y) && lit(x, y + 1) && lit(x + 1, y + 1);
                ASSERT_FALSE(block && outline.name != "rectangle") << outline.name << " at " << x << ", " << y;
            }
        ASSERT_GT(count, 3) << outline.name;
        // An 8-connected fill from the seed must reach every lit pixel, or the outline is in more
        // than one piece.
        EXPECT_EQ(reach(firstX, firstY, true, true).first, count) << outline.name << " falls apart";
        // A 4-connected fill of unlit pixels from the corner. An 8-connected outline blocks
        // 4-connected steps even where it only touches diagonally, so reaching the centre means a
        // real gap.
        const auto outside = reach(0, 0, false, false).second;
        EXPECT_FALSE(outside[size_t(outline.centreY * kWidth + outline.centreX)]) << outline.name << " has a gap";
    }
}

// The three edges of an outlined triangle are its lines: each corner once.
TEST_F(Shapes, TriangleOutlineIsItsThreeLines) {
    // With additive blending a shared corner drawn by two edges would read 0x808080. Lines leave
    // out their last pixel, so each corner is drawn once and reads 0x404040.
    SetBlendMode(BlendMode::Add, 64);
    const int white = MakeColour(255, 255, 255);
    ASSERT_EQ(DrawTriangle(100, 100, 180, 130, 120, 200, white, 0), 0);
    const Testing::WindowFrame triangle = Present();
    ClearDrawTarget(nullptr);
    DrawLineSegment(100, 100, 180, 130, white, 1);
    DrawLineSegment(180, 130, 120, 200, white, 1);
    DrawLineSegment(120, 200, 100, 100, white, 1);
    const Testing::WindowFrame lines = Present();
    // The whole frames must match, not just the edges.
    EXPECT_EQ(triangle.pixels, lines.pixels);
    for (auto [x, y] : {std::pair{100, 100}, {180, 130}, {120, 200}}) EXPECT_EQ(triangle.At(x, y), 0x404040u);
}

// The colour under the tint, with the blend parameter's alpha, inside the
// draw area only.
TEST_F(Shapes, ColourTakesTintBlendAndClip) {
    // The background (0, 0, 200) reads 0x0000C8 wherever the clip keeps the rectangle out.
    SetBackgroundColour(0, 0, 200);
    ClearDrawTarget(nullptr);
    // The tint scales each channel: 200 by 255/255 gives 200, 100 by 128/255 gives about 50, and
    // 50 by 0 gives 0.
    SetDrawTint(255, 128, 0);
    SetBlendMode(BlendMode::Alpha, 128);
    // The clip is exclusive on the right and bottom, so (19,30) is left of it and (30,60) is below
    // it.
    SetDrawClipRect(20, 20, 60, 60);
    ASSERT_EQ(DrawRectangle(0, 0, 100, 100, MakeColour(200, 100, 50), 1), 0);
    const Testing::WindowFrame frame = Present();
    // Allows one step per channel for rounding. Half of 200 may land on 100 or a neighbour.
    auto near = [](uint32_t pixel, int r, int g, int b) {
        return std::abs(int(pixel >> 16 & 255) - r) <= 1 && std::abs(int(pixel >> 8 & 255) - g) <= 1 &&
               std::abs(int(pixel & 255) - b) <= 1;
    };
    // Source (200, 50, 0) at alpha 128 over (0, 0, 200).
    EXPECT_TRUE(near(frame.At(30, 30), 100, 25, 100)) << std::hex << frame.At(30, 30);
    EXPECT_EQ(frame.At(19, 30), 0x0000C8u);
    EXPECT_EQ(frame.At(30, 60), 0x0000C8u);
}

TEST_F(Shapes, ThousandsOfShapesAreFewDeviceDraws) {
    const int colour = MakeColour(10, 200, 30);
    struct Batch {
        std::string name;
        std::function<void(int i)> draw;
        uint32_t primitives, calls;
    };
    const Batch batches[] = {
        {"rectangles", [&](int i) { DrawRectangle(i % 600, i % 440, i % 600 + 32, i % 440 + 32, colour, 1); }, 2000, 3},
        {"points", [&](int i) { DrawPoint(i % 640, i / 640, colour); }, 1000, 1},
        {"lines", [&](int i) { DrawLineSegment(i % 600, i % 470, i % 600 + 30, i % 470 + 7, colour, 1); }, 1000, 1},
    };
    for (const Batch& batch : batches) {
        ClearDrawTarget(nullptr);
        Testing::ResetGpuCallCounts();
        // Counts are reset before drawing, and PresentFrame makes the queued shapes reach the
        // device before the counters are read.
        for (int i = 0; i < 1000; ++i) batch.draw(i);
        PresentFrame();
        const Testing::GpuCallCounts counts = Testing::ReadGpuCallCounts();
        // 1000 rectangles are expected to give 2000 primitives in 3 calls. Points and lines are
        // expected to give one primitive each in a single call.
        EXPECT_EQ(counts.primitives, batch.primitives) << batch.name;
        EXPECT_EQ(counts.drawPrimitiveCalls, batch.calls) << batch.name;
    }
}

TEST_F(Shapes, RefusedCallsSayWhyInOneLine) {
    struct Refusal {
        std::function<int()> call;
        const char* line;
    };
    const Refusal refusals[] = {
        {[] { return DrawCircle(10, 10, -1, 0, 1); }, "DrawCircle: radius -1 is outside 0-32767"},
        {[] { return DrawEllipse(10, 10, 5, 40000, 0, 0); }, "DrawEllipse: radius 40000 is outside 0-32767"},
        {[] { return DrawLineSegment(0, 0, 5, 5, 0, 0); }, "DrawLineSegment: thickness 0 is below 1"},
    };
    for (const Refusal& refusal : refusals) {
        // Discards earlier output so only this call's message is searched.
        Testing::TakeDebugOutput();
        EXPECT_EQ(refusal.call(), -1) << refusal.line;
        EXPECT_NE(Testing::TakeDebugOutput().find(refusal.line), std::string::npos) << refusal.line;
    }
    // Once the library has ended, draws are refused with -1.
    EndLibrary();
    EXPECT_EQ(DrawPoint(1, 1, 0), -1);
    EXPECT_EQ(DrawTriangle(0, 0, 5, 0, 0, 5, 0, 1), -1);
}

}  // namespace
