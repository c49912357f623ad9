// Drawable graphics and saving the draw target, read back from presented
// frames and from the saved files: what is drawn into a drawable graphic
// shows when it is drawn, survives the device and the screen mode, never
// draws into itself; saved PNG and BMP files hold the target's pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/VkGraphics.h"
#include "Library/Main/Windows/VkWindow.h"
#include "PictureFiles.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
using namespace TestPictures;
namespace Testing = Platform::Testing;
namespace fs = std::filesystem;

// Matches the SetBackgroundColour(0, 0, 0x5A) in SetUp, packed as 0xRRGGBB.
constexpr uint32_t kBackground = 0x00005A;
// The drawable graphic, the picture drawn into it and where.
constexpr int kTargetWidth = 24, kTargetHeight = 12;
// The 8 x 4 picture drawn at 3,2 lies wholly inside the 24 x 12 graphic.
constexpr int kPictureWidth = 8, kPictureHeight = 4, kPictureX = 3, kPictureY = 2;
// Where the drawable graphic is drawn on the screen.
constexpr int kShownX = 10, kShownY = 20;

// Each texel's colour encodes its position: red is 1 + x and green is 1 + y. Any misplaced pixel
// therefore shows the wrong value, and no texel is black. For example, Texel(2, 3) is 0x03044D,
// the packed form of TexelColour(2, 3).
Rgba TexelColour(int x, int y) { return {uint8_t(1 + x), uint8_t(1 + y), 77, 255}; }
uint32_t Texel(int x, int y) { return uint32_t(1 + x) << 16 | uint32_t(1 + y) << 8 | 77; }

// The names in the current folder, sorted.
std::vector<std::string> FilesInFolder() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class DrawableGraphics : public testing::Test {
protected:
    // Writes the picture as a BMP built by BmpBytes and loads it. Every test then draws the same
    // known texels through picture_.
    void SetUp() override {
        ASSERT_EQ(StartLibrary(), 0);
        ASSERT_EQ(SelectDrawTarget(DrawTarget::BackBuffer), 0);
        SetBackgroundColour(0, 0, 0x5A);
        WriteFile("picture.bmp", BmpBytes(kPictureWidth, kPictureHeight, TexelColour));
        picture_ = LoadGraphicFile("picture.bmp", 0);
        ASSERT_NE(picture_, -1);
    }
    void TearDown() override { EndLibrary(); }

    // The picture drawn into the drawable graphic, the back buffer the target
    // again.
    void DrawIntoTarget(int drawable) const {
        ASSERT_EQ(SelectDrawTarget(drawable), 0);
        ASSERT_EQ(DrawGraphic(kPictureX, kPictureY, picture_, 0), 0);
        ASSERT_EQ(SelectDrawTarget(DrawTarget::BackBuffer), 0);
    }
    // Clears the back buffer, draws the whole graphic at kShownX, kShownY, presents it and reads
    // the window back.
    static Testing::WindowFrame ShowTarget(int drawable, int transparent) {
        ClearDrawTarget(nullptr);
        EXPECT_EQ(DrawGraphic(kShownX, kShownY, drawable, transparent), 0);
        PresentFrame();
        return Testing::ReadWindowFrame();
    }
    // The picture where it was drawn into the graphic; the rest of the graphic
    // transparent black: the background through it when drawn transparent
    // with its alpha, black when drawn opaque.
    static void ExpectTargetShown(const Testing::WindowFrame& frame, bool seeThrough) {
        for (int y = kShownY - 1; y <= kShownY + kTargetHeight; ++y)
            for (int x = kShownX - 1; x <= kShownX + kTargetWidth; ++x) {
                int px = x - kShownX - kPictureX, py = y - kShownY - kPictureY;
                bool inTarget = x >= kShownX && x < kShownX + kTargetWidth && y >= kShownY &&
                                y < kShownY + kTargetHeight;
                bool inPicture = px >= 0 && px < kPictureWidth && py >= 0 && py < kPictureHeight;
                // Picture pixels come first. The rest of the graphic is black when drawn opaque,
                // and the background shows through it when drawn with alpha. Outside the graphic
                // is always the background.
                uint32_t expected = inPicture ? Texel(px, py) : inTarget && !seeThrough ? 0 : kBackground;
                ASSERT_EQ(frame.At(x, y), expected) << "at (" << x << ", " << y << ")";
            }
    }

    HeadlessGraphics platform_{"drawable"};
    int picture_ = -1;
};

struct Kind {
    const char* name;
    int withAlpha;
};
// Each test runs once without an alpha channel and once with one.
const Kind kKinds[] = {{"opaque", 0}, {"with alpha", 1}};

TEST_F(DrawableGraphics, StartsTransparentBlackAndShowsWhatWasDrawnIntoIt) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        int drawable = MakeDrawableGraphic(kTargetWidth, kTargetHeight, kind.withAlpha);
        ASSERT_NE(drawable, -1);
        int width = 0, height = 0;
        ASSERT_EQ(QueryGraphicSize(drawable, &width, &height), 0);
        EXPECT_EQ(width, kTargetWidth);
        EXPECT_EQ(height, kTargetHeight);
        Testing::WindowFrame empty = ShowTarget(drawable, kind.withAlpha);
        for (int y = kShownY; y < kShownY + kTargetHeight; ++y)
            for (int x = kShownX; x < kShownX + kTargetWidth; ++x)
                ASSERT_EQ(empty.At(x, y), kind.withAlpha ? kBackground : 0u) << "at (" << x << ", " << y << ")";
        DrawIntoTarget(drawable);
        ExpectTargetShown(ShowTarget(drawable, kind.withAlpha), kind.withAlpha);
        DeleteGraphic(drawable);
    }
}

// What was drawn into it is kept through every way the device changes,
// also when the graphic is the draw target as it happens.
TEST_F(DrawableGraphics, ContentsSurviveTheDeviceAndTheScreenMode) {
    struct Event {
        const char* name;
        bool whileTarget;
        std::function<void()> happen;
    };
    // Keeps graphics across the mode change and flips between 640 x 480 and 800 x 600, so every
    // call really changes the mode.
    auto changeMode = [] {
        SetDeleteGraphicsOnModeChange(0);
        bool small = QueryScreenSettings().width == 640;
        SetScreenSize(small ? 800 : 640, small ? 600 : 480);
    };
    const Event events[] = {
        {"device lost", false,
         [] { HeadlessGraphics::LoseTheDeviceAndComeBack(); }},
        {"mode changed keeping graphics", false, changeMode},
        {"mode changed while it is the draw target", true, changeMode},
    };
    for (const Kind& kind : kKinds)
        for (const Event& event : events) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << event.name);
            int drawable = MakeDrawableGraphic(kTargetWidth, kTargetHeight, kind.withAlpha);
            ASSERT_NE(drawable, -1);
            // The event happens while the drawable is still the target, straight after drawing
            // into it. The back buffer is selected again only afterwards.
            if (event.whileTarget) {
                ASSERT_EQ(SelectDrawTarget(drawable), 0);
                ASSERT_EQ(DrawGraphic(kPictureX, kPictureY, picture_, 0), 0);
                event.happen();
                ASSERT_EQ(SelectDrawTarget(DrawTarget::BackBuffer), 0);
            } else {
                DrawIntoTarget(drawable);
                event.happen();
            }
            // Shown for two frames, so the contents must last beyond the first frame after the
            // event.
            for (int frame = 0; frame < 2; ++frame) ExpectTargetShown(ShowTarget(drawable, kind.withAlpha), kind.withAlpha);
            DeleteGraphic(drawable);
        }
}

// Drawing reads the graphic's texture, drawing into it writes it: no draw
// may do both, by its handle, a graphic derived from it or as blend graphic.
TEST_F(DrawableGraphics, NeverDrawsIntoItself) {
    int drawable = MakeDrawableGraphic(kTargetWidth, kTargetHeight, 1);
    // The derived graphic shares the drawable's pixels, so drawing it must also count as reading
    // the drawable.
    int derived = DeriveGraphic(2, 2, 4, 4, drawable);
    ASSERT_NE(derived, -1);
    DrawIntoTarget(drawable);
    struct Case {
        const char* line;
        std::function<int()> draw;
    };
    const Case cases[] = {
        {"DrawGraphic: graphic", [&] { return DrawGraphic(0, 0, drawable, 0); }},
        {"DrawGraphicRotated: graphic", [&] { return DrawGraphicRotated(8, 8, 1.0, 0.5, drawable, 0, 0); }},
        {"DrawGraphicRect: graphic", [&] { return DrawGraphicRect(0, 0, 1, 1, 4, 4, drawable, 0, 1); }},
        {"DrawGraphic: graphic", [&] { return DrawGraphic(0, 0, derived, 0); }},
        {"DrawGraphic: graphic",
         [&] {
             // The blend graphic is reset to -1 after the draw so the later cases and the
             // back-buffer repeat do not blend with it.
             SetBlendGraphic(drawable, 0, 0, 0);
             int result = DrawGraphic(0, 0, picture_, 0);
             SetBlendGraphic(-1, 0, 0, 0);
             return result;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(SelectDrawTarget(drawable), 0);
        int result = 0;
        // Runs the draw, stores its result and returns what it logged. The message must name the
        // call and say it was drawn into itself.
        std::string log = HeadlessGraphics::LoggedBy(c.draw, &result);
        EXPECT_EQ(result, -1);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_NE(log.find("drawn into itself"), std::string::npos) << log;
        // The same draw into the back buffer is an ordinary one.
        ASSERT_EQ(SelectDrawTarget(DrawTarget::BackBuffer), 0);
        // Only the draw target makes these draws wrong. The same draw into the back buffer
        // succeeds.
        EXPECT_EQ(c.draw(), 0);
    }
    // Nothing reached the graphic.
    ExpectTargetShown(ShowTarget(drawable, 1), true);
}

TEST_F(DrawableGraphics, RefusedCallsSayWhy) {
    struct Case {
        const char* line;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"MakeDrawableGraphic: 0 x 8", [] { return MakeDrawableGraphic(0, 8, 0); }},
        {"MakeDrawableGraphic: 8 x -1", [] { return MakeDrawableGraphic(8, -1, 1); }},
        {"MakeDrawableGraphic: 100000 x 4", [] { return MakeDrawableGraphic(100000, 4, 0); }},
        {"SelectDrawTarget: ", [&] { return SelectDrawTarget(picture_); }},
        {"SaveDrawTargetImage: the path is null", [] { return SaveDrawTargetImage(nullptr, 0, 0, 0, 0); }},
        {"SaveDrawTargetImage: shot.gif", [] { return SaveDrawTargetImage("shot.gif", 0, 0, 0, 0); }},
        {"SaveDrawTargetImage: the rectangle 10, 10, 5, 20",
         [] { return SaveDrawTargetImage("shot.png", 10, 10, 5, 20); }},
        {"SaveDrawTargetImage: the rectangle 700, 0, 800, 10",
         [] { return SaveDrawTargetImage("shot.png", 700, 0, 800, 10); }},
        {"SaveDrawTargetImage: the draw target could not be saved as missing/shot.png",
         [] { return SaveDrawTargetImage("missing/shot.png", 0, 0, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int result = 0;
        std::string log = HeadlessGraphics::LoggedBy(c.call, &result);
        EXPECT_EQ(result, -1);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    // Nothing was written for any of them.
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>({"Log.txt", "picture.bmp"}));
    // After EndLibrary, both creating and saving are refused.
    EndLibrary();
    EXPECT_EQ(MakeDrawableGraphic(8, 8, 0), -1);
    EXPECT_EQ(SaveDrawTargetImage("shot.png", 0, 0, 0, 0), -1);
}

// ---- Saving the draw target ----------------------------------------------------------------

// A saved file read back by a decoder of the test's own: pixels as
// 0xAARRGGBB, rows top to bottom.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Pixels are stored row by row, top row first.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Uses libpng's simplified API. Any failure returns an empty result with width 0, so the size
// assertions fail. BGRA bytes read into uint32_t give 0xAARRGGBB on a little-endian machine.
Decoded DecodePng(const std::string& path) {
    Decoded decoded;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return decoded;
    image.format = PNG_FORMAT_BGRA;
    decoded.pixels.resize(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) return {};
    decoded.width = int(image.width);
    decoded.height = int(image.height);
    return decoded;
}

// Reads `count` bytes as a little-endian number. Bytes 36 00 00 00 at offset 10 give 54.
uint32_t Little(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// An uncompressed 24-bit BMP, or a 32-bit one whose masks put alpha on top.
Decoded DecodeBmp(const std::string& path) {
    // Reads the standard header fields: data offset at 10, width at 18, height at 22, bit count at
    // 28 and compression at 30. A 32-bit file is accepted only with bit-field compression (3) and
    // masks at 54 to 66 that put red, green and blue in the low three bytes and alpha on top.
    // Anything else returns an empty result.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Decoded decoded;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return decoded;
    int bits = int(Little(bytes, 28, 2)), compression = int(Little(bytes, 30, 4));
    if (!(bits == 24 && compression == 0) &&
        !(bits == 32 && compression == 3 && Little(bytes, 54, 4) == 0x00FF0000 &&
          Little(bytes, 58, 4) == 0x0000FF00 && Little(bytes, 62, 4) == 0x000000FF &&
          Little(bytes, 66, 4) == 0xFF000000))
        return decoded;
    int width = int(Little(bytes, 18, 4)), height = int(Little(bytes, 22, 4));
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits is 15 bytes, rounded up to 16.
    size_t offset = Little(bytes, 10, 4), stride = (size_t(width) * size_t(bits / 8) + 3) & ~size_t(3);
    if (offset + stride * size_t(height) > bytes.size()) return decoded;
    decoded.width = width;
    decoded.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stored bottom-up, so file row height - 1 - y is output row y.
            size_t at = offset + size_t(height - 1 - y) * stride + size_t(x) * size_t(bits / 8);
            uint32_t alpha = bits == 32 ? uint32_t(bytes[at + 3]) << 24 : 0xFF000000;
            // The three bytes in blue, green, red order read back as 0xRRGGBB. 24-bit files are
            // given opaque alpha.
            decoded.pixels.push_back(alpha | Little(bytes, at, 3));
        }
    return decoded;
}

Decoded Decode(const std::string& path) {
    // The extension chooses the decoder, in either case, and anything else is treated as BMP.
    return path.ends_with(".png") || path.ends_with(".PNG") ? DecodePng(path) : DecodeBmp(path);
}

// Zeros for all four sides mean the whole target. Right and bottom are exclusive, so 5 to 40 is 35
// columns. A rectangle past the edge is cut to the screen: 630 to 700 keeps 10 columns.
TEST_F(DrawableGraphics, SavedScreenHoldsThePresentedPixels) {
    struct Case {
        const char* path;
        int left, top, right, bottom;
        int width, height;  // of the file
    };
    const Case cases[] = {
        {"whole.png", 0, 0, 0, 0, 640, 480},
        {"whole.bmp", 0, 0, 0, 0, 640, 480},
        {"part.PNG", 5, 15, 40, 37, 35, 22},
        {"part.bmp", 5, 15, 41, 37, 36, 22},  // rows that need padding
        {"clipped.png", 630, 470, 700, 500, 10, 10},
    };
    SetBackgroundColour(0x12, 0x34, 0x56);
    ClearDrawTarget(nullptr);
    DrawGraphicRotated(30, 30, 3.0, 0.0, picture_, 0, 0);
    // The picture at 633 runs one column past the right edge, so the clipped save holds drawn
    // pixels.
    DrawGraphic(633, 474, picture_, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The file is saved before presenting, so the frame presented afterwards shows the same
        // pixels the file must hold, plus an opaque alpha.
        ASSERT_EQ(SaveDrawTargetImage(c.path, c.left, c.top, c.right, c.bottom), 0);
        Decoded saved = Decode(c.path);
        ASSERT_EQ(saved.width, c.width);
        ASSERT_EQ(saved.height, c.height);
        PresentFrame();
        Testing::WindowFrame frame = Testing::ReadWindowFrame();
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(saved.At(x, y), 0xFF000000 | frame.At(c.left + x, c.top + y))
                    << "at (" << x << ", " << y << ")";
    }
    // Each file was written whole through a temporary one that is gone.
    std::vector<std::string> expected{"Log.txt", "picture.bmp"};
    // The expected files are the log, the picture and each saved path, with no temporary file left
    // over.
    for (const Case& c : cases) expected.push_back(c.path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesInFolder(), expected);
}

// A drawable graphic with alpha saves its alpha: transparent black where
// nothing was drawn.
TEST_F(DrawableGraphics, SavedDrawableGraphicKeepsItsAlpha) {
    int drawable = MakeDrawableGraphic(kTargetWidth, kTargetHeight, 1);
    DrawIntoTarget(drawable);
    // The drawable is selected as the target so the save reads its pixels rather than the back
    // buffer's.
    ASSERT_EQ(SelectDrawTarget(drawable), 0);
    for (const char* path : {"target.png", "target.bmp"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(SaveDrawTargetImage(path, 0, 0, 0, 0), 0);
        Decoded saved = Decode(path);
        ASSERT_EQ(saved.width, kTargetWidth);
        ASSERT_EQ(saved.height, kTargetHeight);
        for (int y = 0; y < kTargetHeight; ++y)
            for (int x = 0; x < kTargetWidth; ++x) {
                int px = x - kPictureX, py = y - kPictureY;
                bool inPicture = px >= 0 && px < kPictureWidth && py >= 0 && py < kPictureHeight;
                // Picture pixels are saved opaque. Everywhere else is 0, alpha included.
                ASSERT_EQ(saved.At(x, y), inPicture ? 0xFF000000 | Texel(px, py) : 0u)
                    << "at (" << x << ", " << y << ")";
            }
    }
}

}  // namespace
