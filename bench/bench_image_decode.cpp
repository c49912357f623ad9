// Decoding the 2048 x 1536 benchmark pictures from memory with the library's
// readers, and ConvertPixels from 24-bit to 32-bit rows. Compare with
// bench/compare_image_decoders.py (djpeg and PIL on the same files).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkImageLoad.h"

namespace {

using namespace Velkor;

// Folder that the generator script fills with the benchmark pictures; Picture reads each file back
// from here by name.
const char kFolder[] = "/tmp/velkor-bench";

std::vector<uint8_t> Picture(const char* name) {
    // The generator runs at most once per process, on the first call. Every later call reuses that
    // result, so a failed run is not retried and Picture then returns an empty vector each time.
    static bool made = [] {
        std::string command = std::string("/usr/bin/python3 ") + VELKOR_SOURCE_DIR +
                              "/bench/make_bench_pictures.py " + kFolder;
        return system(command.c_str()) == 0;
    }();
    if (!made) return {};
    std::ifstream in(std::string(kFolder) + "/" + name, std::ios::binary);
    // The whole file becomes raw bytes in memory, so the decoders read from memory and no disk
    // reading is timed.
    return {std::istreambuf_iterator<char>(in), {}};
}

void Decode(benchmark::State& state, const char* name) {
    std::vector<uint8_t> bytes = Picture(name);
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    for (auto _ : state) {
        PIXEL_IMAGE image{};
        // Each round decodes into a fresh PIXEL_IMAGE and frees it with DiscardImage, so
        // allocating the pixels is part of the measured time. Any nonzero return stops the run.
        if (LoadPixelImage(params, nullptr, bytes.data(), uint32_t(bytes.size()), 1, 0, &image) != 0) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(image.pixels);
        DiscardImage(&image);
    }
    // Counts the 24-bit decoded size, not the file size, so all three formats report comparable
    // rates: 2048 * 1536 * 3 = 9,437,184 bytes a round.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2048 * 1536 * 3);
}
BENCHMARK_CAPTURE(Decode, Jpeg, "bench.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Png, "bench.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Bmp24, "bench.bmp")->Unit(benchmark::kMillisecond);

void ConvertRgb24ToArgb8(benchmark::State& state) {
    const int width = 2048, height = 1536;
    PIXEL_FORMAT source{}, dest{};
    MakeRgb24Format(&source);
    MakeArgb8Format(&dest);
    // Rows are packed with 3 bytes a pixel in and 4 out, matching the pitches width * 3 and width
    // * 4 passed below.
    std::vector<uint8_t> in(size_t(width) * height * 3, 0x5A), out(size_t(width) * height * 4);
    for (auto _ : state) {
        ConvertPixels(out.data(), width * 4, dest, in.data(), width * 3, source, nullptr, 0, nullptr, 0, 0,
                      {0, 0, width, height}, 0, 0, 0, 0, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 3);
}
BENCHMARK(ConvertRgb24ToArgb8)->Unit(benchmark::kMillisecond);

}  // namespace
