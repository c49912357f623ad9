// Drawing through the library on the headless platform: Tonvia's frame with
// a picture loaded (clear, the picture scaled to 300 pixels high, both
// buttons dim and one bright, present), batched 32 x 32 sprites of one
// texture, and frames of 1000 sprites at 1920 x 1080. Frames run on both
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

}  // namespace
