// Reading pictures out of a ZIP archive.
//
// assets/pack.vka is an ordinary ZIP file (make one with "zip -r pack.vka
// ." inside a folder). The library reads it in place of the folder
// assets/pack, so "assets/pack/tiles.png" comes out of the archive without
// the program doing anything special. world.png in it is a map, one pixel
// a tile, its red value the tile's number in tiles.png. Escape quits.
#include <Velkor/Velkor.h>

using namespace Velkor;

namespace {
constexpr int kTile = 16;
}  // namespace

int main() {
    SetLogFileEnabled(0);
    SetWindowCaption("Archive");
    ChangeWindowMode(1);
    SetScreenSize(320, 240);  // the map's 20 x 15 tiles fill the window
    SetFrameRate(60);
    if (StartLibrary() == -1) return 1;
    SelectDrawTarget(DrawTarget::BackBuffer);

    // A graphic for drawing, and a soft image for reading pixels: both read
    // through the archive.
    int tiles = LoadGraphicFile("assets/pack/tiles.png", 0);
    int world = LoadSoftImageFile("assets/pack/world.png");
    int width = 0, height = 0;
    if (tiles == -1 || QuerySoftImageSize(world, &width, &height) == -1) {
        AddLogText("assets/pack.vka is missing or damaged");
        EndLibrary();
        return 1;
    }
    // Read the map once; the soft image is not needed afterwards.
    int map[15][20] = {};
    for (int y = 0; y < height && y < 15; ++y)
        for (int x = 0; x < width && x < 20; ++x) {
            int red = 0, green = 0, blue = 0, alpha = 0;
            ReadSoftImagePixel(world, x, y, &red, &green, &blue, &alpha);
            map[y][x] = red;
        }
    ReleaseSoftImage(world);

    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        ClearDrawTarget(nullptr);
        // Each tile is the 16 x 16 square at (number * 16, 0) of tiles.png.
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x)
                DrawGraphicRect(x * kTile, y * kTile, map[y][x] * kTile, 0, kTile, kTile, tiles, 0, 0);
        DrawTextLine(24, 222, "read from assets/pack.vka", Colour::White, 0);
        PresentFrame();
    }
    EndLibrary();
    return 0;
}
