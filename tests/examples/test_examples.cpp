// The examples run by their own frame loops on the headless platform: keys
// pressed and released at given frames, frames read as they are shown, the
// window closed at the end; then what the frames show is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"

// The examples' main functions, renamed.
int SpritesMain();
int RotateBlendMain();
int SoundMain();
int ArchiveMain();
int GameMain();
int MouseMain();
int HelloTextMain();
int ShapesMain();
int DrawableMain();
int FirstProgramMain();

namespace {

namespace Testing = Platform::Testing;
using Testing::WindowFrame;

// Virtual keys as the window system reports them.
constexpr int kVkS = 83, kVkEscape = 27;
constexpr int kVkReturn = 13, kVkSpace = 32, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkM = 77, kVkLeftShift = 160;

// A scripted run of one example.
class ExampleRun {
public:
    ExampleRun& At(uint64_t frame, std::function<void()> action) {
        actions_.emplace(frame, std::move(action));
        return *this;
    }
    // The key is down from the frame `from` shows until the one `to` shows.
    ExampleRun& Hold(int virtualKey, uint64_t from, uint64_t to) {
        At(from, [virtualKey] { Testing::InjectKey(virtualKey, true); });
        return At(to, [virtualKey] { Testing::InjectKey(virtualKey, false); });
    }
    ExampleRun& Tap(int virtualKey, uint64_t frame) { return Hold(virtualKey, frame, frame + 1); }
    ExampleRun& Capture(uint64_t frame) {
        return At(frame, [this, frame] { frames_[frame] = Testing::ReadWindowFrame(); });
    }

    // Runs the example in a scratch folder holding the assets until the
    // window is closed after frame `closeAt`; true when it returned 0 having
    // shown every frame up to there.
    bool Run(int (*example)(), uint64_t closeAt, const char* name) {
        auto [result, lastShown] = Play(example, closeAt, name);
        EXPECT_EQ(result, 0);
        EXPECT_GE(lastShown, closeAt);
        return result == 0 && lastShown >= closeAt;
    }
    // Runs an example that ends by itself (closed after `limit` frames when
    // it does not); the last frame it showed.
    uint64_t RunUntilItEnds(int (*example)(), uint64_t limit, const char* name) {
        auto [result, lastShown] = Play(example, limit, name);
        EXPECT_EQ(result, 0);
        return lastShown;
    }
    // Done in the scratch folder before the example starts.
    ExampleRun& SetUp(std::function<void()> setUp) {
        setUp_ = std::move(setUp);
        return *this;
    }

    const WindowFrame& Frame(uint64_t frame) { return frames_.at(frame); }

private:
    // The example's result and the last frame it showed.
    std::pair<int, uint64_t> Play(int (*example)(), uint64_t closeAt, const char* name) {
        HeadlessGraphics headless(name);
        std::filesystem::copy(VELKOR_EXAMPLE_ASSETS, headless.Folder() / "assets");
        if (setUp_) setUp_();
        uint64_t lastShown = 0;
        Testing::SetFrameShownHook([&](uint64_t shown) {
            lastShown = shown;
            auto [first, last] = actions_.equal_range(shown);
            for (auto it = first; it != last; ++it) it->second();
            // Closed once, and again each frame it keeps running after.
            if (shown >= closeAt) Testing::InjectClose();
        });
        int result = example();
        Testing::SetFrameShownHook(nullptr);
        return {result, lastShown};
    }

    std::multimap<uint64_t, std::function<void()>> actions_;
    std::map<uint64_t, WindowFrame> frames_;
    std::function<void()> setUp_;
};

int Red(uint32_t pixel) { return int(pixel >> 16 & 0xFF); }
int Green(uint32_t pixel) { return int(pixel >> 8 & 0xFF); }
int Blue(uint32_t pixel) { return int(pixel & 0xFF); }
bool Near(uint32_t pixel, int red, int green, int blue, int tolerance = 24) {
    return std::abs(Red(pixel) - red) <= tolerance && std::abs(Green(pixel) - green) <= tolerance &&
           std::abs(Blue(pixel) - blue) <= tolerance;
}

// Where the pixels of a kind lie in a frame (or in a box of it, right and
// bottom included): their bounding box and count.
struct Found {
    int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
};
struct Box {
    int left = 0, top = 0, right = 1 << 30, bottom = 1 << 30;
};
Found Find(const WindowFrame& frame, const std::function<bool(uint32_t)>& kind, Box box = {}) {
    Found found;
    for (int y = std::max(box.top, 0); y <= std::min(box.bottom, frame.height - 1); ++y)
        for (int x = std::max(box.left, 0); x <= std::min(box.right, frame.width - 1); ++x) {
            if (!kind(frame.At(x, y))) continue;
            ++found.count;
            found.left = std::min(found.left, x);
            found.right = std::max(found.right, x);
            found.top = std::min(found.top, y);
            found.bottom = std::max(found.bottom, y);
        }
    return found;
}

// The character's body colours in assets/sheet.png.
bool IsGreenBody(uint32_t pixel) { return Near(pixel, 60, 200, 90); }
bool IsOrangeBody(uint32_t pixel) { return Near(pixel, 240, 140, 40); }

TEST(Examples, SpritesWalkWithTheKeysAndChangeColourOnSpace) {
    ExampleRun run;
    run.Capture(10).Hold(kVkRight, 10, 30).Capture(30).Tap(kVkSpace, 32).Capture(34);
    run.Hold(kVkLeft, 40, 45).Capture(45).Hold(kVkLeftShift, 50, 61).Hold(kVkRight, 50, 60).Capture(61);
    ASSERT_TRUE(run.Run(SpritesMain, 61, "sprites"));

    Found start = Find(run.Frame(10), IsGreenBody), walked = Find(run.Frame(30), IsGreenBody);
    ASSERT_GT(start.count, 300);
    EXPECT_EQ(walked.count, start.count);
    EXPECT_EQ(walked.CentreX() - start.CentreX(), 20 * 3);  // 20 frames at 3 pixels
    EXPECT_EQ(walked.CentreY(), start.CentreY());

    EXPECT_EQ(Find(run.Frame(34), IsGreenBody).count, 0);
    Found orange = Find(run.Frame(34), IsOrangeBody);
    EXPECT_EQ(orange.count, start.count);
    EXPECT_EQ(orange.CentreX(), walked.CentreX());

    // The eye (white) looks the way it walks: mirrored after walking left.
    auto eyeOffset = [](const WindowFrame& frame) {
        Found body = Find(frame, IsOrangeBody);
        Found eye = Find(frame, [](uint32_t pixel) { return Near(pixel, 255, 255, 255, 0); },
                         {body.left, body.top, body.right, body.bottom});
        return eye.count > 0 ? eye.CentreX() - body.CentreX() : 0;
    };
    EXPECT_GT(eyeOffset(run.Frame(34)), 2);
    EXPECT_LT(eyeOffset(run.Frame(45)), -2);

    // Shift runs: 10 frames at 6 pixels.
    Found turned = Find(run.Frame(45), IsOrangeBody), ran = Find(run.Frame(61), IsOrangeBody);
    EXPECT_EQ(ran.CentreX() - turned.CentreX(), 10 * 6);
}

// The arrow of assets/arrow.png: a red head and a blue shaft.
bool IsArrowHead(uint32_t pixel) { return Near(pixel, 255, 60, 60, 40); }
bool IsArrowShaft(uint32_t pixel) { return Near(pixel, 40, 120, 255, 40); }

TEST(Examples, RotateBlendTurnsScalesAddsAndFades) {
    ExampleRun run;
    run.Capture(10).Hold(kVkRight, 10, 40).Capture(40).Hold(kVkUp, 45, 60).Capture(60);
    ASSERT_TRUE(run.Run(RotateBlendMain, 60, "rotate-blend"));

    // The turning arrow is centred on (160, 200); the faded ones lie below 300.
    Box turning{0, 60, 320, 340};
    Found head = Find(run.Frame(10), IsArrowHead, turning), shaft = Find(run.Frame(10), IsArrowShaft, turning);
    EXPECT_GT(head.CentreX(), 160 + 10);
    EXPECT_LT(shaft.CentreX(), 160 - 10);
    EXPECT_NEAR(head.CentreY(), 200, 2);

    // 30 frames of 3 degrees: a quarter turn clockwise, the head below.
    Found turned = Find(run.Frame(40), IsArrowHead, turning);
    EXPECT_GT(turned.CentreY(), 200 + 10);
    EXPECT_NEAR(turned.CentreX(), 160, 2);
    EXPECT_EQ(turned.bottom - turned.top, head.right - head.left);

    // 15 frames of 3 %: about 1.56 times as long.
    Found grown = Find(run.Frame(60), IsArrowHead, turning);
    EXPECT_NEAR(double(grown.bottom - grown.top) / (turned.bottom - turned.top), 1.56, 0.1);

    // Added light: white where the three glows meet, red where only the
    // red one shines (on the background 30, 30, 40).
    const WindowFrame& frame = run.Frame(10);
    EXPECT_TRUE(Near(frame.At(450, 187), 255, 255, 255, 50)) << std::hex << frame.At(450, 187);
    uint32_t redOnly = frame.At(395, 150);
    EXPECT_GT(Red(redOnly), 150);
    EXPECT_TRUE(Near(redOnly & 0x00FFFF, 0, 30, 40, 2)) << std::hex << redOnly;

    // The faded arrows' shafts: S a + D (1 - a) with a = 255, 160, 64 / 255.
    for (int i = 0; i < 3; ++i) {
        double a = (i == 0 ? 255 : i == 1 ? 160 : 64) / 255.0;
        uint32_t pixel = frame.At(60 + 150 * i + 16, 380 + 16);
        EXPECT_TRUE(Near(pixel, int(40 * a + 30 * (1 - a)), int(120 * a + 30 * (1 - a)),
                         int(255 * a + 40 * (1 - a)), 3))
            << i << ": " << std::hex << pixel;
    }
}

// How loud each side of the manual audio output is over the next `frames`
// frames it mixes: the root mean square of its samples.
struct Loudness {
    double left = 0, right = 0;
};
Loudness Listen(uint32_t frames) {
    Testing::ReadMixedAudio();  // what was mixed before is not heard now
    EXPECT_TRUE(Testing::AdvanceAudio(frames));
    std::vector<int16_t> samples = Testing::ReadMixedAudio();
    Loudness loudness;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        loudness.left += double(samples[i]) * samples[i];
        loudness.right += double(samples[i + 1]) * samples[i + 1];
    }
    size_t count = std::max<size_t>(samples.size() / 2, 1);
    return {std::sqrt(loudness.left / count), std::sqrt(loudness.right / count)};
}

bool IsBright(uint32_t pixel) { return Red(pixel) > 100 && Green(pixel) > 100 && Blue(pixel) > 100; }

TEST(Examples, SoundLoopsMusicWithVolumeAndPanAndPlaysTheBeep) {
    std::map<uint64_t, Loudness> heard;
    ExampleRun run;
    auto listen = [&](uint64_t frame) { run.At(frame, [&heard, frame] { heard[frame] = Listen(4410); }); };
    run.SetUp([] { Testing::UseAudioOutput(Testing::AudioOutput::Manual); });
    listen(10);
    run.Capture(10).Hold(kVkRight, 12, 42).Capture(45).Hold(kVkDown, 50, 80).Capture(85);
    listen(45);
    listen(85);
    run.Tap(kVkM, 90).Tap(kVkSpace, 100);
    listen(95);
    listen(102);
    ASSERT_TRUE(run.Run(SoundMain, 102, "sound"));

    // Centred: both sides alike.
    Loudness centre = heard[10];
    EXPECT_GT(centre.left, 1000);
    EXPECT_NEAR(centre.right / centre.left, 1.0, 0.02);
    // Panned right: the left side silent, the right one 3 dB up.
    EXPECT_LT(heard[45].left, 10);
    EXPECT_NEAR(heard[45].right / centre.right, std::sqrt(2.0), 0.1);
    // 30 frames down by 5: volume 105, amplitude 105 / 255 of the full one.
    EXPECT_NEAR(heard[85].right / heard[45].right, 105.0 / 255, 0.06);
    // M halts the music; the beep then sounds alone, from both sides.
    EXPECT_LT(heard[95].left + heard[95].right, 10);
    EXPECT_GT(heard[102].left, 1000);
    EXPECT_NEAR(heard[102].right / heard[102].left, 1.0, 0.02);

    // The dot sits at the music's place and shrinks with its volume.
    Box field{0, 100, 639, 420};
    Found centred = Find(run.Frame(10), IsBright, field), right = Find(run.Frame(45), IsBright, field);
    Found quiet = Find(run.Frame(85), IsBright, field);
    EXPECT_NEAR(centred.CentreX(), 320, 2);
    EXPECT_NEAR(right.CentreX(), 560, 2);
    EXPECT_LT(quiet.right - quiet.left, (right.right - right.left) * 3 / 4);
}

TEST(Examples, ArchiveDrawsTheMapItHoldsWithItsTiles) {
    ExampleRun run;
    run.Capture(10);
    ASSERT_TRUE(run.Run(ArchiveMain, 10, "archive"));
    ASSERT_FALSE(std::filesystem::exists(VELKOR_EXAMPLE_ASSETS "/pack"));  // only the archive has them

    // The middle of a tile of each kind in the map of assets/pack.vka: the
    // wall, the lake's centre, its shore, the grass between.
    const WindowFrame& frame = run.Frame(10);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    struct Tile {
        int column, row, red, green, blue;
    };
    for (const Tile& tile : {Tile{0, 0, 130, 130, 140}, Tile{19, 7, 130, 130, 140}, Tile{9, 7, 40, 90, 220},
                             Tile{5, 7, 230, 210, 120}, Tile{2, 7, 70, 170, 60}}) {
        uint32_t pixel = frame.At(tile.column * 16 + 8, tile.row * 16 + 8);
        EXPECT_TRUE(Near(pixel, tile.red, tile.green, tile.blue, 0))
            << tile.column << ", " << tile.row << ": " << std::hex << pixel;
    }
}

// The game's screen: the score's text at the top left, a small green player
// for each life at the top right, the squad in orange, GAME OVER in red.
Box kScoreText{8, 8, 200, 24};
int LivesShown(const WindowFrame& frame) {
    int lives = 0;
    for (int slot = 0; slot < 5; ++slot) {
        int x = 640 - 20 - slot * 24;
        lives += Find(frame, IsGreenBody, {x - 8, 12, x + 8, 28}).count > 0;
    }
    return lives;
}
bool ShowsGameOver(const WindowFrame& frame) {
    return Find(frame, [](uint32_t pixel) { return Near(pixel, 255, 60, 60, 30); }, {150, 180, 490, 250}).count > 300;
}
std::vector<uint32_t> Pixels(const WindowFrame& frame, Box box) {
    std::vector<uint32_t> pixels;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) pixels.push_back(frame.At(x, y));
    return pixels;
}

TEST(Examples, GameScoresHitsEndsWhenLivesAreGoneAndRestarts) {
    // Shoot for a second, then stand still under the bombs until the game
    // is over, and play again.
    ExampleRun run;
    run.Hold(kVkSpace, 10, 70).Tap(kVkReturn, 320);
    for (uint64_t frame : {10, 70, 160, 240, 310, 325}) run.Capture(frame);
    ASSERT_TRUE(run.Run(GameMain, 325, "game"));

    const WindowFrame &start = run.Frame(10), &shot = run.Frame(70);
    int oneEnemy = Find(start, IsOrangeBody).count / 24;  // the squad is 8 x 3
    ASSERT_GT(oneEnemy, 300);
    // A hit: an enemy fewer, and the score's text changed.
    int hits = (Find(start, IsOrangeBody).count - Find(shot, IsOrangeBody).count) / oneEnemy;
    EXPECT_GE(hits, 1);
    EXPECT_EQ(Find(start, IsOrangeBody).count - Find(shot, IsOrangeBody).count, hits * oneEnemy);
    EXPECT_NE(Pixels(shot, kScoreText), Pixels(start, kScoreText));

    // A life lost to each bomb, then the game is over.
    EXPECT_EQ(LivesShown(start), 3);
    EXPECT_EQ(LivesShown(run.Frame(160)), 2);
    EXPECT_EQ(LivesShown(run.Frame(240)), 1);
    EXPECT_FALSE(ShowsGameOver(run.Frame(240)));
    EXPECT_EQ(LivesShown(run.Frame(310)), 0);
    EXPECT_TRUE(ShowsGameOver(run.Frame(310)));

    // Enter starts again: three lives, score 0, the whole squad.
    const WindowFrame& again = run.Frame(325);
    EXPECT_FALSE(ShowsGameOver(again));
    EXPECT_EQ(LivesShown(again), 3);
    EXPECT_EQ(Pixels(again, kScoreText), Pixels(start, kScoreText));
    EXPECT_EQ(Find(again, IsOrangeBody).count, Find(start, IsOrangeBody).count);
}

// The pointer to a point of the main window's client area.
void Point(int x, int y) {
    Platform::Rect client = Platform::ClientRectangle(Velkor::QueryMainWindow());
    Testing::InjectCursorPosition(client.left + x, client.top + y);
}

TEST(Examples, MouseDragsWithTheLeftButtonSizesByWheelAndRecoloursOnRight) {
    ExampleRun run;
    // A drag from the character's middle, then one that starts off it.
    run.Capture(10).At(10, [] { Point(325, 245); }).At(11, [] { Testing::InjectMouseButton(1, true); });
    run.At(13, [] { Point(425, 305); }).At(15, [] { Testing::InjectMouseButton(1, false); }).Capture(17);
    run.At(18, [] { Testing::InjectWheel(2 * 120, false); }).Capture(20);
    run.At(21, [] { Testing::InjectMouseButton(2, true); }).At(22, [] { Testing::InjectMouseButton(2, false); });
    run.At(23, [] { Point(100, 100); }).At(24, [] { Testing::InjectMouseButton(1, true); });
    run.At(26, [] { Point(200, 200); }).At(28, [] { Testing::InjectMouseButton(1, false); }).Capture(30);
    ASSERT_TRUE(run.Run(MouseMain, 30, "mouse"));

    // Moved as far as the pointer: 100 right, 60 down.
    Found start = Find(run.Frame(10), IsGreenBody), dragged = Find(run.Frame(17), IsGreenBody);
    ASSERT_GT(start.count, 300);
    EXPECT_EQ(dragged.CentreX() - start.CentreX(), 100);
    EXPECT_EQ(dragged.CentreY() - start.CentreY(), 60);
    // Two notches: 1.25 x 1.25 as wide.
    Found grown = Find(run.Frame(20), IsGreenBody);
    EXPECT_NEAR(double(grown.right - grown.left + 1) / (dragged.right - dragged.left + 1), 1.5625, 0.08);
    // The right click swapped its colour; the drag off it left it in place.
    const WindowFrame& last = run.Frame(30);
    EXPECT_EQ(Find(last, IsGreenBody).count, 0);
    Found orange = Find(last, IsOrangeBody);
    EXPECT_EQ(orange.CentreX(), grown.CentreX());
    EXPECT_EQ(orange.CentreY(), grown.CentreY());
}

TEST(Examples, HelloTextDrawsJapaneseAndLatinFromUtf8) {
    ExampleRun run;
    run.Capture(10);
    ASSERT_TRUE(run.Run(HelloTextMain, 10, "hello-text"));
    const WindowFrame& frame = run.Frame(10);
    auto gold = [](uint32_t pixel) { return Near(pixel, 255, 220, 120, 10); };

    // Nine full-width characters of a 32-pixel font, each about as wide as
    // high, centred; the same bytes read as code page 932 draw wider.
    Found greeting = Find(frame, gold, {0, 170, 639, 225});
    ASSERT_GT(greeting.count, 500);
    EXPECT_GE(greeting.right - greeting.left, 9 * 29);
    EXPECT_LE(greeting.right - greeting.left, 9 * 38);
    EXPECT_NEAR(greeting.CentreX(), 320, 16);
    // The Latin line in white under it, centred too.
    Found latin = Find(frame, [](uint32_t pixel) { return Near(pixel, 255, 255, 255, 0); }, {0, 236, 639, 260});
    ASSERT_GT(latin.count, 100);
    EXPECT_NEAR(latin.CentreX(), 320, 8);
    EXPECT_LE(latin.bottom - latin.top, 16);
    // Three characters top to bottom at the right.
    Found vertical = Find(frame, gold, {580, 50, 639, 170});
    EXPECT_NEAR(vertical.bottom - vertical.top, 3 * 32, 16);
    EXPECT_LT(vertical.right - vertical.left, 40);
}

}  // namespace

namespace {
// The ball: red at half alpha over whatever lies below it.
bool IsBall(uint32_t pixel) { return Red(pixel) - Green(pixel) > 50 && Red(pixel) - Blue(pixel) > 20; }
}  // namespace

TEST(Examples, ShapesDrawTheLandscapeAndTheBallBouncesFilledOrOutlined) {
    ExampleRun run;
    run.Capture(10).Capture(20).Tap(kVkSpace, 21).Capture(24);
    ASSERT_TRUE(run.Run(ShapesMain, 24, "shapes"));
    const WindowFrame& frame = run.Frame(10);

    // Sky, ground, the sun's middle and a ray, and the frame's outline one
    // pixel wide just inside the picture's edge.
    struct Probe {
        int x, y, red, green, blue;
    };
    for (Probe probe : {Probe{100, 300, 70, 130, 200}, Probe{320, 450, 60, 140, 60}, Probe{540, 80, 255, 220, 60},
                        Probe{540, 140, 255, 220, 60}, Probe{4, 240, 0, 0, 0}, Probe{635, 240, 0, 0, 0},
                        Probe{320, 475, 0, 0, 0}, Probe{5, 240, 70, 130, 200}, Probe{634, 300, 70, 130, 200}})
        EXPECT_TRUE(Near(frame.At(probe.x, probe.y), probe.red, probe.green, probe.blue, 0))
            << probe.x << "," << probe.y << " holds " << std::hex << frame.At(probe.x, probe.y);

    // The ball moves 4 right and 3 up a frame, its disc about pi r^2 pixels.
    Found ball = Find(frame, IsBall), later = Find(run.Frame(20), IsBall);
    EXPECT_NEAR(ball.count, 3.14159 * 12 * 12, 40);
    EXPECT_EQ(ball.right - ball.left + 1, 25);
    EXPECT_EQ(later.CentreX() - ball.CentreX(), 10 * 4);
    EXPECT_EQ(later.CentreY() - ball.CentreY(), 10 * -3);
    // Space: the same circle as a one-pixel outline.
    Found outlined = Find(run.Frame(24), IsBall);
    EXPECT_EQ(outlined.right - outlined.left + 1, 25);
    EXPECT_GT(outlined.count, 50);
    EXPECT_LT(outlined.count, ball.count / 3);
}

TEST(Examples, DrawableShowsItsGraphicFourTimesAndSavesTheScreen) {
    ExampleRun run;
    Velkor::PICTURE_PIXELS saved{};
    int loaded = -1;
    run.Capture(10).Capture(20).Tap(kVkS, 21).Capture(22);
    run.At(23, [&] { loaded = Velkor::LoadPictureFile("screenshot.png", &saved); });
    ASSERT_TRUE(run.Run(DrawableMain, 23, "drawable"));

    // The three upright copies hold the same 128 x 128 pixels, the pattern's
    // blue square among them; the pattern turns from frame to frame.
    const WindowFrame& frame = run.Frame(10);
    auto differences = [](const WindowFrame& a, int ax, int ay, const WindowFrame& b, int bx, int by) {
        int count = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) count += a.At(ax + x, ay + y) != b.At(bx + x, by + y);
        return count;
    };
    EXPECT_TRUE(Near(frame.At(50, 160), 40, 60, 160, 0));
    EXPECT_EQ(differences(frame, 40, 40, frame, 200, 40), 0);
    EXPECT_EQ(differences(frame, 40, 40, frame, 40, 200), 0);
    EXPECT_GT(differences(frame, 40, 40, run.Frame(20), 40, 40), 20);
    // The turned copy, doubled, covers more than the square's area in blue.
    EXPECT_GT(Find(frame, [](uint32_t pixel) { return Near(pixel, 40, 60, 160, 8); }, {300, 180, 540, 420}).count,
              128 * 128 * 2);

    // S saved the frame it was pressed in, as it was shown.
    ASSERT_EQ(loaded, 0);
    const WindowFrame& shown = run.Frame(22);
    ASSERT_EQ(saved.width, shown.width);
    ASSERT_EQ(saved.height, shown.height);
    int mismatches = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const unsigned char* rgba = saved.rgba + (size_t(y) * saved.width + x) * 4;
            mismatches += !Near(shown.At(x, y), rgba[0], rgba[1], rgba[2], 0);
        }
    EXPECT_EQ(mismatches, 0);
    Velkor::ReleasePicture(&saved);
}

// The README's first program, as it stands there: the picture drawn where it
// says, its line of text above it, and Escape ends it by itself.
TEST(Examples, ReadmeFirstProgramDrawsItsPictureAndTextAndEndsOnEscape) {
    ExampleRun run;
    run.SetUp([] { std::filesystem::copy_file("assets/arrow.png", "picture.png"); });
    run.Capture(5).Hold(kVkEscape, 6, 7);
    EXPECT_EQ(run.RunUntilItEnds(FirstProgramMain, 100, "first-program"), 6u) << "Escape did not end it";

    Velkor::PICTURE_PIXELS picture{};
    ASSERT_EQ(Velkor::LoadPictureFile(VELKOR_EXAMPLE_ASSETS "/arrow.png", &picture), 0);
    const WindowFrame& frame = run.Frame(5);
    int differences = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* rgba = picture.rgba + (size_t(y) * picture.width + x) * 4;
            if (rgba[3] == 255) differences += !Near(frame.At(100 + x, 120 + y), rgba[0], rgba[1], rgba[2], 0);
        }
    Velkor::ReleasePicture(&picture);
    EXPECT_EQ(differences, 0);
    Found text = Find(frame, [](uint32_t pixel) { return Near(pixel, 255, 230, 90, 0); }, {0, 70, 639, 110});
    EXPECT_GT(text.count, 200);
    EXPECT_GE(text.left, 100);
    EXPECT_LE(text.left, 102);
}
