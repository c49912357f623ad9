// Drawing through the library on the headless platform: Tonvia's frame with
// a picture loaded (clear, the picture scaled to 300 pixels high, both
// buttons dim and one bright, present), batched 32 x 32 sprites of one
// texture, frames of 1000 sprites at 1920 x 1080, and tinted sprites with
// transparent pixels unturned, turned, scaled and filtered. Frames run on both
// back ends; a GL frame's present reads the frame back for the headless
// window, which also waits for GL to finish it.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/PictureFiles.h"
#include "HeadlessLibrary.h"
#include "Library/Main/Velkor.h"

namespace {

using namespace Velkor;

// A picture of the size, as a graphic.
int Picture(int width, int height) {
    std::string name = "picture" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
    TestPictures::WriteFile(name, TestPictures::BmpBytes(width, height, TestPictures::ColourPattern(3)));
    return LoadGraphicFile(name.c_str(), 0);
}

void TonviaFrame(benchmark::State& state, Platform::GpuBackEnd backEnd) {
    HeadlessLibrary library(backEnd);
    if (!library.Started()) return state.SkipWithError("the library did not start");
    int picture = Picture(400, 300);
    int play = LoadGraphicFile("data\\play.jpg", 0), save = LoadGraphicFile("data\\save.jpg", 0);
    for (auto _ : state) {
        ClearDrawTarget(nullptr);
        DrawGraphicRotated(320, 240, 300.0 / 300, 0.0, picture, 1, 0);
        SetDrawTint(128, 128, 128);
        DrawGraphic(195, 410, play, 0);
        DrawGraphic(325, 410, save, 0);
        SetDrawTint(255, 255, 255);
        DrawGraphic(195, 410, play, 0);
        PresentFrame();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_TonviaFrame(benchmark::State& state) { TonviaFrame(state, Platform::GpuBackEnd::Cpu); }
void BM_TonviaFrameGl(benchmark::State& state) { TonviaFrame(state, Platform::GpuBackEnd::Gl); }
BENCHMARK(BM_TonviaFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TonviaFrameGl)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A frame of 1000 transparent 64 x 64 sprites across 1920 x 1080: clear,
// draw, present.
void FullHdSprites(benchmark::State& state, Platform::GpuBackEnd backEnd) {
    HeadlessLibrary library(backEnd, 1920, 1080);
    if (!library.Started()) return state.SkipWithError("the library did not start");
    int sprite = Picture(64, 64);
    for (auto _ : state) {
        ClearDrawTarget(nullptr);
        for (int i = 0; i < 1000; ++i) DrawGraphic((i * 97) % 1856, (i * 53) % 1016, sprite, 1);
        PresentFrame();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_FullHdSprites(benchmark::State& state) { FullHdSprites(state, Platform::GpuBackEnd::Cpu); }
void BM_FullHdSpritesGl(benchmark::State& state) { FullHdSprites(state, Platform::GpuBackEnd::Gl); }
BENCHMARK(BM_FullHdSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullHdSpritesGl)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BatchedSprites(benchmark::State& state) {
    HeadlessLibrary library;
    if (!library.Started()) return state.SkipWithError("the library did not start");
    int sprite = Picture(32, 32);
    int64_t drawn = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) DrawGraphic((i * 37) % 608, (i * 53) % 448, sprite, 1);
        FlushVertexBatch();
        drawn += 1000;
    }
    state.SetItemsProcessed(drawn);
}
BENCHMARK(BM_BatchedSprites)->Unit(benchmark::kMicrosecond);

// 64 x 64 sprites whose corners are the transparent colour (black), tinted
// grey, 1000 a round across 640 x 480: unturned, each turned by its own
// angle, scaled by 1.5, and turned with the bilinear filter; on the fastest
// spans and on the general path. Pixels count a sprite's scaled size.
struct SpriteLook {
    double scale;
    bool turned;
    int filter;  // as SetDrawFilterMode
};

int DiscPicture() {
    TestPictures::WriteFile("disc.bmp", TestPictures::BmpBytes(64, 64, [](int x, int y) {
        const int dx = 2 * x - 63, dy = 2 * y - 63;
        const bool inside = dx * dx + dy * dy <= 64 * 64;
        return inside ? TestPictures::Rgba{uint8_t(x * 4), uint8_t(y * 4), 128, 255} : TestPictures::Rgba{0, 0, 0, 255};
    }));
    return LoadGraphicFile("disc.bmp", 0);
}

void LibrarySprites(benchmark::State& state, const SpriteLook& look, Platform::Testing::GpuFastPaths limit) {
    HeadlessLibrary library(Platform::GpuBackEnd::Cpu);
    if (!library.Started()) return state.SkipWithError("the library did not start");
    const int sprite = DiscPicture();
    SetDrawTint(128, 128, 128);
    SetDrawFilterMode(look.filter);
    Platform::Testing::LimitGpuFastPaths(limit);
    Platform::Testing::ResetGpuCallCounts();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const int x = (i * 37) % 576, y = (i * 53) % 416;
            if (look.turned || look.scale != 1) {
                DrawGraphicRotated(x + 32, y + 32, look.scale, look.turned ? double(i) : 0.0, sprite, 1, 0);
            } else {
                DrawGraphic(x, y, sprite, 1);
            }
        }
        FlushVertexBatch();
    }
    Platform::Testing::LimitGpuFastPaths(Platform::Testing::GpuFastPaths::All);
    const double sprites = double(state.iterations()) * 1000, side = 64 * look.scale;
    state.SetItemsProcessed(int64_t(sprites));
    state.counters["pixels"] = benchmark::Counter(sprites * side * side, benchmark::Counter::kIsRate);
    // The share of sprites the turned-sprite path took as one quad, and as two triangles.
    const Platform::Testing::GpuCallCounts counts = Platform::Testing::ReadGpuCallCounts();
    const auto quads = counts.avx512AffineQuads + counts.avx2AffineQuads + counts.sse2AffineQuads;
    const auto halves = counts.avx512AffineTriangles + counts.avx2AffineTriangles + counts.sse2AffineTriangles;
    state.counters["quads%"] = 100.0 * double(quads) / sprites;
    state.counters["halves%"] = 50.0 * double(halves) / sprites;
}

constexpr SpriteLook kUnturned{1, false, 0}, kTurned{1, true, 0}, kScaled{1.5, false, 0}, kTurnedBilinear{1, true, 1};
constexpr auto kFastest = Platform::Testing::GpuFastPaths::All, kGeneral = Platform::Testing::GpuFastPaths::None;
void BM_SpritesUnturned(benchmark::State& state) { LibrarySprites(state, kUnturned, kFastest); }
void BM_SpritesTurned(benchmark::State& state) { LibrarySprites(state, kTurned, kFastest); }
void BM_SpritesTurnedGeneral(benchmark::State& state) { LibrarySprites(state, kTurned, kGeneral); }
void BM_SpritesScaled(benchmark::State& state) { LibrarySprites(state, kScaled, kFastest); }
void BM_SpritesScaledGeneral(benchmark::State& state) { LibrarySprites(state, kScaled, kGeneral); }
void BM_SpritesTurnedBilinear(benchmark::State& state) { LibrarySprites(state, kTurnedBilinear, kFastest); }
void BM_SpritesTurnedBilinearGeneral(benchmark::State& state) { LibrarySprites(state, kTurnedBilinear, kGeneral); }
BENCHMARK(BM_SpritesUnturned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesTurned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesTurnedGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesScaled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesScaledGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesTurnedBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesTurnedBilinearGeneral)->Unit(benchmark::kMicrosecond);

}  // namespace
