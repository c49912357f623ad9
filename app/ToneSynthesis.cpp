// Tone synthesis. Every pixel's tone starts at phase zero, so its samples
// depend only on (red / 10, green / 10), which fix the square wave's sign
// pattern, and on blue / 5, which fixes the two sample values. The sign
// patterns a picture uses are computed once (cached for the process) as bit
// masks, and the wave image is then filled by expanding those masks with each
// pixel's amplitude, spread over the processors.
//
// Exactness: the tone phase of a pattern is accumulated with the very same
// operations, in the same order, as the plain tone loop (this file is built
// without floating-point contraction), and the sign of sin(phase) is either
// decided by which half period the phase lies in or, near a multiple of pi,
// taken from the library's sin itself.
#include "ToneSynthesis.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace Tonvia {
namespace {

constexpr int kSampleRate = 44100;
constexpr double kToneCircle = 3.14159265358979;  // the tone's own value of pi
constexpr double kSampleTime = 1.0 / kSampleRate;
constexpr double kSemitone = 0.08333333333333333;
constexpr int kStepCount = 26;    // channel / 10 runs from 0 to 25
constexpr int kStepOffset = 12;   // steps run from -12 to 13
constexpr int kPatternCount = kStepCount * kStepCount;
constexpr size_t kPatternBytes = (kSamplesPerPixel + 7) / 8;
constexpr size_t kWholeBytes = kSamplesPerPixel / 8;

// One tone's signs: bit n (least significant first) is set when sample n is
// 128 + A, clear when it is 128 - A.
struct TonePattern {
    std::array<uint8_t, kPatternBytes> bits{};
};
using PatternPointer = std::shared_ptr<const TonePattern>;

// The process-wide cache of computed patterns, indexed by PatternIndex.
// Builds take shared pointers, so clearing never pulls a pattern from under
// a build in progress.
struct PatternCache {
    std::mutex lock;
    std::array<PatternPointer, kPatternCount> patterns;
};
PatternCache patternCache;

int PatternIndex(uint8_t red, uint8_t green) { return (red / 10) * kStepCount + green / 10; }
int PitchStep(int patternIndex) { return patternIndex / kStepCount - kStepOffset; }
int VibratoStep(int patternIndex) { return patternIndex % kStepCount - kStepOffset; }
int Amplitude(uint8_t blue) { return 127 - blue / 5; }

// Runs work(begin, end) over [0, count) in contiguous shares, one per
// processor, the calling thread taking the last one. Jobs smaller than
// leastPerThread per thread use fewer threads; a thread that cannot be
// started leaves its share to the calling thread.
void RunInParallel(size_t count, size_t leastPerThread, const std::function<void(size_t, size_t)>& work) {
    size_t processors = std::max(1u, std::thread::hardware_concurrency());
    size_t threadCount = std::clamp<size_t>(count / std::max<size_t>(leastPerThread, 1), 1, processors);
    std::vector<std::thread> threads;
    size_t begin = 0;
    for (size_t t = 0; t + 1 < threadCount; ++t) {
        size_t end = count * (t + 1) / threadCount;
        try {
            threads.emplace_back(work, begin, end);
            begin = end;
        } catch (const std::system_error&) {
            break;
        }
    }
    work(begin, count);
    for (std::thread& thread : threads) thread.join();
}

// sin(q) for every sample of a tone with this vibrato step, q advancing as
// the tone loop advances it.
std::vector<double> VibratoSines(int vibratoStep) {
    const double increment = ((vibratoStep * 2.0) * kToneCircle) * kSampleTime;
    std::vector<double> sines(kSamplesPerPixel);
    double q = 0.0;
    for (double& sine : sines) {
        sine = std::sin(q);
        q = q + increment;
    }
    return sines;
}

// Whether sin(p) >= 0 for a phase that only rises (every tone step is
// positive and shorter than pi). The phase lies in the half period between
// two multiples of pi; in an even-numbered one the sine is positive. Those
// multiples, computed in double, are off by less than 1e-12 for the phases a
// tone reaches (below 2000), so outside kMargin of them |sin p| exceeds 1e-7
// and the library's sin, accurate to an ulp, cannot have another sign. Within
// the margin the library's sin is asked.
class RisingSineSign {
public:
    bool NonNegative(double p) {
        while (p >= upper_ + kMargin) {
            ++halfPeriod_;
            lower_ = upper_;
            upper_ = (halfPeriod_ + 1) * std::numbers::pi;
        }
        if (p - lower_ < kMargin || upper_ - p < kMargin) return std::sin(p) >= 0.0;
        return halfPeriod_ % 2 == 0;
    }

private:
    static constexpr double kMargin = 1e-6;
    int halfPeriod_ = 0;
    double lower_ = 0.0;
    double upper_ = std::numbers::pi;
};

TonePattern ComputePattern(int pitchStep, const std::vector<double>& vibratoSines) {
    const double pitchFactor = std::pow(2.0, pitchStep * kSemitone);
    TonePattern pattern;
    RisingSineSign sign;
    double p = 0.0;
    for (size_t n = 0; n < kSamplesPerPixel; ++n) {
        if (sign.NonNegative(p)) pattern.bits[n / 8] |= uint8_t(1u << (n % 8));
        p = p + (((((vibratoSines[n] * 10.0) + 441.0) * pitchFactor) * 2.0) * kToneCircle) * kSampleTime;
    }
    return pattern;
}

// Computes the patterns of these indices, all of them missing from the
// cache, sharing each vibrato table among the patterns that need it.
std::vector<PatternPointer> ComputePatterns(const std::vector<int>& indices) {
    std::vector<int> vibratoSteps;
    for (int index : indices) vibratoSteps.push_back(VibratoStep(index));
    std::sort(vibratoSteps.begin(), vibratoSteps.end());
    vibratoSteps.erase(std::unique(vibratoSteps.begin(), vibratoSteps.end()), vibratoSteps.end());

    std::array<std::vector<double>, kStepCount> sines;
    RunInParallel(vibratoSteps.size(), 2, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            sines[vibratoSteps[i] + kStepOffset] = VibratoSines(vibratoSteps[i]);
    });

    std::vector<PatternPointer> computed(indices.size());
    RunInParallel(indices.size(), 4, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            int index = indices[i];
            computed[i] = std::make_shared<const TonePattern>(
                ComputePattern(PitchStep(index), sines[VibratoStep(index) + kStepOffset]));
        }
    });
    return computed;
}

using PatternTable = std::array<PatternPointer, kPatternCount>;

// The patterns the picture uses, from the cache or computed now (outside the
// lock, so that another build is not held up; two builds computing the same
// pattern get the same bits).
PatternTable PatternsOf(const PixelRows& pixels, size_t pixelCount) {
    std::array<bool, kPatternCount> used{};
    for (size_t i = 0; i < pixelCount; ++i) used[PatternIndex(pixels.rgb[3 * i], pixels.rgb[3 * i + 1])] = true;

    PatternTable table;
    std::vector<int> missing;
    {
        std::lock_guard guard(patternCache.lock);
        for (int index = 0; index < kPatternCount; ++index) {
            if (!used[index]) continue;
            table[index] = patternCache.patterns[index];
            if (!table[index]) missing.push_back(index);
        }
    }
    if (missing.empty()) return table;

    std::vector<PatternPointer> computed = ComputePatterns(missing);
    std::lock_guard guard(patternCache.lock);
    for (size_t i = 0; i < missing.size(); ++i) {
        PatternPointer& cached = patternCache.patterns[missing[i]];
        if (!cached) cached = computed[i];
        table[missing[i]] = cached;
    }
    return table;
}

// Byte k of entry b is 0xFF when bit k of b is set: eight samples' choice
// between the two values at once.
constexpr std::array<uint64_t, 256> MakeByteMasks() {
    std::array<uint64_t, 256> masks{};
    for (int bits = 0; bits < 256; ++bits) {
        for (int k = 0; k < 8; ++k) {
            if (!(bits & (1 << k))) continue;
            int shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
            masks[bits] |= uint64_t{0xFF} << shift;
        }
    }
    return masks;
}
constexpr std::array<uint64_t, 256> kByteMasks = MakeByteMasks();
constexpr uint64_t kEveryByte = 0x0101010101010101;

void WriteTone(const TonePattern& pattern, int amplitude, uint8_t* out) {
    const uint8_t low = uint8_t(128 - amplitude);
    const uint8_t high = uint8_t(128 + amplitude);
    const uint64_t lows = kEveryByte * low;
    const uint64_t flips = kEveryByte * uint8_t(low ^ high);
    for (size_t i = 0; i < kWholeBytes; ++i) {
        uint64_t samples = lows ^ (kByteMasks[pattern.bits[i]] & flips);
        std::memcpy(out + 8 * i, &samples, 8);
    }
    for (size_t n = 8 * kWholeBytes; n < kSamplesPerPixel; ++n)
        out[n] = pattern.bits[n / 8] & (1u << (n % 8)) ? high : low;
}

void WriteLittleEndian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

WaveHeader MakeWaveHeaderTemplate() {
    WaveHeader header{};
    auto put = [&header](size_t at, const void* bytes, size_t size) { std::memcpy(&header[at], bytes, size); };
    const uint8_t pcmMono8Bit[] = {1, 0, 1, 0};  // format tag 1, one channel
    const uint8_t blockAndBits[] = {1, 0, 8, 0};  // one byte a block, 8 bits
    put(0, "RIFF", 4);
    WriteLittleEndian32(&header[4], 176436);
    put(8, "WAVEfmt ", 8);
    WriteLittleEndian32(&header[16], 16);
    put(20, pcmMono8Bit, 4);
    WriteLittleEndian32(&header[24], kSampleRate);
    WriteLittleEndian32(&header[28], kSampleRate);
    put(32, blockAndBits, 4);
    put(36, "data", 4);
    WriteLittleEndian32(&header[40], 176400);
    return header;
}

bool WaveImage::Allocate(size_t size) {
    // A block of the very size is kept: its pages are already the process's.
    if (size == size_ && bytes_) return true;
    clear();
    if (size == 0) return true;
    // Not zero-filled: every byte is written by the synthesis. Large pages
    // keep the first touch of a hundred megabytes from costing more than
    // the synthesis itself: the block is mapped straight from the system.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    madvise(block, size, MADV_HUGEPAGE);  // only advice: small pages work the same
    bytes_ = static_cast<uint8_t*>(block);
    size_ = size;
    return true;
}

void WaveImage::clear() {
    if (bytes_) munmap(bytes_, size_);
    bytes_ = nullptr;
    size_ = 0;
}

WaveResult BuildWaveImage(const WaveHeader& headerTemplate, const PixelRows& pixels, WaveImage* image) {
    // A negative size is no picture at all.
    const uint64_t pixelCount =
        pixels.width > 0 && pixels.height > 0 ? uint64_t(pixels.width) * uint64_t(pixels.height) : 0;
    if (pixelCount > kMostPixels) {
        image->clear();
        return WaveResult::TooLarge;
    }
    const size_t size = kWaveHeaderSize + size_t(pixelCount) * kSamplesPerPixel;

    PatternTable patterns = PatternsOf(pixels, size_t(pixelCount));
    if (!image->Allocate(size)) return WaveResult::OutOfMemory;
    uint8_t* wave = image->data();
    std::memcpy(wave, headerTemplate.data(), kWaveHeaderSize);
    WriteLittleEndian32(wave + 4, uint32_t(size - 8));
    WriteLittleEndian32(wave + 40, uint32_t(size - kWaveHeaderSize));

    // A few hundred pixels a thread at least: below that a thread costs more
    // than it saves.
    RunInParallel(size_t(pixelCount), 256, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const uint8_t* rgb = pixels.rgb + 3 * i;
            WriteTone(*patterns[PatternIndex(rgb[0], rgb[1])], Amplitude(rgb[2]),
                      wave + kWaveHeaderSize + i * kSamplesPerPixel);
        }
    });
    return WaveResult::Built;
}

void ForgetTonePatterns() {
    std::lock_guard guard(patternCache.lock);
    patternCache.patterns = {};
}

std::string OutputBaseName(std::string_view droppedPath, PathEncoding encoding) {
    std::string_view path = droppedPath.substr(0, droppedPath.find('\0'));
    size_t nameStart = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        if (encoding == PathEncoding::Cp932 && IsCp932LeadByte(byte)) {
            ++i;  // the trail byte may be 0x5C and is no separator
        } else if (byte == '\\' || byte == '/') {
            nameStart = i + 1;
        }
    }
    return std::string(path.substr(nameStart));
}

}  // namespace Tonvia
