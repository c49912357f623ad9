// Mixer CPU time per voice: source voices of looping PCM mixed pass by pass
// on the calling thread, as the engine thread mixes them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Platform/Audio/Audio.h"
#include "Platform/Audio/AudioMixer.h"
#include "Platform/Testing.h"

namespace {

using namespace Platform;

// args: voices, frequency ratio in percent, bits, channels
void MixVoices(benchmark::State& state) {
    const auto voices = uint32_t(state.range(0));
    const float ratio = float(state.range(1)) / 100.0f;
    const auto bits = uint16_t(state.range(2)), channels = uint16_t(state.range(3));
    const auto block = uint16_t(bits / 8 * channels);
    const WaveFormat format{kWaveFormatPcm, channels, 44100, 44100u * block, block, bits, 0};

    // One second of noise, looped for ever, so no voice runs dry.
    std::vector<uint8_t> data(size_t(44100) * block);
    srand(7);
    for (uint8_t& byte : data) byte = uint8_t(rand());

    // The manual output is opened but never advanced: only this thread mixes.
    Testing::UseAudioOutput(Testing::AudioOutput::Manual);
    AudioEngine* engine = nullptr;
    MasteringVoice* master = nullptr;
    if (CreateAudioEngine(&engine, 0, 0) != kAudioOk ||
        engine->CreateMasteringVoice(&master, 0, 44100, 0, 0) != kAudioOk) {
        state.SkipWithError("no engine");
        return;
    }
    AudioBuffer buffer;
    buffer.audioBytes = uint32_t(data.size());
    buffer.audioData = data.data();
    buffer.loopCount = kAudioLoopInfinite;
    for (uint32_t i = 0; i < voices; ++i) {
        SourceVoice* voice = nullptr;
        engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr);
        voice->SetFrequencyRatio(ratio);
        voice->SetVolume(1.0f / float(voices));
        voice->SubmitSourceBuffer(&buffer);
        voice->Start();
    }

    constexpr uint32_t kFrames = 4410;  // 100 ms
    std::vector<int16_t> output(kFrames * 2);
    for (auto _ : state) {
        AudioMixing::RenderFrames(output.data(), kFrames);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["per_frame_per_voice"] = benchmark::Counter(
        double(kFrames) * voices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    engine->Release();
    Testing::UseAudioOutput(Testing::AudioOutput::Device);
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"voices", "ratio%", "bits", "channels"});
    for (int ratio : {100, 150})
        for (int voices : {1, 8, 32}) b->Args({voices, ratio, 16, 2});
    b->Args({8, 100, 8, 1});  // the application's own format
}
BENCHMARK(MixVoices)->Apply(Cases)->Unit(benchmark::kMicrosecond);

}  // namespace
