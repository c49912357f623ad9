// Image readers and loading: every reader's formats against an independent
// decoder of the same files (PIL or ImageMagick, made at test time), the
// refusals, the reader order and the alpha companion file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkArchive_.h"
#include "Library/Main/VkImageLoad.h"
#include "Library/Main/VkMemory.h"

namespace {

using namespace Velkor;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// gtest calls SetUpTestSuite before the first test of each suite built on this class. Pictures and
// EveryReader therefore each get a fresh temporary folder of pictures made by the script, with
// archive access started and file operations installed. TearDownTestSuite ends archive access and
// deletes the folder.
class Pictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/velkor-pictures-XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the name of the
        // folder it created.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::string command = std::string("/usr/bin/python3 ") + VELKOR_SOURCE_DIR +
                              "/tests/fixtures/make_pictures.py " + folder_;
        ASSERT_EQ(system(command.c_str()), 0) << command;
        StartArchiveAccess();
        InstallFileAccessOps();
    }
    static void TearDownTestSuite() {
        EndArchiveAccess();
        fs::remove_all(folder_);
    }
    static std::string PathOf(const std::string& name) { return folder_ + "/" + name; }

    // Loads from memory with default parameters and no path, the way every in-memory case here
    // reads its bytes.
    static int LoadFromMemory(const std::vector<uint8_t>& bytes, PIXEL_IMAGE* image) {
        IMAGE_LOADING_PARAMS params;
        PrepareLoadParams(&params);
        return LoadPixelImage(params, nullptr, bytes.data(), uint32_t(bytes.size()), 1, 0, image);
    }

    // Shared by every test of a suite; defined outside the class below.
    static std::string folder_;
};
std::string Pictures::folder_;

// bytesPerPixel is what the loaded image must have. compareAlpha says whether the reference's
// alpha is checked too.
struct Expected {
    const char* name;
    int bytesPerPixel;
    bool compareAlpha;
};

class EveryReader : public Pictures, public ::testing::WithParamInterface<Expected> {};

// The .ref file written by the script holds the independent decoder's result: width and height as
// little-endian 32-bit words, then four bytes R, G, B, A per pixel, row by row. In a 13-wide
// picture, pixel (2, 1) starts at 8 + (1 * 13 + 2) * 4 = 68.
TEST_P(EveryReader, MatchesTheIndependentDecoder) {
    const Expected& expected = GetParam();
    std::vector<uint8_t> reference = ReadFileBytes(PathOf(expected.name) + ".ref");
    // More than the 8 header bytes, so at least part of a pixel follows.
    ASSERT_GT(reference.size(), 8u);
    int width = int(ReadLe32(reference.data())), height = int(ReadLe32(reference.data() + 4));

    PIXEL_IMAGE image{};
    ASSERT_EQ(LoadPixelImageFile(PathOf(expected.name).c_str(), &image), 0);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.format.bytesPerPixel, expected.bytesPerPixel);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* want = reference.data() + 8 + (y * width + x) * 4;
            int r = -1, g = -1, b = -1, a = -1;
            ASSERT_EQ(ReadPixel(&image, x, y, &r, &g, &b, &a), 0);
            bool same = r == want[0] && g == want[1] && b == want[2] && (!expected.compareAlpha || a == want[3]);
            // Every mismatch is counted, but only the first three are reported, so a wholly wrong
            // picture does not flood the output.
            if (!same && mismatches++ < 3)
                ADD_FAILURE() << expected.name << " at " << x << "," << y << ": " << r << " " << g << " " << b
                              << " " << a << " instead of " << int(want[0]) << " " << int(want[1]) << " "
                              << int(want[2]) << " " << int(want[3]);
        }
    }
    EXPECT_EQ(mismatches, 0);

    // The same pixels as a program reads them, opaque where the file has no alpha.
    PICTURE_PIXELS picture{};
    // Reads the same file again through the loader that programs use.
    ASSERT_EQ(LoadPictureFile(PathOf(expected.name).c_str(), &picture), 0);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* got = picture.rgba + (y * width + x) * 4;
            int r = -1, g = -1, b = -1, a = -1;
            ReadPixel(&image, x, y, &r, &g, &b, &a);
            // A format with no alpha bits must read as alpha 255 in the picture.
            int alpha = image.format.alphaWidth ? a : 255;
            ASSERT_TRUE(got[0] == r && got[1] == g && got[2] == b && got[3] == alpha)
                << expected.name << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(ReleasePicture(&picture), 0);
    // Releasing also clears the pointer.
    EXPECT_EQ(picture.rgba, nullptr);
    DiscardImage(&image);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EveryReader,
    ::testing::Values(Expected{"rgb.png", 3, false}, Expected{"rgba.png", 4, true},
                      Expected{"interlaced.png", 3, false}, Expected{"gray.png", 1, false},
                      Expected{"gray1.png", 1, false}, Expected{"gray_alpha.png", 2, false},
                      Expected{"gray_trns.png", 2, false}, Expected{"palette4.png", 1, false},
                      Expected{"palette_trns.png", 4, true}, Expected{"rgb16.png", 3, false},
                      Expected{"rgba16.png", 4, true}, Expected{"photo.jpg", 3, false},
                      Expected{"gray.jpg", 1, false}, Expected{"rgb24.bmp", 3, false},
                      Expected{"topdown24.bmp", 3, false}, Expected{"zero_alpha32.bmp", 4, true},
                      Expected{"palette8.bmp", 1, false}, Expected{"short_palette_v5.bmp", 1, false},
                      Expected{"mono.bmp", 3, false}, Expected{"rgb555.bmp", 3, false},
                      Expected{"bitfields565.bmp", 3, false}, Expected{"rle8.bmp", 1, false},
                      Expected{"rle4.bmp", 1, false}, Expected{"rgb.tga", 3, false},
                      Expected{"rgba_rle.tga", 4, true}, Expected{"palette.tga", 3, false},
                      Expected{"rgba.dds", 4, true}, Expected{"eight.raw", 4, true},
                      Expected{"sixteen.raw", 4, true}),
    [](const ::testing::TestParamInfo<Expected>& info) {
        // gtest accepts only letters, digits and underscores in test names, so "rgb.png" becomes
        // "rgb_png".
        std::string name = info.param.name;
        for (char& c : name) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(Pictures, ColourJpegHasAnUnpaddedPitchAndPngPalettesEndInBlack) {
    PIXEL_IMAGE image{};
    ASSERT_EQ(LoadPixelImageFile(PathOf("photo.jpg").c_str(), &image), 0);
    // photo.jpg is 13 wide at 3 bytes per pixel, so its pitch is 39.
    EXPECT_EQ(image.pitch, image.width * 3);  // 13 wide: no padding
    DiscardImage(&image);
    ASSERT_EQ(LoadPixelImageFile(PathOf("palette4.png").c_str(), &image), 0);
    // Palette entries from 11 to 255 are expected to be all-zero words.
    for (int i = 11; i < 256; ++i) EXPECT_EQ(ReadLe32(image.format.palette + 4 * i), 0u) << i;
    DiscardImage(&image);
}

// Builds an 18-byte TGA header holding the id length, image type, the y origin's low byte, width
// and height little-endian, and the depth, with a top-down descriptor. The id field follows,
// filled with 0xAB. A width of 8193 is stored as 0x01, 0x20.
std::vector<uint8_t> TgaHeader(int idLength, int type, int width, int height, int depth, int yOrigin = 0) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[0] = uint8_t(idLength);
    bytes[2] = uint8_t(type);
    bytes[10] = uint8_t(yOrigin);
    bytes[12] = uint8_t(width);
    bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height);
    bytes[15] = uint8_t(height >> 8);
    bytes[16] = uint8_t(depth);
    bytes[17] = 0x20;  // top-down
    bytes.resize(18 + idLength, 0xAB);
    return bytes;
}

// Every case must be refused and leave no pixels, with the allocation block count the same as
// before.
TEST_F(Pictures, RefusesWhatNoReaderAccepts) {
    std::vector<uint8_t> truncatedPng = ReadFileBytes(PathOf("rgb.png"));
    truncatedPng.resize(truncatedPng.size() - 30);
    std::vector<uint8_t> shortBmp = ReadFileBytes(PathOf("rgb24.bmp"));
    shortBmp.resize(shortBmp.size() - 10);
    std::vector<uint8_t> rawOddDepth = ReadFileBytes(PathOf("eight.raw"));
    rawOddDepth[4] = 7;
    std::vector<uint8_t> rawShort = ReadFileBytes(PathOf("eight.raw"));
    rawShort.pop_back();
    // A 2 x 1 picture whose header sets a y origin of 1, with its six bytes of pixels present, so
    // only the origin can cause the refusal.
    std::vector<uint8_t> yOrigin = TgaHeader(0, 2, 2, 1, 24, 1);
    yOrigin.resize(yOrigin.size() + 6, 1);
    // Full pixel data for 8193 pixels follows, so the width alone is what is refused.
    std::vector<uint8_t> tooWide = TgaHeader(0, 2, 8193, 1, 24);
    tooWide.resize(tooWide.size() + 8193 * 3, 1);
    std::vector<uint8_t> dds = ReadFileBytes(PathOf("rgba.dds"));
    // Puts a four-character code that no reader knows at byte 84.
    memcpy(dds.data() + 84, "DXT9", 4);
    dds[80] = 4;  // four-character code
    std::string text = "just some text, no picture at all\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"CMYK JPEG", ReadFileBytes(PathOf("cmyk.jpg"))},
        {"truncated PNG", truncatedPng},
        {"BMP missing rows", shortBmp},
        {"raw with an unknown depth", rawOddDepth},
        {"raw one byte short", rawShort},
        {"TGA with a y origin", yOrigin},
        {"TGA 8193 wide", tooWide},
        {"DDS with an unknown code", dds},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"0xFF then nothing", {0xFF}},
    };
    for (const Case& c : cases) {
        PIXEL_IMAGE image{};
        int blocks = QueryAllocationTotals().blockCount;
        EXPECT_EQ(LoadFromMemory(c.bytes, &image), -1) << c.what;
        EXPECT_EQ(image.pixels, nullptr) << c.what;
        EXPECT_EQ(QueryAllocationTotals().blockCount, blocks) << c.what << ": every reader freed what it took";
    }
    PIXEL_IMAGE image{};
    EXPECT_EQ(LoadPixelImageFile(PathOf("missing.png").c_str(), &image), -1);
}

// A JPEG claiming another size: the first frame header's height and width.
std::vector<uint8_t> JpegClaiming(std::vector<uint8_t> jpeg, int width, int height) {
    // at + 9 < size keeps offset 8 inside the data.
    for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] != 0xFF || (jpeg[at + 1] != 0xC0 && jpeg[at + 1] != 0xC2)) continue;
        jpeg[at + 5] = uint8_t(height >> 8);
        jpeg[at + 6] = uint8_t(height);
        jpeg[at + 7] = uint8_t(width >> 8);
        jpeg[at + 8] = uint8_t(width);
        return jpeg;
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// The JPEG cut `extra` bytes after its first scan header.
std::vector<uint8_t> CutAfterScanHeader(std::vector<uint8_t> jpeg, size_t extra) {
    for (size_t at = 2; at + 4 < jpeg.size(); ++at) {
        if (jpeg[at] != 0xFF || jpeg[at + 1] != 0xDA) continue;
        jpeg.resize(std::min(jpeg.size(), at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]) + extra));
        return jpeg;
    }
    ADD_FAILURE() << "no scan header";
    return jpeg;
}

// An arithmetic-coded grey JPEG of width x height with an empty scan: every
// block decodes as flat grey.
std::vector<uint8_t> FlatArithmeticJpeg(int width, int height) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43, 0};
    jpeg.resize(jpeg.size() + 64, 1);
    jpeg.insert(jpeg.end(), {0xFF, 0xC9, 0, 11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                             uint8_t(width), 1, 1, 0x11, 0});
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0, 0xFF, 0xD9});
    return jpeg;
}

// Small files that claim huge pictures are refused before the memory for
// them is taken, also valid files of pictures that fit the pixel cap only
// at the file's own depth, not at the 32 bits a pixel graphics take: each
// load runs in a child process whose peak resident memory may grow by less
// than 64 MB.
TEST_F(Pictures, SmallFilesClaimingHugePicturesAreRefusedUpFront) {
    // EXPECT_EXIT runs each load in a forked child, so the peak resident size it measures covers
    // that load alone. ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. The child
    // exits 0 only if the load was refused and the peak grew by less than 64 MB. The empty pattern
    // accepts any stderr, and the printed result and growth help when a case fails.
    std::vector<uint8_t> progressive =
        CutAfterScanHeader(JpegClaiming(ReadFileBytes(PathOf("progressive.jpg")), 20000, 20000), 0);
    std::vector<uint8_t> truncated =
        CutAfterScanHeader(JpegClaiming(ReadFileBytes(PathOf("photo.jpg")), 15900, 15900), 20);
    // RLE8, 16384 x 65536: a full palette and a few runs, no end of bitmap.
    std::vector<uint8_t> rleBmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 4, 0, 0, 40, 0, 0, 0,
                                   0,   0x40, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 1, 0, 0, 0};
    // The rest of the 54-byte header and the 1024-byte palette are filled with 0x33.
    rleBmp.resize(54 + 1024, 0x33);
    // Each run is 255 pixels of the index run, followed by an end-of-line escape (0, 0). With no
    // end-of-bitmap escape, the data simply stops.
    for (int run = 0; run < 20; ++run) rleBmp.insert(rleBmp.end(), {0xFF, uint8_t(run), 0, 0});
    // RLE true colour, 8192 x 8192 x 32 bits: one packet of 128 pixels.
    std::vector<uint8_t> rleTga = TgaHeader(0, 10, 8192, 8192, 32);
    rleTga.insert(rleTga.end(), {0xFF, 1, 2, 3, 4});
    // RLE8, 12000 x 60000: the palette, then the end of the bitmap at once.
    std::vector<uint8_t> endedBmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 4, 0, 0, 40, 0, 0, 0,
                                     0xE0, 0x2E, 0, 0, 0x60, 0xEA, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0};
    endedBmp.resize(54 + 1024, 0x33);
    endedBmp.insert(endedBmp.end(), {0, 1});
    std::vector<uint8_t> plainPng = ReadFileBytes(PathOf("plain16400.png"));
    std::vector<uint8_t> flatJpeg = FlatArithmeticJpeg(30000, 30000);
    struct Case {
        const char* what;
        // A reference is enough here because every vector above outlives the loop.
        const std::vector<uint8_t>& bytes;
    } cases[] = {{"progressive JPEG, 20000 x 20000", progressive},
                 {"truncated JPEG, 15900 x 15900", truncated},
                 {"RLE BMP, 16384 x 65536", rleBmp},
                 {"RLE TGA, 8192 x 8192", rleTga},
                 {"RLE BMP ended at once, 12000 x 60000", endedBmp},
                 {"1-bit PNG, 16400 x 16400", plainPng},
                 {"arithmetic-coded grey JPEG, 30000 x 30000", flatJpeg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << c.bytes.size() << " bytes");
        EXPECT_EXIT(
            {
                rusage before{};
                rusage after{};
                getrusage(RUSAGE_SELF, &before);
                PIXEL_IMAGE image{};
                int result = LoadFromMemory(c.bytes, &image);
                getrusage(RUSAGE_SELF, &after);
                long grownMegabytes = (after.ru_maxrss - before.ru_maxrss) / 1024;
                fprintf(stderr, "result %d, grown %ld MB\n", result, grownMegabytes);
                exit(result == -1 && grownMegabytes < 64 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// The id length is the header's first byte, so 255 makes the file start with 0xFF. TGA stores
// pixels as blue, green, red, so the second pixel 40, 50, 60 reads as red 60, green 50, blue 40,
// and 60 * 10000 + 50 * 100 + 40 = 605040.
TEST_F(Pictures, LaterReadersStillTryAFileStartingWith0xFF) {
    // A TGA whose identification field is 255 bytes long starts with 0xFF:
    // the JPEG reader refuses it and the TGA reader takes it.
    std::vector<uint8_t> tga = TgaHeader(255, 2, 2, 1, 24);
    for (uint8_t byte : {10, 20, 30, 40, 50, 60}) tga.push_back(byte);
    PIXEL_IMAGE image{};
    ASSERT_EQ(LoadFromMemory(tga, &image), 0);
    int r = 0, g = 0, b = 0;
    ReadPixel(&image, 1, 0, &r, &g, &b, nullptr);
    EXPECT_EQ(r * 10000 + g * 100 + b, 605040);
    DiscardImage(&image);
}

// Type 1 is colour-mapped 8-bit. Bytes 3-4 give the first entry, bytes 5-6 the count and byte 7
// the entry size in bits. The file's entry k lands at index 250 + k, so only entries 0 to 5 fit:
// index 255 gets entry 5, grey 5, and index 250 gets entry 0.
TEST_F(Pictures, TgaColourMapStaysWithin256Entries) {
    std::vector<uint8_t> tga = TgaHeader(0, 1, 2, 1, 8);
    tga[1] = 1;                            // a colour map follows
    tga[3] = 250;                          // first entry 250
    tga[5] = 20;                           // 20 entries: 6 fit
    tga[7] = 24;
    for (int i = 0; i < 20; ++i) tga.insert(tga.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    tga.insert(tga.end(), {255, 250});     // the indices
    PIXEL_IMAGE image{};
    ASSERT_EQ(LoadFromMemory(tga, &image), 0);
    int r = -1;
    ReadPixel(&image, 0, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 5);
    ReadPixel(&image, 1, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 0);
    DiscardImage(&image);
}

// Cutting 40 bytes from the end removes the end marker and part of the scan, yet the image must
// come back at the full 13 x 7.
TEST_F(Pictures, TruncatedJpegStillDecodesToItsSize) {
    std::vector<uint8_t> jpeg = ReadFileBytes(PathOf("photo.jpg"));
    jpeg.resize(jpeg.size() - 40);  // into the scan data
    PIXEL_IMAGE image{};
    ASSERT_EQ(LoadFromMemory(jpeg, &image), 0);  // end of image supplied after a warning
    EXPECT_EQ(image.width, 13);
    EXPECT_EQ(image.height, 7);
    DiscardImage(&image);
}

// With no companion file, the call returns 1. Once play_a.jpg exists beside play.jpg, it returns 0
// with the companion loaded as a one-byte-per-pixel alpha image, even though that file holds PNG
// data under a .jpg name. A missing main file gives -1.
TEST_F(Pictures, AlphaCompanionFile) {
    fs::create_directories(PathOf("data"));
    fs::copy_file(PathOf("photo.jpg"), PathOf("data/play.jpg"), fs::copy_options::overwrite_existing);
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    // The path uses a backslash, while the file was copied under a slash path.
    std::string path = PathOf("data\\play.jpg");
    PIXEL_IMAGE image{}, alpha{};
    EXPECT_EQ(LoadPixelImageWithAlpha(params, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 1);
    DiscardImage(&image);
    fs::copy_file(PathOf("gray.png"), PathOf("data/play_a.jpg"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(LoadPixelImageWithAlpha(params, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 0);
    EXPECT_EQ(alpha.format.bytesPerPixel, 1);
    DiscardImage(&image);
    DiscardImage(&alpha);
    EXPECT_EQ(LoadPixelImageWithAlpha(params, PathOf("nothing.jpg").c_str(), nullptr, 0, 0, nullptr, 0, 0, &image,
                                      &alpha, 0),
              -1);
}

TEST_F(Pictures, ProgramsReadPicturesFromArchivesWithoutTheLibraryStarted) {
    EndArchiveAccess();  // as a tool finds it: nothing of the library started
    fs::create_directories(PathOf("zipped"));
    fs::copy_file(PathOf("rgb.png"), PathOf("zipped/inside.png"), fs::copy_options::overwrite_existing);
    // The folder is zipped into zipped.VKA and then removed, so inside.png can only come from the
    // archive.
    std::string zip = "cd " + folder_ + " && zip -qr zipped.VKA zipped && rm -r zipped";
    ASSERT_EQ(system(zip.c_str()), 0);
    PICTURE_PIXELS picture{};
    EXPECT_EQ(LoadPictureFile(PathOf("zipped\\inside.png").c_str(), &picture), 0);
    EXPECT_GT(picture.width, 0);
    EXPECT_EQ(ReleasePicture(&picture), 0);

    // Preset to nonzero values so the failed load is seen to reset the width to 0.
    picture = {1, 1, nullptr};
    EXPECT_EQ(LoadPictureFile(PathOf("nothing.png").c_str(), &picture), -1);
    EXPECT_EQ(picture.width, 0);
    // A null path, a null output and releasing null are each refused.
    EXPECT_EQ(LoadPictureFile(nullptr, &picture), -1);
    EXPECT_EQ(LoadPictureFile(PathOf("rgb.png").c_str(), nullptr), -1);
    EXPECT_EQ(ReleasePicture(nullptr), -1);
    // Restarts archive access and file operations as SetUpTestSuite left them, for the tests that
    // follow.
    StartArchiveAccess();
    InstallFileAccessOps();
}

// "_a" goes before the last dot anywhere in the path, even a dot in a directory name, or at the
// end when the path has no dot.
TEST(AlphaFileName, InsertsBeforeTheLastDot) {
    struct Case {
        const char* path;
        const char* alpha;
    } cases[] = {
        {"data\\play.jpg", "data\\play_a.jpg"},
        {"noext", "noext_a"},
        {"dir.v2\\file", "dir_a.v2\\file"},
        {"a.b.png", "a.b_a.png"},
        {"\x83\x5C.png", "\x83\x5C_a.png"},  // "ソ.png": the trail byte 0x5C is kept whole
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(MakeAlphaFileName(out, sizeof out, c.path), 0);
        EXPECT_STREQ(out, c.alpha);
    }
    // "abc_a.png" needs 10 bytes with its terminator. Into 6 bytes the call fails and leaves an
    // empty string.
    char small[6];
    EXPECT_EQ(MakeAlphaFileName(small, sizeof small, "abc.png"), -1);
    EXPECT_STREQ(small, "");
}

}  // namespace
