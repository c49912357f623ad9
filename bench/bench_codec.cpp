// Decoding a 3-minute layer III file to PCM: through the conversion stream
// as the library drives it (the rest of the source each call, 4/3 s of
// output at a time), and with the mpg123 command on the same file. Both
// report megabytes of PCM per second of processor time (the command's is
// its child process's, user and system), so a busy machine skews neither.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Codec/Codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Made once with sox and lame (a sweep over a steady tone, 128 kbit/s).
const std::string& LongMpegFile() {
    static const std::string path = [] {
        std::string file = (std::filesystem::temp_directory_path() / "velkor-bench-3min-128k.mp3").string();
        if (!std::filesystem::exists(file)) {
            std::string wave = file + ".wav";
            std::string command = "sox -R -n -r 44100 -c 2 -b 16 " + wave +
                                  " synth 180 sine 220-1760 sine 330 vol 0.7 && lame --quiet -b 128 " + wave + " " +
                                  file + ".part && mv " + file + ".part " + file + "; rm -f " + wave;
            if (std::system(command.c_str()) != 0) return std::string();
        }
        return file;
    }();
    return path;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

size_t DecodeThroughStream(const Bytes& data) {
    Platform::MpegLayer3Format source{
        {Platform::kWaveFormatMpegLayer3, 2, 44100, 16000, 1, 0, 12}, 1, 0, 417, 1, 700};
    Platform::WaveFormat pcm{Platform::kWaveFormatPcm, 2, 44100, 176400, 4, 16, 0};
    Platform::CodecStream* stream = nullptr;
    if (Platform::OpenCodecStream(&stream, nullptr, &source.format, sizeof source, &pcm, nullptr, 0, 0,
                                  Platform::kOpenNonRealtime) != Platform::kCodecOk)
        return 0;
    Bytes output(pcm.averageBytesPerSecond * 4 / 3);
    size_t offset = 0, produced = 0;
    while (offset < data.size()) {
        Platform::CodecStreamHeader header{};
        header.structSize = sizeof header;
        header.source = const_cast<uint8_t*>(data.data()) + offset;
        header.sourceLength = uint32_t(data.size() - offset);
        header.destination = output.data();
        header.destinationLength = uint32_t(output.size());
        Platform::PrepareCodecHeader(stream, &header, 0);
        Platform::ConvertCodecStream(stream, &header, Platform::kConvertBlockAlign);
        Platform::UnprepareCodecHeader(stream, &header, 0);
        if (header.destinationLengthUsed == 0) break;
        offset += header.sourceLengthUsed;
        produced += header.destinationLengthUsed;
        benchmark::DoNotOptimize(output.data());
    }
    Platform::CloseCodecStream(stream, 0);
    return produced;
}

void BM_LayerThreeThroughConversionStream(benchmark::State& state) {
    if (LongMpegFile().empty()) return state.SkipWithError("sox or lame could not make the file");
    Bytes data = ReadAll(LongMpegFile());
    size_t produced = 0;
    for (auto _ : state) produced = DecodeThroughStream(data);
    state.SetBytesProcessed(int64_t(produced) * state.iterations());
    state.counters["pcm_bytes"] = double(produced);
}
BENCHMARK(BM_LayerThreeThroughConversionStream)->Unit(benchmark::kMillisecond);

double ChildProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LayerThreeThroughMpg123Command(benchmark::State& state) {
    if (LongMpegFile().empty()) return state.SkipWithError("sox or lame could not make the file");
    size_t produced = DecodeThroughStream(ReadAll(LongMpegFile()));  // the same count of PCM bytes
    std::string command = "mpg123 -q --no-gapless --no-infoframe -s " + LongMpegFile() + " > /dev/null";
    for (auto _ : state) {
        double before = ChildProcessorSeconds();
        if (std::system(command.c_str()) != 0) return state.SkipWithError("mpg123 did not run");
        state.SetIterationTime(ChildProcessorSeconds() - before);
    }
    state.SetBytesProcessed(int64_t(produced) * state.iterations());
}
BENCHMARK(BM_LayerThreeThroughMpg123Command)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
