// Decoding a 3-minute sound file to PCM through the library's PCM decoder
// (Ogg Vorbis through vorbisfile, layer III through the conversion stream),
// against the oggdec and mpg123 commands on the same files. All report
// megabytes of PCM per second of processor time (the commands' is their
// child process's, user and system).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/VkMemory.h"
#include "Library/Main/VkSoundConvert.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Made once with sox, oggenc and lame: a sweep over a steady tone, stereo.
std::string LongFile(const std::string& extension) {
    namespace fs = std::filesystem;
    // The file is cached by extension in the temporary directory, so sox and the encoder run only
    // when it is absent.
    std::string file = (fs::temp_directory_path() / ("velkor-bench-3min." + extension)).string();
    if (fs::exists(file)) return file;
    std::string wave = file + ".wav";
    // The encoder writes to a .part name, and the file is renamed only when sox and the encoder
    // both succeed, so the exists check never accepts a half-written file.
    std::string encode = extension == "ogg" ? "oggenc -Q -q 4 -o " + file + ".part " + wave
                                            : "lame --quiet -b 128 " + wave + " " + file + ".part";
    // 180 seconds at 44100 Hz in 2 channels of 16 bits. The removal after ";" runs whether or not
    // the chain succeeded, so the .wav does not stay behind.
    std::string command = "sox -R -n -r 44100 -c 2 -b 16 " + wave +
                          " synth 180 sine 220-1760 sine 330 vol 0.7 && " + encode + " && mv " + file + ".part " +
                          file + "; rm -f " + wave;
    // Returns an empty path on failure; both callers skip the benchmark when they get one.
    return std::system(command.c_str()) == 0 ? file : std::string();
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The whole file as a memory sound's load decodes it.
size_t DecodeWhole(const Bytes& file) {
    using namespace Velkor;
    // The decoder reads bytes already held in memory, so disk reading stays outside the
    // measurement.
    STREAM_SOURCE source = OpenMemoryStreamSource(file.data(), uint32_t(file.size()));
    PCM_DECODER decoder;
    size_t produced = 0;
    // The decoder is closed only if it opened, while the stream is released in every case.
    // produced stays 0 on any failure.
    if (OpenPcmDecoder(&decoder, source) == 0) {
        WAVEFORMATEX format;
        void* pcm = nullptr;
        uint32_t size = 0;
        if (DecodeWholeToPcm(&decoder, &format, &pcm, &size) == 0) {
            benchmark::DoNotOptimize(pcm);
            produced = size;
            // Freeing the PCM inside the round keeps memory from growing over many iterations and
            // counts the free in the time.
            FreeMemory(pcm);
        }
        ClosePcmDecoder(&decoder);
    }
    source.ops.ReleaseStream(source.handle);
    return produced;
}

void DecodeThroughLibrary(benchmark::State& state, const std::string& extension) {
    std::string path = LongFile(extension);
    if (path.empty()) return state.SkipWithError("sox, oggenc or lame could not make the file");
    // StartPcmDecoding comes before any DecodeWhole call and EndPcmDecoding after the last one.
    Velkor::StartPcmDecoding();
    Bytes file = ReadAll(path);
    size_t produced = 0;
    // Only the last round's count is kept; every round decodes the same bytes.
    for (auto _ : state) produced = DecodeWhole(file);
    Velkor::EndPcmDecoding();
    // A zero count means DecodeWhole failed, so no rate is reported.
    if (produced == 0) return state.SkipWithError("the library did not decode the file");
    state.SetBytesProcessed(int64_t(produced) * state.iterations());
    // Reports the decoded size itself beside the rate.
    state.counters["pcm_bytes"] = double(produced);
}

double ChildProcessorSeconds() {
    rusage usage{};
    // RUSAGE_CHILDREN sums the user and system time of children that have been waited for.
    // std::system waits for its command, so the difference across one call is that command's time.
    getrusage(RUSAGE_CHILDREN, &usage);
    // The microsecond parts are summed before dividing, so a total above one second still adds
    // correctly: 700000 + 600000 microseconds gives 1.3 seconds.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void DecodeThroughCommand(benchmark::State& state, const std::string& extension, const std::string& command) {
    std::string path = LongFile(extension);
    if (path.empty()) return state.SkipWithError("sox, oggenc or lame could not make the file");
    Velkor::StartPcmDecoding();
    // One decode through the library supplies the byte count, so the command's rate is in the same
    // PCM bytes as the library's.
    size_t produced = DecodeWhole(ReadAll(path));  // the same count of PCM bytes
    Velkor::EndPcmDecoding();
    // The PCM and any messages go to /dev/null, so no file or terminal output adds to the time.
    std::string line = command + " " + path + " > /dev/null 2>&1";
    for (auto _ : state) {
        double before = ChildProcessorSeconds();
        if (std::system(line.c_str()) != 0) return state.SkipWithError("the command did not run");
        // With UseManualTime, this child processor time replaces wall time for the round.
        state.SetIterationTime(ChildProcessorSeconds() - before);
    }
    state.SetBytesProcessed(int64_t(produced) * state.iterations());
}

void BM_OggVorbisThroughLibrary(benchmark::State& state) { DecodeThroughLibrary(state, "ogg"); }
void BM_OggVorbisThroughOggdec(benchmark::State& state) { DecodeThroughCommand(state, "ogg", "oggdec -Q -R -o -"); }
void BM_LayerThreeThroughLibrary(benchmark::State& state) { DecodeThroughLibrary(state, "mp3"); }
void BM_LayerThreeThroughMpg123(benchmark::State& state) {
    DecodeThroughCommand(state, "mp3", "mpg123 -q --no-gapless --no-infoframe -s");
}

// The library runs are measured in processor time of the whole process, comparable with the
// commands' child time.
BENCHMARK(BM_OggVorbisThroughLibrary)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OggVorbisThroughOggdec)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LayerThreeThroughLibrary)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LayerThreeThroughMpg123)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
