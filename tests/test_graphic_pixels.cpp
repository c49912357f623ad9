// Graphics a program hands over in memory, read back from presented frames:
// a picture file's bytes load as the same file does, in every format; RGBA
// pixels show as given, are written again in place, and come back after a
// device loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/Windows/VkWindow.h"
#include "PictureFiles.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;
namespace fs = std::filesystem;

// The frame word for the background that SetUp sets with (0, 0, 0x5A), red, green and blue packed
// as 0xRRGGBB. ExpectPixelsAt expects it wherever a given pixel is fully transparent. The file
// test counts it to tell an empty frame from a drawn one.
constexpr uint32_t kBackground = 0x00005A;

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector, and
// callers assert against that.
std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every test runs against a started library drawing to the back buffer. platform_ is a member, so
// it is built before SetUp starts the library and destroyed only after TearDown ends it.
class GraphicPixels : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, but TearDown still runs.
        ASSERT_EQ(StartLibrary(), 0);
        ASSERT_EQ(SelectDrawTarget(DrawTarget::BackBuffer), 0);
        SetBackgroundColour(0, 0, 0x5A);
    }
    void TearDown() override { EndLibrary(); }

    // The graphic drawn alone at (x, y), drawn transparent (with its alpha).
    static Testing::WindowFrame Show(int graphic, int x = 10, int y = 20) {
        // Clearing the whole target first leaves only this graphic in the frame, so two calls in a
        // row give independent frames.
        ClearDrawTarget(nullptr);
        // EXPECT is used rather than ASSERT because gtest's fatal assertions need a function that
        // returns void, and this one returns the frame.
        EXPECT_EQ(DrawGraphic(x, y, graphic, 1), 0);
        PresentFrame();
        return Testing::ReadWindowFrame();
    }

    HeadlessGraphics platform_{"graphic-pixels"};
};

// Every format the file loader reads, from the same bytes in memory.
TEST_F(GraphicPixels, PictureInMemoryLoadsAsItsFile) {
    // The script writes every picture listed below into the fixture's folder, where ReadFileBytes
    // reads them.
    std::string command = std::string("/usr/bin/python3 ") + VELKOR_SOURCE_DIR + "/tests/fixtures/make_pictures.py " +
                          platform_.Folder().string();
    // system returns 0 only when the script ran and exited with 0; the command is printed on
    // failure.
    ASSERT_EQ(system(command.c_str()), 0) << command;
    for (const char* name : {"rgb.png", "rgba.png", "palette_trns.png", "photo.jpg", "progressive.jpg", "rgb24.bmp",
                             "rgba32.bmp", "rle8.bmp", "rgb.tga", "rgba_rle.tga", "rgba.dds", "eight.raw"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = ReadFileBytes(platform_.Folder() / name);
        // An empty read means the script did not produce this file.
        ASSERT_FALSE(bytes.empty());
        int fromFile = LoadGraphicFile(name, 0);
        // Both loads pass the same 0 flag, so any difference between the frames comes from where
        // the bytes were read.
        int fromMemory = LoadGraphicFromMemory(bytes.data(), int(bytes.size()), 0);
        ASSERT_NE(fromFile, -1);
        ASSERT_NE(fromMemory, -1);
        bytes.assign(bytes.size(), 0);  // the graphic keeps nothing of the caller's
        Testing::WindowFrame file = Show(fromFile);
        Testing::WindowFrame memory = Show(fromMemory);
        // Comparing the whole pixel vectors checks the frame size and every pixel at once.
        EXPECT_TRUE(file.pixels == memory.pixels);
        // Two empty frames would also compare equal, so at least one pixel must differ from the
        // background.
        EXPECT_NE(std::count(file.pixels.begin(), file.pixels.end(), kBackground), std::ptrdiff_t(file.pixels.size()))
            << "nothing was drawn";
        // Both graphics are deleted in every pass, so graphics do not pile up across the twelve
        // files.
        DeleteGraphic(fromFile);
        DeleteGraphic(fromMemory);
    }
}

// Red, green, blue and alpha bytes of the pixel, which say where it is.
std::vector<uint8_t> PatternPixels(int width, int height, int seed) {
    // Pixels run row by row, four bytes each. Red is 1 + x + seed and green is 1 + y, each cut to
    // 8 bits. With seed 0, the pixel at (2, 1) is 3, 2, 200, 255. In a 300-wide row red wraps, so
    // x = 255 gives 0, and only red and green together tell the place.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rgba.insert(rgba.end(), {uint8_t(1 + x + seed), uint8_t(1 + y), 200, 255});
    // This one zero alpha checks that Show's transparent drawing leaves the background showing
    // there.
    rgba[3] = 0;  // the top-left one fully transparent
    return rgba;
}

// Compares the width x height block of the frame at (left, top) with the given RGBA bytes. A pixel
// with alpha 0 must show the background. Any other pixel must show its RGB packed as 0xRRGGBB, so
// 3, 2, 200, 255 becomes 0x0302C8. ASSERT stops at the first wrong pixel, which keeps a 300 x 70
// failure to one message.
void ExpectPixelsAt(const Testing::WindowFrame& frame, int left, int top, int width, int height,
                    const std::vector<uint8_t>& rgba) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index is row-major times four. Using size_t keeps the product from overflowing
            // an int.
            const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            uint32_t expected = p[3] == 0 ? kBackground : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            ASSERT_EQ(frame.At(left + x, top + y), expected) << "at (" << x << ", " << y << ")";
        }
}

TEST_F(GraphicPixels, PixelsShowAsGivenAndAreWrittenAgainInPlace) {
    struct Case {
        int width, height;
    };
    // One texture, and a size split into several blocks of textures.
    for (const Case& c : {Case{5, 3}, Case{300, 70}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A 300-wide graphic is wider than 128, so it cannot sit in one texture, while 5 x 3 can.
        // The limit is set before the graphic is made.
        SetMaxTextureSize(128);
        std::vector<uint8_t> first = PatternPixels(c.width, c.height, 0);
        int graphic = MakeGraphicFromPixels(first.data(), c.width, c.height);
        ASSERT_NE(graphic, -1);
        // (10, 20) is where Show draws by default.
        ExpectPixelsAt(Show(graphic), 10, 20, c.width, c.height, first);
        // Seed 40 raises every red by 40 modulo 256, so each opaque pixel differs from the first
        // pattern and a stale texture would fail.
        std::vector<uint8_t> second = PatternPixels(c.width, c.height, 40);
        // No size is passed, so the new pixels are built at the graphic's own width and height.
        ASSERT_EQ(UpdateGraphicPixels(graphic, second.data()), 0);
        ExpectPixelsAt(Show(graphic), 10, 20, c.width, c.height, second);
        int width = 0, height = 0;
        // The update must not change the graphic's size.
        QueryGraphicSize(graphic, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // The last pixels given come back after the device was lost.
        HeadlessGraphics::LoseTheDeviceAndComeBack();
        // The second pattern, not the first, must come back, so what is restored is what was last
        // written.
        ExpectPixelsAt(Show(graphic), 10, 20, c.width, c.height, second);
        DeleteGraphic(graphic);
    }
}

// Each refused call must return -1 and log a line containing the case's text, which is matched as
// a substring of the whole log.
TEST_F(GraphicPixels, RefusedCallsSayWhy) {
    std::vector<uint8_t> rgba = PatternPixels(4, 4, 0);
    // This graphic is loaded from a file, which the case updating a graphic not made of pixels
    // needs.
    TestPictures::WriteFile("picture.bmp", TestPictures::BmpBytes(4, 4, TestPictures::ColourPattern(3)));
    int loaded = LoadGraphicFile("picture.bmp", 0);
    ASSERT_NE(loaded, -1);
    struct Case {
        const char* line;
        std::function<int()> call;
    };
    // The 16-byte case hands over the start of the RGBA pattern, which is no picture format. The
    // 100000 x 100000 case pairs a huge size with a 4 x 4 buffer.
    const Case cases[] = {
        {"LoadGraphicFromMemory: the picture's bytes are null", [] { return LoadGraphicFromMemory(nullptr, 10, 0); }},
        {"LoadGraphicFromMemory: 0 is not", [&] { return LoadGraphicFromMemory(rgba.data(), 0, 0); }},
        {"LoadGraphicFromMemory: -5 is not", [&] { return LoadGraphicFromMemory(rgba.data(), -5, 0); }},
        {"LoadGraphicFromMemory: the 16 bytes are no picture", [&] { return LoadGraphicFromMemory(rgba.data(), 16, 0); }},
        {"MakeGraphicFromPixels: the pixels of 4 x 4 are null", [] { return MakeGraphicFromPixels(nullptr, 4, 4); }},
        {"MakeGraphicFromPixels: 0 x 4", [&] { return MakeGraphicFromPixels(rgba.data(), 0, 4); }},
        {"MakeGraphicFromPixels: 100000 x 100000",
         [&] { return MakeGraphicFromPixels(rgba.data(), 100000, 100000); }},
        {"UpdateGraphicPixels: graphic 12345", [&] { return UpdateGraphicPixels(12345, rgba.data()); }},
        // Only graphics made of pixels take pixels.
        {"UpdateGraphicPixels: graphic", [&] { return UpdateGraphicPixels(loaded, rgba.data()); }},
        {"UpdateGraphicPixels: the pixels for graphic",
         [&] { return UpdateGraphicPixels(MakeGraphicFromPixels(rgba.data(), 4, 4), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int result = 0;
        // LoggedBy runs the call, stores its return value in result and returns what was logged
        // during the call.
        std::string log = HeadlessGraphics::LoggedBy(c.call, &result);
        EXPECT_EQ(result, -1);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    // After the library ends, both ways of making a graphic refuse even valid input.
    EndLibrary();
    EXPECT_EQ(MakeGraphicFromPixels(rgba.data(), 4, 4), -1);
    EXPECT_EQ(LoadGraphicFromMemory(rgba.data(), int(rgba.size()), 0), -1);
}

}  // namespace
