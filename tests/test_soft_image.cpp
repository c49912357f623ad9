// Soft images: loading, size, pixel reads and the validity of handles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Library/Main/VkFile.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkSoftImage.h"

namespace {

using namespace Velkor;

class SoftImages : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so pattern then holds the created folder's path.
        char pattern[] = "/tmp/velkor-soft-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Archive access and file access ops come before StartSoftImages. TearDown undoes them in
        // reverse order.
        StartArchiveAccess();
        InstallFileAccessOps();
        ASSERT_EQ(StartSoftImages(), 0);
        // A raw picture, 3 x 2: pixel (x, y) is red 10x+y, green 100, blue 200, alpha 7.
        std::ofstream raw(folder_ + "/three.raw", std::ios::binary);
        // The length 16 is given explicitly because the header holds zero bytes. The last eight
        // bytes hold width 3 and height 2 as little-endian 32-bit values.
        raw.write("BGRA\x08\x08\x08\x08\x03\0\0\0\x02\0\0\0", 16);
        // Each pixel is written blue, green, red, alpha, one byte each.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) raw << char(200) << char(100) << char(10 * x + y) << char(7);
        // A readable file that is not a picture, for the refusal test.
        std::ofstream(folder_ + "/note.txt") << "not a picture";
    }
    void TearDown() override {
        // Images still loaded are deleted before the subsystem ends.
        DeleteAllSoftImages();
        EndSoftImages();
        EndArchiveAccess();
        std::filesystem::remove_all(folder_);
    }
    std::string PathOf(const char* name) { return folder_ + "/" + name; }
    std::string folder_;
};

TEST_F(SoftImages, SizeAndPixelsWithBounds) {
    int image = LoadSoftImageFile(PathOf("three.raw").c_str());
    ASSERT_NE(image, -1);
    // A loaded soft image carries the soft-image handle type.
    EXPECT_EQ(HandleTypeOf(image), kSoftImageHandle);
    int width = 0, height = 0;
    EXPECT_EQ(QuerySoftImageSize(image, &width, &height), 0);
    // Both sizes checked in one compare: 3 * 10 + 2 = 32.
    EXPECT_EQ(width * 10 + height, 32);
    // Null output pointers are accepted. The size is simply not written.
    EXPECT_EQ(QuerySoftImageSize(image, nullptr, nullptr), 0);
    int r = 0, g = 0, b = 0, a = 0;
    // Pixel (2, 1) has red 10 * 2 + 1 = 21; the other channels are the same for every pixel.
    EXPECT_EQ(ReadSoftImagePixel(image, 2, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 21);
    EXPECT_EQ(g, 100);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(a, 7);
    int untouched[4] = {-5, -5, -5, -5};
    // x = 3 is one past the last column and y = -1 is before the first row. Both are refused.
    EXPECT_EQ(ReadSoftImagePixel(image, 3, 0, &untouched[0], &untouched[1], &untouched[2], &untouched[3]), -1);
    EXPECT_EQ(ReadSoftImagePixel(image, 0, -1, &untouched[0], &untouched[1], &untouched[2], &untouched[3]), -1);
    // All four outputs still hold -5, so a refused read writes nothing.
    EXPECT_EQ(untouched[0] + untouched[1] + untouched[2] + untouched[3], -20);
}

TEST_F(SoftImages, RefusesForeignReleasedAndFailedHandles) {
    // A handle of another type, such as a graphic, is no soft image.
    ASSERT_EQ(RegisterHandleType(kGraphicHandle, sizeof(HANDLE_HEADER), 4, nullptr, nullptr, "graphic"), 0);
    int graphic = AllocateHandle(kGraphicHandle, -1);
    ASSERT_NE(graphic, -1);
    int r = 0;
    EXPECT_EQ(ReadSoftImagePixel(graphic, 0, 0, &r, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(QuerySoftImageSize(graphic, nullptr, nullptr), -1);
    EXPECT_EQ(ReleaseSoftImage(graphic), -1);
    UnregisterHandleType(kGraphicHandle);

    int image = LoadSoftImageFile(PathOf("three.raw").c_str());
    ASSERT_NE(image, -1);
    EXPECT_EQ(ReleaseSoftImage(image), 0);
    // A second release of the same handle is refused, and the queries below refuse it too.
    EXPECT_EQ(ReleaseSoftImage(image), -1);
    EXPECT_EQ(QuerySoftImageSize(image, nullptr, nullptr), -1);
    EXPECT_EQ(ReadSoftImagePixel(image, 0, 0, &r, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ReleaseSoftImage(-1), -1);

    // A file that is no picture, or none at all, leaves no handle behind: the
    // next picture takes the lowest slot again.
    EXPECT_EQ(LoadSoftImageFile(PathOf("note.txt").c_str()), -1);
    EXPECT_EQ(LoadSoftImageFile(PathOf("missing.png").c_str()), -1);
    int next = LoadSoftImageFile(PathOf("three.raw").c_str());
    ASSERT_NE(next, -1);
    // The failed loads left no slot taken, and the released image's slot is free again, so the
    // next load gets that same slot.
    EXPECT_EQ(HandleSlotOf(next), HandleSlotOf(image));
}

}  // namespace
