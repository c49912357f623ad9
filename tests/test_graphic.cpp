// Graphic handles on the headless platform: how pictures are cut into
// textures, what the textures hold (edges repeated, transparency, alpha, mip
// levels) in each pool, derived graphics and deletion, the staging cache,
// and the rebuild after the device was lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/VkFile.h"
#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkSoftImage.h"
#include "Library/Main/Windows/VkWindow.h"
#include "PictureFiles.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;
namespace fs = std::filesystem;
using Platform::GpuPool;

// ---- Pictures written by the test ------------------------------------------------------

using namespace TestPictures;

// A picture in memory, as the glyph cache hands one over.
struct OwnedPicture {
    // Zero-initialised so the record is in a known state before CreateArgb8Image fills it in.
    PIXEL_IMAGE image{};
    // Builds a width by height ARGB8 picture by asking the pattern for every pixel in row order
    // and storing each one with WritePixel.
    OwnedPicture(int width, int height, const Pattern& pixel) {
        CreateArgb8Image(width, height, &image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Rgba c = pixel(x, y);
                WritePixel(&image, x, y, c.r, c.g, c.b, c.a);
            }
    }
    // The object owns the image and discards it once, when it is destroyed. This file only ever
    // uses it in place, by name.
    ~OwnedPicture() { DiscardImage(&image); }
};

// ---- Reading textures back ----------------------------------------------------------------

// A level of a 32-bit texture as 0xAARRGGBB rows; default-pool levels are
// copied into a lockable render target first.
struct Level {
    // Width and height stay 0 when ReadLevel cannot read the level. Callers check this, for
    // example with ASSERT_GT(level.width, 0).
    int width = 0, height = 0;
    std::vector<uint32_t> texels;
    // Texels are stored row-major with no bounds check. In a 1024-wide level, (600, 1) is index 1
    // * 1024 + 600 = 1624.
    uint32_t At(int x, int y) const { return texels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads a level in three steps. It takes the level's description, gets a surface that can be
// locked, then copies every texel row into the result. It releases every surface it acquires on
// each path out, including the early returns.
Level ReadLevel(Platform::GpuTexture* texture, int level) {
    Level result;
    Platform::GpuSurfaceDescription description;
    // A null texture, or a level the texture does not have, gives an empty Level instead of an
    // error.
    if (!texture || texture->GetLevelDesc(uint32_t(level), &description) != Platform::kGpuOk) return result;
    Platform::GpuSurface* surface = nullptr;
    texture->GetSurfaceLevel(uint32_t(level), &surface);
    Platform::GpuSurface* readable = surface;
    // Default-pool levels are not locked directly. They are first copied into a new render target
    // of the same size and format, and that copy is read.
    if (description.pool == GpuPool::Default) {
        Platform::GpuDevice* device = QueryGraphicsDevice();
        readable = nullptr;
        device->CreateRenderTarget(description.width, description.height, description.format, 0, 0, true, &readable);
        // Point filtering copies texels one for one with no blending, so the values read back
        // match what the library wrote. If creating the target or the copy fails, both surfaces
        // are released and an empty Level is returned.
        if (!readable || device->StretchRect(surface, nullptr, readable, nullptr, Platform::kGpuFilterPoint) != 0) {
            if (readable) readable->Release();
            surface->Release();
            return result;
        }
    }
    Platform::GpuLockedRect locked;
    if (readable->LockRect(&locked, nullptr, Platform::kGpuLockReadOnly) == Platform::kGpuOk) {
        result.width = int(description.width);
        result.height = int(description.height);
        for (int y = 0; y < result.height; ++y) {
            // The pitch can be wider than width * 4, so each row starts at y * pitch and not at y
            // * width * 4.
            const auto* row = static_cast<const uint8_t*>(locked.bits) + ptrdiff_t(y) * locked.pitch;
            for (int x = 0; x < result.width; ++x) {
                uint32_t texel;
                // memcpy reads the four bytes without assuming the row pointer is aligned for
                // uint32_t.
                memcpy(&texel, row + size_t(x) * 4, 4);
                result.texels.push_back(texel);
            }
        }
        readable->UnlockRect();
    }
    // The copy is released only when one was made. The surface from GetSurfaceLevel is released on
    // every path.
    if (readable != surface) readable->Release();
    surface->Release();
    return result;
}

GRAPHIC_RECORD* Graphic(int handle) { return FindValidRecord<GRAPHIC_RECORD>(handle, kGraphicHandle); }
// There is no null check: the handle must be valid and the index must lie inside the texture set's
// blocks.
TEXTURE_BLOCK* Block(int handle, int index) { return Graphic(handle)->textureSet->blocks + index; }
Level ReadBlock(int handle, int index, int level = 0) { return ReadLevel(Block(handle, index)->texture, level); }

// Reports the pool of level 0 of the first block. The tests take this as the pool of the whole
// graphic.
GpuPool PoolOf(int handle) {
    Platform::GpuSurfaceDescription description;
    Block(handle, 0)->texture->GetLevelDesc(0, &description);
    return description.pool;
}

// Walks graphic handles in slot order, starting from -1 and stopping when -1 comes back. The
// failure and derivation tests use it to prove that no handle was left behind.
int CountGraphics() {
    int count = 0;
    for (int h = NextHandleInSlotOrder(kGraphicHandle, -1); h != -1; h = NextHandleInSlotOrder(kGraphicHandle, h))
        ++count;
    return count;
}

// ---- The fixture --------------------------------------------------------------------------

class Graphics : public testing::Test {
protected:
    // Set before every test, ahead of StartLibrary. The device-loss test injects a deactivation
    // and an activation and still expects the rebuild to run.
    void SetUp() override { SetRunWhenInactive(1); }

    // The plain system object makes managed textures; the extended one
    // (the default) default-pool ones.
    static void Start(GpuPool pool = GpuPool::Default) {
        // Hiding this entry point before StartLibrary makes the library build the plain system
        // object, which gives managed textures. Restart undoes the hiding before the next start.
        if (pool == GpuPool::Managed) Testing::HideEntryPoint("d3d9.dll", "Direct3DCreate9Ex");
        ASSERT_EQ(StartLibrary(), 0);
    }
    // The order matters. The library is ended first, then hidden entry points are restored, and
    // only then is it started again. Without the restore, a managed-pool pass would leave the
    // entry point hidden for the default-pool pass that follows.
    static void Restart(GpuPool pool) {
        EndLibrary();
        Testing::RestoreAllModulesAndClasses();
        Start(pool);
    }
    // Expected log lines contain the absolute path under the test folder, so this builds that path
    // for a given file name.
    std::string Full(const std::string& name) const { return (platform_.Folder() / name).string(); }

    // Each test constructs its own headless platform with its own folder named from "graphic".
    HeadlessGraphics platform_{"graphic"};
};

// ---- Splitting ------------------------------------------------------------------------------

TEST(SplitTextureAxis, LargestPowersOfTwoWithADoubledLastBlock) {
    // Each case gives the maximum block size, the length of the axis, and the expected block
    // sizes. For example, 5000 with a maximum of 2048 gives two full 2048 blocks plus a 1024 block
    // for the remaining 904.
    struct Case {
        int maximum, size;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {2048, 600, {1024}},          {2048, 5000, {2048, 2048, 1024}}, {256, 600, {256, 256, 64, 16, 8}},
        {2048, 512, {512}},           {256, 250, {256}},                {256, 512, {256, 256}},
        {256, 1, {1}},
    };
    for (const Case& c : cases) {
        // Room for eight sizes, which is more than any case needs. The returned count then trims
        // the vector.
        std::vector<int> blocks(8, 0);
        int count = SplitTextureAxis(c.maximum, c.size, true, blocks.data(), int(blocks.size()));
        blocks.resize(size_t(count));
        EXPECT_EQ(blocks, c.blocks) << c.size << " with maximum " << c.maximum;
        // Passing a null array with room 0 must return the same count, so a caller can ask for the
        // count first and size the array afterwards.
        EXPECT_EQ(SplitTextureAxis(c.maximum, c.size, true, nullptr, 0), count) << "the count without room";
    }
}

TEST_F(Graphics, SquareOnlyDeviceCutsBlocksIntoSquaresThatHoldPicture) {
    Testing::GpuCapsSettings caps;
    caps.squareOnly = true;
    Testing::SetGpuCaps(caps);
    // The square-only cap has to be set before StartLibrary so that the device reports it.
    Start();
    struct Case {
        int width, height;
        std::vector<int> squareXs;
    };
    // 600 x 100 is one 1024 x 128 block: squares from 640 on would hold nothing.
    const Case cases[] = {{512, 128, {0, 128, 256, 384}}, {600, 100, {0, 128, 256, 384, 512}}};
    for (const Case& c : cases) {
        int graphic = MakeEmptyGraphic(GraphicCreateSettings(), c.width, c.height);
        ASSERT_NE(graphic, -1);
        const TEXTURE_SET& set = *Graphic(graphic)->textureSet;
        std::vector<int> xs;
        for (int i = 0; i < set.blockCount; ++i) {
            EXPECT_EQ(set.blocks[i].textureWidth, 128);
            EXPECT_EQ(set.blocks[i].textureHeight, 128);
            xs.push_back(set.blocks[i].x);
        }
        EXPECT_EQ(xs, c.squareXs) << c.width << " x " << c.height;
        // Each kept square becomes one draw piece.
        EXPECT_EQ(Graphic(graphic)->pieceCount, int(c.squareXs.size()));
    }
}

// ---- What the textures hold ------------------------------------------------------------------

TEST_F(Graphics, PictureFillsOneTextureWithItsLastColumnAndRowRepeated) {
    Pattern colour = ColourPattern(0);
    WriteFile("wide.bmp", BmpBytes(600, 400, colour));
    for (GpuPool pool : {GpuPool::Default, GpuPool::Managed}) {
        SCOPED_TRACE(pool == GpuPool::Default ? "default pool" : "managed pool");
        // Every pass restarts the library, so the second pass gets a library started with the
        // other pool.
        Restart(pool);
        int graphic = LoadGraphicFile("wide.bmp", 0);
        ASSERT_NE(graphic, -1);
        const GRAPHIC_RECORD& record = *Graphic(graphic);
        ASSERT_EQ(record.textureSet->blockCount, 1);
        EXPECT_EQ(record.textureSet->formatSlot, 5);
        EXPECT_EQ(PoolOf(graphic), pool);
        ASSERT_EQ(record.pieceCount, 1);
        // Corner 3 holds the largest u and v: 600 / 1024 = 0.5859 and 400 / 512 = 0.78125 of the
        // texture, which is 1024 by 512.
        EXPECT_FLOAT_EQ(record.pieces[0].corners[3].u, 600.0f / 1024);
        EXPECT_FLOAT_EQ(record.pieces[0].corners[3].v, 400.0f / 512);
        Level level = ReadBlock(graphic, 0);
        ASSERT_EQ(level.width, 1024);
        ASSERT_EQ(level.height, 512);
        // The picture is sampled every 61st column and every 57th row rather than at every texel.
        for (int y = 0; y < 400; y += 57)
            for (int x = 0; x < 600; x += 61) EXPECT_EQ(level.At(x, y), Opaque(colour(x, y))) << x << ", " << y;
        // Column 600 lies just past the picture. It must copy column 599 so that filtering at the
        // right edge does not pull in texels the picture does not own. Row 400 does the same for
        // the bottom edge.
        for (int y = 0; y < 400; ++y) EXPECT_EQ(level.At(600, y), level.At(599, y)) << "row " << y;
        for (int x = 0; x < 600; ++x) EXPECT_EQ(level.At(x, 400), level.At(x, 399)) << "column " << x;
        // The corner texel just outside both edges takes the picture's last pixel, (599, 399).
        EXPECT_EQ(level.At(600, 400), Opaque(colour(599, 399)));
    }
}

TEST_F(Graphics, WidePictureTakesTwoFullBlocksAndADoubledLastOne) {
    Testing::GpuCapsSettings caps;
    // With a maximum of 2048, the 5000-wide picture needs three blocks across. The height of 3
    // rounds up to 4.
    caps.maxTextureWidth = caps.maxTextureHeight = 2048;
    Testing::SetGpuCaps(caps);
    Start();
    Pattern colour = ColourPattern(3);
    WriteFile("long.bmp", BmpBytes(5000, 3, colour));
    int graphic = LoadGraphicFile("long.bmp", 0);
    ASSERT_NE(graphic, -1);
    const GRAPHIC_RECORD& record = *Graphic(graphic);
    ASSERT_EQ(record.pieceCount, 3);
    // The last block starts at 4096 and uses 5000 - 4096 = 904 of its 1024 texels. Its right u is
    // 904 / 1024 = 0.8828.
    const int starts[] = {0, 2048, 4096}, widths[] = {2048, 2048, 1024}, used[] = {2048, 2048, 904};
    for (int i = 0; i < 3; ++i) {
        const DRAW_PIECE& piece = record.pieces[i];
        EXPECT_EQ(piece.block->textureWidth, widths[i]);
        EXPECT_EQ(piece.block->textureHeight, 4);
        EXPECT_EQ(piece.destX, starts[i]);
        EXPECT_EQ(piece.width, used[i]);
        EXPECT_FLOAT_EQ(piece.corners[0].x, float(starts[i]));
        EXPECT_FLOAT_EQ(piece.corners[1].u, float(used[i]) / float(widths[i]));
        EXPECT_FLOAT_EQ(piece.corners[3].v, 3.0f / 4);
        Level level = ReadLevel(piece.block->texture, 0);
        EXPECT_EQ(level.At(0, 1), Opaque(colour(starts[i], 1)));
        EXPECT_EQ(level.At(used[i] - 1, 2), Opaque(colour(starts[i] + used[i] - 1, 2)));
    }
    // Texel 904 lies just past the used part of the last block and repeats the picture's last
    // column, 4999.
    EXPECT_EQ(ReadLevel(record.pieces[2].block->texture, 0).At(904, 1), Opaque(colour(4999, 1)));
}

TEST_F(Graphics, BlackBecomesTransparentWithoutAlphaAndAPngKeepsItsAlpha) {
    Start();
    // Black, a colour, white; the PNG gives them alpha 200, 77 and 255.
    auto pixel = [](int x, int) {
        // The row is indexed by x only. The pictures are 3 by 1, so x runs from 0 to 2.
        const Rgba row[] = {{0, 0, 0, 200}, {10, 20, 30, 77}, {255, 255, 255, 255}};
        return row[x];
    };
    WriteFile("plain.bmp", BmpBytes(3, 1, pixel));
    WriteFile("alpha.png", PngBytes(3, 1, pixel));
    struct Case {
        const char* file;
        int slot, flags;
        std::array<uint32_t, 3> texels;
    };
    // In the bitmap, black becomes fully transparent and the other colours get alpha 0xFF. The PNG
    // keeps its own alpha: 200 is 0xC8 and 77 is 0x4D. The colour (10, 20, 30) reads as 0x0A141E
    // in both.
    const Case cases[] = {
        {"plain.bmp", 5, 0x10000, {0x00000000, 0xFF0A141E, 0xFFFFFFFF}},
        {"alpha.png", 3, 0x8000, {0xC8000000, 0x4D0A141E, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        int graphic = LoadGraphicFile(c.file, 0);
        ASSERT_NE(graphic, -1) << c.file;
        EXPECT_EQ(Graphic(graphic)->textureSet->formatSlot, c.slot) << c.file;
        EXPECT_EQ(GraphicTextureFlags(*Graphic(graphic)), c.flags) << c.file;
        Level level = ReadBlock(graphic, 0);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(level.At(x, 0), c.texels[size_t(x)]) << c.file << " at " << x;
    }
}

TEST_F(Graphics, TransparentColourFromTheTopLeftAndAlphaGivenToItsNeighbours) {
    Start();
    // Magenta around one red pixel.
    WriteFile("dot.bmp", BmpBytes(3, 3, [](int x, int y) {
                  return x == 1 && y == 1 ? Rgba{255, 0, 0, 255} : Rgba{255, 0, 255, 255};
              }));
    struct Case {
        bool alphaFromTransparent;
        int slot;
        uint32_t neighbour, corner;
    };
    // Without alpha from the transparent colour, every magenta texel is cleared to 0x00FF00FF.
    // With it, the four edge neighbours of the red pixel take red's colour at alpha 0, while the
    // diagonal corner keeps magenta.
    const Case cases[] = {{false, 5, 0x00FF00FF, 0x00FF00FF}, {true, 3, 0x00FF0000, 0x00FF00FF}};
    for (const Case& c : cases) {
        // Both settings are set again on each pass, before the load, because each pass expects
        // different settings for the same file.
        SetTransparentColourFromTopLeft(1);
        SetAlphaFromTransparentColour(c.alphaFromTransparent);
        int graphic = LoadGraphicFile("dot.bmp", 0);
        ASSERT_NE(graphic, -1);
        EXPECT_EQ(Graphic(graphic)->textureSet->formatSlot, c.slot);
        Level level = ReadBlock(graphic, 0);
        EXPECT_EQ(level.At(1, 1), 0xFFFF0000);
        for (auto [x, y] : {std::pair{0, 1}, {2, 1}, {1, 0}, {1, 2}})
            EXPECT_EQ(level.At(x, y), c.neighbour) << c.alphaFromTransparent << " at " << x << ", " << y;
        EXPECT_EQ(level.At(2, 2), c.corner);
    }
}

TEST_F(Graphics, MipLevelsAreHalvedFromTheLevelAboveWithTheirOwnEdges) {
    Pattern colour = ColourPattern(9);
    WriteFile("six.bmp", BmpBytes(6, 2, colour));
    // Averages each byte lane on its own, with truncating division. For example, lane values 0x10,
    // 0x11, 0x11 and 0x11 sum to 0x43, and 0x43 / 4 gives 0x10.
    auto mean = [](std::initializer_list<uint32_t> texels) {
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sum = 0;
            for (uint32_t texel : texels) sum += texel >> shift & 0xFF;
            result |= (sum / uint32_t(texels.size())) << shift;
        }
        return result;
    };
    for (GpuPool pool : {GpuPool::Default, GpuPool::Managed}) {
        SCOPED_TRACE(pool == GpuPool::Default ? "default pool" : "managed pool");
        Restart(pool);
        // With -1, this picture's 8 by 2 texture gets three levels, as the assertion below
        // requires.
        SetGraphicMipLevels(-1);
        int graphic = LoadGraphicFile("six.bmp", 0);
        ASSERT_NE(graphic, -1);
        // The picture's chain (6 x 2, 3 x 1, 1 x 1) in an 8 x 2 texture: 8 x 2, 4 x 1, 2 x 1.
        ASSERT_EQ(Block(graphic, 0)->texture->GetLevelCount(), 3u);
        Level top = ReadBlock(graphic, 0), half = ReadBlock(graphic, 0, 1), quarter = ReadBlock(graphic, 0, 2);
        // Each texel of the 4 by 1 level averages a 2 by 2 square of the level above. Texel 2
        // covers columns 4 and 5.
        EXPECT_EQ(half.At(0, 0), mean({top.At(0, 0), top.At(1, 0), top.At(0, 1), top.At(1, 1)}));
        EXPECT_EQ(half.At(2, 0), mean({top.At(4, 0), top.At(5, 0), top.At(4, 1), top.At(5, 1)}));
        EXPECT_EQ(half.At(3, 0), half.At(2, 0)) << "three texels used of four: the last repeated";
        // Texel 1 of the 2 by 1 level averages texels 2 and 3 of the 4 by 1 level.
        EXPECT_EQ(quarter.At(1, 0), mean({half.At(2, 0), half.At(3, 0)}));
    }
}

TEST_F(Graphics, RectangleTransfersLandInPlaceAndAreCutToPictureAndGraphic) {
    Start();
    GRAPHIC_CREATE_SETTINGS settings = GraphicCreateSettings();
    settings.alphaChannel = true;
    // With an alpha channel, the graphic gets slot 3 rather than the slot 5 used by plain bitmaps.
    int graphic = MakeEmptyGraphic(settings, 40, 30);  // a 64 x 32 texture
    ASSERT_NE(graphic, -1);
    EXPECT_EQ(Graphic(graphic)->textureSet->formatSlot, 3);
    Pattern colour = ColourPattern(20);
    OwnedPicture picture(10, 10, colour);
    // Placed at (35, 25) in a 40 by 30 graphic, only the picture's top-left 5 by 5 fits. The rest
    // is cut off.
    EXPECT_EQ(TransferImageRectToGraphic(&picture.image, nullptr, {0, 0, 10, 10}, 35, 25, graphic), 0);
    // The rectangle starts 3 columns left of the picture. Those columns are dropped, and picture
    // column 0 lands at x 3.
    EXPECT_EQ(TransferImageRectToGraphic(&picture.image, nullptr, {-3, 0, 4, 2}, 0, 0, graphic), 0);
    // An empty rectangle, whose left equals its right, still returns 0.
    EXPECT_EQ(TransferImageRectToGraphic(&picture.image, nullptr, {5, 5, 5, 9}, 0, 0, graphic), 0);
    // Handle -1 names no graphic, so the transfer is refused.
    EXPECT_EQ(TransferImageRectToGraphic(&picture.image, nullptr, {0, 0, 10, 10}, 0, 0, -1), -1);
    Level level = ReadBlock(graphic, 0);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) EXPECT_EQ(level.At(35 + i, 25 + j), Argb(colour(i, j))) << i << ", " << j;
    // A transfer that reaches the graphic's edge also refreshes the repeated edge column and row
    // just outside it.
    for (int j = 25; j < 30; ++j) EXPECT_EQ(level.At(40, j), level.At(39, j)) << "edge column, row " << j;
    for (int i = 35; i < 40; ++i) EXPECT_EQ(level.At(i, 30), level.At(i, 29)) << "edge row, column " << i;
    EXPECT_EQ(level.At(3, 1), Argb(colour(0, 1))) << "the part left of the picture is dropped";
    EXPECT_EQ(level.At(6, 1), Argb(colour(3, 1)));
}

// ---- Failures, sizes, derived graphics and deletion -------------------------------------------

TEST_F(Graphics, FilesThatCannotBeLoadedAreLoggedAndLeaveNoHandle) {
    Start();
    // Writes a file with a picture name but text content, so opening it succeeds and decoding
    // fails.
    std::ofstream("note.png") << "not a picture";
    struct Case {
        const char* file;
        std::string line;
    };
    // The missing-file line names the absolute path. The decode-failure line names the file as it
    // was given, followed by a space.
    const Case cases[] = {
        {"missing.png", "画像ファイル " + Full("missing.png") + " がありません"},
        {"note.png", "右記のグラフィックファイルのロードに失敗しました：note.png "},
    };
    for (const Case& c : cases) {
        int before = CountGraphics();
        // Clearing the output first means that the search below sees only what this load logged.
        Testing::TakeDebugOutput();
        EXPECT_EQ(LoadGraphicFile(c.file, 0), -1);
        EXPECT_NE(Testing::TakeDebugOutput().find(c.line), std::string::npos) << c.file;
        EXPECT_EQ(CountGraphics(), before) << c.file;
    }
}

TEST_F(Graphics, SizesOfScreenAndGraphicsAndNoneForOtherValues) {
    Start();
    WriteFile("small.bmp", BmpBytes(7, 5, ColourPattern(1)));
    int graphic = LoadGraphicFile("small.bmp", 0);
    struct Case {
        int handle, result, width, height;
    };
    // Handles -2 and -4 report the 640 by 480 screen. Handles that fail return -1 and leave the -9
    // sentinels untouched. The handle one past the loaded one names no graphic here.
    const Case cases[] = {{-2, 0, 640, 480}, {-4, 0, 640, 480}, {graphic, 0, 7, 5}, {-1, -1, -9, -9},
                          {graphic + 1, -1, -9, -9}};
    for (const Case& c : cases) {
        int width = -9, height = -9;
        EXPECT_EQ(QueryGraphicSize(c.handle, &width, &height), c.result) << c.handle;
        EXPECT_EQ(width, c.width) << c.handle;
        EXPECT_EQ(height, c.height) << c.handle;
    }
    // Null output pointers are accepted and the call still succeeds.
    EXPECT_EQ(QueryGraphicSize(graphic, nullptr, nullptr), 0);
}

TEST_F(Graphics, DerivedGraphicShowsItsRectangleAndRefusesStartsOutsideTheSource) {
    Start();
    WriteFile("wide.bmp", BmpBytes(128, 64, ColourPattern(5)));
    int source = LoadGraphicFile("wide.bmp", 0);
    ASSERT_NE(source, -1);
    int right = DeriveGraphic(64, 0, 128, 64, source);
    ASSERT_NE(right, -1);
    int width = 0, height = 0;
    QueryGraphicSize(right, &width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    const GRAPHIC_RECORD& record = *Graphic(right);
    // A derived graphic shares its source's texture set instead of copying it, which is why the
    // reference count is 2.
    EXPECT_EQ(record.textureSet, Graphic(source)->textureSet);
    EXPECT_EQ(record.textureSet->referenceCount, 2);
    ASSERT_EQ(record.pieceCount, 1);
    EXPECT_EQ(record.pieces[0].texelX, 64);
    // Its piece starts at texel 64 of the 128-wide texture, so u runs from 0.5 to 1.0.
    EXPECT_FLOAT_EQ(record.pieces[0].corners[0].u, 0.5f);
    EXPECT_FLOAT_EQ(record.pieces[0].corners[3].u, 1.0f);

    int before = CountGraphics();
    // A start at 128 or 64, one past the source's edge, or a negative start is refused without
    // creating a handle.
    for (auto [x, y] : {std::pair{128, 0}, {-1, 0}, {0, 64}, {0, -1}})
        EXPECT_EQ(DeriveGraphic(x, y, 16, 16, source), -1) << x << ", " << y;
    EXPECT_EQ(DeriveGraphic(0, 0, 16, 16, -1), -1);
    EXPECT_EQ(CountGraphics(), before);
}

TEST_F(Graphics, DerivedGraphicOutlivesItsSourceAndTheTexturesGoWithTheLast) {
    // In the managed pool, the texture count below covers only the tile's single texture.
    Start(GpuPool::Managed);  // no staging textures to count
    Pattern colour = ColourPattern(7);
    WriteFile("tile.bmp", BmpBytes(16, 8, colour));
    int texturesBefore = Testing::CountLiveGpuObjects().textures;
    int source = LoadGraphicFile("tile.bmp", 0);
    int derived = DeriveGraphic(4, 2, 8, 4, source);
    ASSERT_NE(derived, -1);
    // The notices start at 7, so that registering them can be seen to reset both to 0.
    int sourceNotice = 7, derivedNotice = 7;
    EXPECT_EQ(SetGraphicDeleteNotice(source, &sourceNotice), 0);
    EXPECT_EQ(SetGraphicDeleteNotice(derived, &derivedNotice), 0);
    EXPECT_EQ(sourceNotice + derivedNotice, 0);
    EXPECT_EQ(Testing::CountLiveGpuObjects().textures, texturesBefore + 1);

    // Deleting the source sets only its own notice. The shared texture stays alive because the
    // derived graphic still holds the set.
    EXPECT_EQ(DeleteGraphic(source), 0);
    EXPECT_EQ(sourceNotice, 1);
    EXPECT_EQ(derivedNotice, 0);
    ASSERT_NE(Graphic(derived), nullptr);
    const DRAW_PIECE& piece = Graphic(derived)->pieces[0];
    EXPECT_EQ(ReadLevel(piece.block->texture, 0).At(piece.texelX, piece.texelY), Opaque(colour(4, 2)));
    EXPECT_EQ(Testing::CountLiveGpuObjects().textures, texturesBefore + 1);

    EXPECT_EQ(DeleteGraphic(derived), 0);
    EXPECT_EQ(derivedNotice, 1);
    // The texture goes only when the last graphic that uses the set is deleted.
    EXPECT_EQ(Testing::CountLiveGpuObjects().textures, texturesBefore);
    // A deleted handle is refused by both calls.
    EXPECT_EQ(DeleteGraphic(derived), -1);
    EXPECT_EQ(SetGraphicDeleteNotice(derived, &derivedNotice), -1);
}

// ---- Staging cache ------------------------------------------------------------------------------

TEST_F(Graphics, StagingCacheRefusesTheSeventeenthBusyEntryOfAKind) {
    Start();
    // The cache serves graphics and goes with the last of them.
    ASSERT_NE(MakeEmptyGraphic(GraphicCreateSettings(), 8, 8), -1);
    std::vector<STAGING_ENTRY*> taken(16);
    for (STAGING_ENTRY*& entry : taken)
        ASSERT_EQ(TakeStagingEntry(StagingKind::Texture, 64, 64, 5, 1, &entry), StagingTake::Taken);
    STAGING_ENTRY* more = nullptr;
    // The seventeenth identical request is refused and leaves the output null.
    EXPECT_EQ(TakeStagingEntry(StagingKind::Texture, 64, 64, 5, 1, &more), StagingTake::AllBusy);
    EXPECT_EQ(more, nullptr);
    // A different size is a separate entry and is still granted.
    EXPECT_EQ(TakeStagingEntry(StagingKind::Texture, 32, 64, 5, 1, &more), StagingTake::Taken) << "another size";
    GiveBackStagingEntry(more);
    GiveBackStagingEntry(taken[7]);
    // Entry 7 was given back, so the next matching request reuses it, and its use count rises to
    // 2.
    EXPECT_EQ(TakeStagingEntry(StagingKind::Texture, 64, 64, 5, 1, &more), StagingTake::Taken);
    EXPECT_EQ(more, taken[7]);
    EXPECT_EQ(more->useCount, 2);
    // Every entry is given back before the injected creation failure. The log then lists entry 7
    // as not in use.
    for (STAGING_ENTRY* entry : taken) GiveBackStagingEntry(entry);

    Testing::FailGpuStep(Testing::GpuStep::CreateTexture, 1);
    Testing::TakeDebugOutput();
    // The new 16 by 16 entry needs a texture, and the injected failure makes its creation fail.
    EXPECT_EQ(TakeStagingEntry(StagingKind::Texture, 16, 16, 5, 1, &more), StagingTake::Failed);
    std::string log = Testing::TakeDebugOutput();
    EXPECT_NE(log.find("メモリテクスチャの作成に失敗しました  エラーコード:0x8876017c SizeX:16 SizeY:16 Format:5 総メモリ確保数:"),
              std::string::npos);
    EXPECT_NE(log.find("非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数："), std::string::npos);
    EXPECT_NE(log.find("No7. UseFlag:0 UseCount:2 CubeMap:0 SizeX:64 SizeY:64 MipMapCount:1 Format:5"),
              std::string::npos);
}

// ---- Device loss --------------------------------------------------------------------------------

// Counts the files the library opens, by name.
struct CountedOpens {
    // Counts opens by file name only. The map is static so that the plain function pointer Open
    // can reach it.
    static inline std::map<std::string, int> opens;
    static inline FILE_ACCESS_OPS original;
    // Counts the open, then forwards it unchanged to the access functions saved at construction.
    static STREAM_HANDLE Open(const char* path, int useCache, int blockRead, int asynchronous) {
        ++opens[fs::path(path).filename().string()];
        return original.OpenStream(path, useCache, blockRead, asynchronous);
    }
    // Saves the current access functions and installs a copy that differs only in OpenStream. The
    // destructor puts the saved ones back. Because the saved copy is static, only one of these
    // objects should exist at a time.
    CountedOpens() {
        original = FileAccessOps();
        FILE_ACCESS_OPS counting = original;
        counting.OpenStream = Open;
        SetFileAccessOps(counting);
    }
    ~CountedOpens() { SetFileAccessOps(original); }
};

TEST_F(Graphics, LostDeviceRebuildsEveryGraphicFromItsSourceDecodingNeighboursOnce) {
    Start();
    Pattern a = ColourPattern(0), b = ColourPattern(50), c = ColourPattern(90), d = ColourPattern(130);
    WriteFile("a.bmp", BmpBytes(20, 10, a));
    WriteFile("b.bmp", BmpBytes(12, 6, b));
    WriteFile("c.bmp", BmpBytes(8, 8, c));
    // Counting begins before the loads, but the map is cleared again just before the device is
    // lost.
    CountedOpens counted;
    // In slot order: three from a.bmp, b.bmp, a.bmp again.
    int fromA1 = LoadGraphicFile("a.bmp", 0);
    int derived = DeriveGraphic(5, 3, 10, 5, fromA1);
    int fromA2 = LoadGraphicFile("a.bmp", 0), fromB = LoadGraphicFile("b.bmp", 0);
    int fromA3 = LoadGraphicFile("a.bmp", 0);
    int soft = LoadSoftImageFile("c.bmp");
    int fromSoft = MakeGraphicFromSoftImage(soft), fromMemory = MakeGraphicFromSoftImage(soft);
    // The soft image is released once both graphics have been made from it. The rebuild below
    // still restores fromSoft from c's colours.
    ReleaseSoftImage(soft);  // the graphic keeps a copy
    std::vector<uint8_t> memoryImage = BmpBytes(8, 8, d);
    // fromMemory is rebuilt from d's bitmap bytes in memory instead of from the soft image.
    // memoryImage stays alive until the end of the test.
    RESTORE_REQUEST request;
    request.fileImage = memoryImage.data();
    request.fileImageSize = uint32_t(memoryImage.size());
    EXPECT_EQ(KeepRestoreSource(fromMemory, request), 0);
    // An empty graphic filled by a transfer has no source, so the rebuild has nothing to restore
    // it from.
    int empty = MakeEmptyGraphic(GraphicCreateSettings(), 16, 16);
    OwnedPicture fill(16, 16, c);
    TransferImageRectToGraphic(&fill.image, nullptr, {0, 0, 16, 16}, 0, 0, empty);
    for (int graphic : {fromA1, fromA2, fromB, fromA3, fromSoft, fromMemory, derived, empty})
        ASSERT_NE(graphic, -1);

    // Removing b.bmp makes its rebuild fail, which is logged. fromB is therefore left out of the
    // checks below.
    fs::remove("b.bmp");
    CountedOpens::opens.clear();
    Testing::TakeDebugOutput();
    // Losing the devices, then deactivating and reactivating the window, queues the work. Pumping
    // every queued message runs the rebuild.
    Testing::LoseGpuDevices();
    Testing::InjectActivation(false);
    Testing::InjectActivation(true);
    while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();

    // fromA1, derived and fromA2 are neighbours in slot order and share one decode of a.bmp. fromB
    // breaks the run, so fromA3 opens a.bmp again.
    EXPECT_EQ(CountedOpens::opens["a.bmp"], 2) << "the first three share one decode, the last follows b";
    EXPECT_EQ(CountedOpens::opens["b.bmp"], 1);
    std::string log = Testing::TakeDebugOutput();
    EXPECT_NE(log.find("グラフィックを復帰します"), std::string::npos);
    EXPECT_NE(log.find("ファイル:" + Full("b.bmp") + " がロードできませんでした"), std::string::npos);
    EXPECT_NE(log.find("グラフィックの復帰が完了しました"), std::string::npos);

    struct Expected {
        int graphic;
        Pattern colour;
        int x, y;  // where the graphic's pixel (0, 0) is in its picture
    };
    const Expected restored[] = {{fromA1, a, 0, 0}, {fromA2, a, 0, 0}, {fromA3, a, 0, 0}, {fromSoft, c, 0, 0},
                                 {fromMemory, d, 0, 0}, {derived, a, 5, 3}};
    for (const Expected& e : restored) {
        const DRAW_PIECE& piece = Graphic(e.graphic)->pieces[0];
        Level level = ReadLevel(piece.block->texture, 0);
        ASSERT_GT(level.width, 0) << e.graphic;
        // Sample points are taken relative to the texel where the piece starts, so the derived
        // graphic is checked at the same offsets as the others.
        for (auto [i, j] : {std::pair{0, 0}, {3, 1}, {7, 4}})
            EXPECT_EQ(level.At(piece.texelX + i, piece.texelY + j), Opaque(e.colour(e.x + i, e.y + j)))
                << "graphic " << e.graphic << " at " << i << ", " << j;
    }
    // Nothing to rebuild from: new textures, left as they are.
    ASSERT_NE(Block(empty, 0)->texture, nullptr);
    // The rebuilt texture exists but was not refilled, so the colour transferred earlier is no
    // longer at (2, 2).
    EXPECT_NE(ReadBlock(empty, 0).At(2, 2), Opaque(c(2, 2)));
}

}  // namespace
