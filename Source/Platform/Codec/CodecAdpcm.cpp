// The two ADPCM drivers of wave files, IMA and MS. Both code 4 bits a sample
// in blocks that start with a header per channel; each block decodes to
// samplesPerBlock frames of 16-bit PCM on its own.
#include <algorithm>

#include "Platform/Codec/CodecDrivers.h"

namespace Platform::CodecDrivers {
namespace {

int16_t ReadSigned16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, -32768, 32767)); }

// Writes little-endian, the byte order ReadSigned16 reads.
void Store16(uint8_t* out, int16_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(uint16_t(value) >> 8);
}

// A driver whose source is a series of independent blocks.
class BlockDriver : public Driver {
public:
    BlockDriver(uint16_t channels, uint16_t blockAlign, uint16_t samplesPerBlock)
        : channels_(channels), blockAlign_(blockAlign), samplesPerBlock_(samplesPerBlock) {}

    // Decodes block after block while a whole block remains and the sink is not full, so a
    // trailing partial block stays unconsumed. With blockAlign 256 and 700 source bytes, two
    // blocks are decoded and 512 bytes consumed. A block that fails commits no output and is not
    // counted in consumed, so the lengths used stop just before it.
    ConvertResult Convert(std::span<const uint8_t> source, OutputSink& sink) override {
        ConvertResult result;
        const size_t outputBytes = OutputBytesPerBlock();
        while (source.size() - result.consumed >= blockAlign_ && !sink.Full()) {
            uint8_t* out = sink.Reserve(outputBytes);
            if (!DecodeBlock(source.data() + result.consumed, out)) {
                sink.Commit(0);
                result.damaged = true;
                break;
            }
            sink.Commit(outputBytes);
            result.consumed += blockAlign_;
        }
        return result;
    }

    uint64_t DestinationSizeFor(uint64_t sourceBytes) const override {
        return BlocksToDestination(sourceBytes, blockAlign_, OutputBytesPerBlock());
    }
    uint64_t SourceSizeFor(uint64_t destinationBytes) const override {
        return DestinationToBlocks(destinationBytes, blockAlign_, OutputBytesPerBlock());
    }

protected:
    // Writes samplesPerBlock interleaved frames; false for a damaged block.
    virtual bool DecodeBlock(const uint8_t* block, uint8_t* out) = 0;

    // Two bytes per sample for every channel: 505 samples of stereo take 505 × 2 × 2 = 2020 bytes.
    size_t OutputBytesPerBlock() const { return size_t(samplesPerBlock_) * channels_ * 2; }

    const uint16_t channels_;
    const uint16_t blockAlign_;
    const uint16_t samplesPerBlock_;
};

// ---- IMA ADPCM --------------------------------------------------------------------

const int16_t kImaStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// How far the step index moves for each 4-bit code; the sign bit does not change the move.
const int8_t kImaIndexSteps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaLastIndex = 88;

// Per channel: a 4-byte header (first sample, step index, a spare byte),
// then the codes in 4-byte groups of 8 samples, channel after channel.
bool ImaBlockLayout(const WaveFormat& head, uint32_t* maxSamples) {
    // The code area must split into whole 4-byte groups for every channel. Each code byte holds
    // two samples and the header adds one. So mono with blockAlign 256 allows (256 − 4) × 2 + 1 =
    // 505 samples, and stereo with blockAlign 2048 allows (2048 − 8) / 2 × 2 + 1 = 2041.
    uint32_t header = 4u * head.channels;
    if (head.bitsPerSample != 4 || head.channels == 0 || head.blockAlign <= header ||
        (head.blockAlign - header) % header != 0)
        return false;
    *maxSamples = (head.blockAlign - header) / head.channels * 2 + 1;
    return true;
}

class ImaAdpcmDriver : public BlockDriver {
public:
    using BlockDriver::BlockDriver;

protected:
    // Channels decode one after another, each from its own header, with no state carried between
    // blocks. The header sample is frame 0, and an index above kImaLastIndex marks the block
    // damaged.
    bool DecodeBlock(const uint8_t* block, uint8_t* out) override {
        for (int channel = 0; channel < channels_; ++channel) {
            const uint8_t* header = block + 4 * channel;
            int index = header[2];
            if (index > kImaLastIndex) return false;
            int sample = ReadSigned16(header);
            Store16(out + 2 * channel, int16_t(sample));
            const uint8_t* codes = block + 4 * channels_ + 4 * channel;
            for (int n = 1; n < samplesPerBlock_; ++n) {
                int position = n - 1;
                // Sample n of a channel uses code position n − 1. Groups of 8 codes repeat every 4
                // × channels bytes, and even positions take the low nibble. So position 8 reads
                // the low nibble of byte 0 in group 1, and position 3 the high nibble of byte 1 in
                // group 0.
                const uint8_t* group = codes + (position / 8) * 4 * channels_;
                int code = (group[(position % 8) / 2] >> (4 * (position % 2))) & 0x0F;
                int step = kImaStepSizes[index];
                // The difference starts at step / 8, and code bits 2, 1 and 0 add step, step / 2
                // and step / 4; bit 3 picks the sign.
                int difference = step >> 3;
                if (code & 4) difference += step;
                if (code & 2) difference += step >> 1;
                if (code & 1) difference += step >> 2;
                sample = Clamp16(code & 8 ? sample - difference : sample + difference);
                index = std::clamp(index + kImaIndexSteps[code], 0, kImaLastIndex);
                // Output is interleaved: frame n holds every channel's sample at n × channels +
                // channel.
                Store16(out + 2 * (size_t(n) * channels_ + channel), int16_t(sample));
            }
        }
        return true;
    }
};

bool SuggestImaAdpcm(const SourceFormat& source, WaveFormat* destination) {
    const WaveFormat& head = source.head();
    uint32_t maxSamples;
    if (head.formatTag != kWaveFormatImaAdpcm || source.extra().size() < 2 || !ImaBlockLayout(head, &maxSamples))
        return false;
    // The first extra field is samplesPerBlock; it must be at least 1 and no more than the layout
    // holds.
    uint16_t samplesPerBlock = source.ReadExtra16(0);
    return samplesPerBlock >= 1 && samplesPerBlock <= maxSamples &&
           MakePcmFormat(head.channels, head.samplesPerSecond, 16, destination);
}

std::unique_ptr<Driver> CreateImaAdpcm(const SourceFormat& source, const WaveFormat&) {
    const WaveFormat& head = source.head();
    // samplesPerBlock comes from the same extra field that SuggestImaAdpcm bounds.
    return std::make_unique<ImaAdpcmDriver>(head.channels, head.blockAlign, source.ReadExtra16(0));
}

// ---- MS ADPCM ---------------------------------------------------------------------

const int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMsMinimumDelta = 16;
// Far above what real data reaches; keeps damaged data from overflowing.
constexpr int kMsMaximumDelta = 0x7FFFFFFF / 768;
constexpr int kMsMaximumCoefficients = 256;

struct MsChannel {
    int predictor;
    int delta;
    int sample1, sample2;  // the newest sample and the one before it
};

// Per channel in turn: the predictor index (1 byte), the delta, the newest
// sample and the one before (16 bits each); then the codes, high nibble
// first, channels interleaved.
class MsAdpcmDriver : public BlockDriver {
public:
    MsAdpcmDriver(uint16_t channels, uint16_t blockAlign, uint16_t samplesPerBlock,
                  std::vector<int16_t> coefficients)
        : BlockDriver(channels, blockAlign, samplesPerBlock), coefficients_(std::move(coefficients)) {}

protected:
    // The header runs field by field across channels: predictor bytes first, then deltas at
    // channels, newest samples at 3 × channels and older ones at 5 × channels, 7 × channels bytes
    // in all. The older sample is frame 0 and the newest frame 1, so codes start at frame 2. A
    // predictor index with no coefficient pair marks the block damaged.
    bool DecodeBlock(const uint8_t* block, uint8_t* out) override {
        // Each header fills state_ wholly, so no block depends on the one before.
        state_.resize(channels_);
        const size_t pairs = coefficients_.size() / 2;
        for (int channel = 0; channel < channels_; ++channel) {
            MsChannel& state = state_[channel];
            state.predictor = block[channel];
            if (size_t(state.predictor) >= pairs) return false;
            state.delta = ReadSigned16(block + channels_ + 2 * channel);
            state.sample1 = ReadSigned16(block + 3 * channels_ + 2 * channel);
            state.sample2 = ReadSigned16(block + 5 * channels_ + 2 * channel);
            Store16(out + 2 * channel, int16_t(state.sample2));
            if (samplesPerBlock_ > 1) Store16(out + 2 * (channels_ + channel), int16_t(state.sample1));
        }
        const uint8_t* codes = block + 7 * channels_;
        size_t nibble = 0;
        for (size_t n = 2; n < samplesPerBlock_; ++n) {
            for (int channel = 0; channel < channels_; ++channel, ++nibble) {
                // nibble counts across channels with the high nibble first, so in stereo each code
                // byte holds the left sample high and the right sample low.
                int code = (codes[nibble / 2] >> (nibble % 2 ? 0 : 4)) & 0x0F;
                Store16(out + 2 * (n * channels_ + channel), DecodeCode(state_[channel], code));
            }
        }
        return true;
    }

private:
    // Weighs the two previous samples by the pair's coefficients and drops 8 fraction bits. It
    // then adds the code as a signed 4-bit step scaled by delta, so code 13 counts as −3. Delta
    // then adapts by kMsAdaptation[code] / 256 using the unsigned code, clamped between the limits
    // above.
    int16_t DecodeCode(MsChannel& state, int code) const {
        const int64_t first = coefficients_[2 * state.predictor];
        const int64_t second = coefficients_[2 * state.predictor + 1];
        int64_t predicted = (state.sample1 * first + state.sample2 * second) >> 8;
        int signedCode = code >= 8 ? code - 16 : code;
        int16_t sample = Clamp16(predicted + int64_t(signedCode) * state.delta);
        state.sample2 = state.sample1;
        state.sample1 = sample;
        state.delta = std::clamp(int((int64_t(kMsAdaptation[code]) * state.delta) >> 8), kMsMinimumDelta,
                                 kMsMaximumDelta);
        return sample;
    }

    std::vector<int16_t> coefficients_;  // pairs
    std::vector<MsChannel> state_;
};

// Extra bytes: samples per block, the number of coefficient pairs, the pairs.
bool SuggestMsAdpcm(const SourceFormat& source, WaveFormat* destination) {
    const WaveFormat& head = source.head();
    if (head.formatTag != kWaveFormatMsAdpcm || head.bitsPerSample != 4 || head.channels == 0 ||
        source.extra().size() < 4 || head.blockAlign < 7u * head.channels)
        return false;
    uint32_t samplesPerBlock = source.ReadExtra16(0), pairs = source.ReadExtra16(2);
    // Each code byte yields two samples per channel after the 7-byte header per channel, plus the
    // two header samples. So mono with blockAlign 256 allows (256 − 7) × 2 + 2 = 500.
    uint32_t maxSamples = (head.blockAlign - 7u * head.channels) * 2 / head.channels + 2;
    // Each pair takes 4 extra bytes after the two 16-bit counts, and a block needs at least its
    // two header samples.
    return pairs >= 1 && pairs <= kMsMaximumCoefficients && source.extra().size() >= 4 + 4 * pairs &&
           samplesPerBlock >= 2 && samplesPerBlock <= maxSamples &&
           MakePcmFormat(head.channels, head.samplesPerSecond, 16, destination);
}

std::unique_ptr<Driver> CreateMsAdpcm(const SourceFormat& source, const WaveFormat&) {
    const WaveFormat& head = source.head();
    // The pair count and coefficients come from the extra fields SuggestMsAdpcm checks, each read
    // as a signed 16-bit value.
    std::vector<int16_t> coefficients(2 * source.ReadExtra16(2));
    for (size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = int16_t(source.ReadExtra16(4 + 2 * i));
    return std::make_unique<MsAdpcmDriver>(head.channels, head.blockAlign, source.ReadExtra16(0),
                                           std::move(coefficients));
}

}  // namespace

const Family kImaAdpcmFamily{SuggestImaAdpcm, false, CreateImaAdpcm};
const Family kMsAdpcmFamily{SuggestMsAdpcm, false, CreateMsAdpcm};

}  // namespace Platform::CodecDrivers
