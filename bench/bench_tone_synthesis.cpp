// The wave image of a 100 x 100 picture of random colours (110,250,044
// bytes): the plain tone loop, BuildWaveImage with and without its kept
// tones, and memset of the same size as the bound of a memory-speed fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ToneSynthesis.h"

// The plain loop rounds every step as written, like the module itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

using namespace Tonvia;

constexpr int kSide = 100;
constexpr size_t kWaveSize = kWaveHeaderSize + size_t(kSide) * kSide * kSamplesPerPixel;

const std::vector<uint8_t>& RandomColours() {
    static const std::vector<uint8_t> rgb = [] {
        std::mt19937 random(2024);
        std::vector<uint8_t> colours(size_t(3) * kSide * kSide);
        for (uint8_t& channel : colours) channel = uint8_t(random());
        return colours;
    }();
    return rgb;
}

// Wall time, which the user waits, and the processor time of every thread;
// with repetitions the fastest run too, the one other loads of the machine
// disturbed least.
void Timing(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
    bench->ComputeStatistics("min", [](const std::vector<double>& runs) {
        return *std::min_element(runs.begin(), runs.end());
    });
}

PixelRows Picture() { return {kSide, kSide, RandomColours().data()}; }

// The tone loop as first written: a growable string, one byte at a time,
// two sines a sample.
std::string PlainWaveImage(const WaveHeader& header, const PixelRows& pixels) {
    std::string wave(header.begin(), header.end());
    for (int i = 0; i < pixels.width * pixels.height; ++i) {
        const uint8_t* rgb = pixels.rgb + 3 * i;
        double pitchFactor = pow(2.0, (rgb[0] / 10 - 12) * 0.08333333333333333);
        double vibratoIncrement = (((rgb[1] / 10 - 12) * 2.0) * 3.14159265358979) * (1.0 / 44100);
        int amplitude = 127 - rgb[2] / 5;
        double p = 0.0, q = 0.0;
        for (int n = 0; n < 11025; ++n) {
            wave += char(int(amplitude * (sin(p) >= 0.0 ? 1.0 : -1.0) + 128.0));
            p += (((((sin(q) * 10.0) + 441.0) * pitchFactor) * 2.0) * 3.14159265358979) * (1.0 / 44100);
            q += vibratoIncrement;
        }
    }
    uint32_t sizes[] = {uint32_t(wave.size() - 8), uint32_t(wave.size() - 44)};
    std::memcpy(&wave[4], &sizes[0], 4);
    std::memcpy(&wave[40], &sizes[1], 4);
    return wave;
}

void PlainToneLoop(benchmark::State& state) {
    const WaveHeader header = MakeWaveHeaderTemplate();
    for (auto _ : state) benchmark::DoNotOptimize(PlainWaveImage(header, Picture()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWaveSize));
}
BENCHMARK(PlainToneLoop)->Apply(Timing)->Iterations(1);

// What a build may find from the build before: nothing (a first drop), the
// tones computed for it, or also its wave image of the same size, whose
// memory is then already the process's.
enum class Kept { Nothing, Tones, TonesAndImage };

void BuildWave(benchmark::State& state, Kept kept) {
    const WaveHeader header = MakeWaveHeaderTemplate();
    WaveImage image;
    BuildWaveImage(header, Picture(), &image);
    for (auto _ : state) {
        state.PauseTiming();
        if (kept == Kept::Nothing) ForgetTonePatterns();
        if (kept != Kept::TonesAndImage) image.clear();
        state.ResumeTiming();
        BuildWaveImage(header, Picture(), &image);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWaveSize));
}
BENCHMARK_CAPTURE(BuildWave, FirstTime, Kept::Nothing)->Apply(Timing);
BENCHMARK_CAPTURE(BuildWave, KeptTones, Kept::Tones)->Apply(Timing);
BENCHMARK_CAPTURE(BuildWave, KeptTonesAndImage, Kept::TonesAndImage)->Apply(Timing);

// memset into fresh memory, as the build gets it (its pages are touched for
// the first time), and into memory already in use.
void MemsetFreshBuffer(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[kWaveSize]);
        std::memset(buffer.get(), 128, kWaveSize);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        state.PauseTiming();
        buffer.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWaveSize));
}
BENCHMARK(MemsetFreshBuffer)->Apply(Timing);

void MemsetReusedBuffer(benchmark::State& state) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kWaveSize]);
    std::memset(buffer.get(), 0, kWaveSize);
    for (auto _ : state) {
        std::memset(buffer.get(), 128, kWaveSize);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWaveSize));
}
BENCHMARK(MemsetReusedBuffer)->Apply(Timing);

}  // namespace
