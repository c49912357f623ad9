// The sample-by-sample driver: integer PCM of 1 to 4 bytes a sample, IEEE
// float of 4 or 8, plain or in the extensible layout, and A-law and mu-law,
// to 16-bit PCM (or 8-bit). Wider integers keep their top 16 bits; floats
// are scaled by 32768, truncated toward zero and clamped, as the library
// does for float wave files.
#include <algorithm>
#include <array>
#include <cmath>

#include "Platform/Codec/CodecDrivers.h"

namespace Platform::CodecDrivers {
namespace {

// How one container of source bytes becomes a 16-bit sample in ReadSample. A-law and mu-law are
// always one byte.
enum class SampleKind { Unsigned8, Signed16, Signed24, Signed32, Float32, Float64, ALaw, MuLaw };

struct SampleLayout {
    SampleKind kind;
    uint32_t bytes;  // container bytes of one sample
};

int16_t ReadSigned16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

// Values are scaled by 32768, and the int16_t cast truncates toward zero. For example, 0.5 gives
// 16384 and -0.00002 gives -0.65, which becomes 0. 1.0 reaches 32768 and clamps to 32767. NaN
// gives 0.
int16_t FloatToSample(float value) {
    float scaled = value * 32768.0f;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return int16_t(scaled);
}

// G.711 expansion: segment and mantissa to a linear 16-bit value.
constexpr int16_t ExpandALaw(uint8_t code) {
    // Traced for code 0xD5: the XOR gives 0x80, so the mantissa is 0 and the segment is 0. The
    // value is 0 + 8 = 8, and bit 7 set keeps it positive, giving +8.
    code ^= 0x55;
    int mantissa = (code & 0x0F) << 4;
    int segment = (code & 0x70) >> 4;
    int value = segment == 0 ? mantissa + 8 : (mantissa + 0x108) << (segment - 1);
    return int16_t((code & 0x80) ? value : -value);
}

constexpr int16_t ExpandMuLaw(uint8_t code) {
    // Traced: code 0xFF inverts to 0x00, so value = 0x84 and the result is 0. Code 0x00 inverts to
    // 0xFF, so value = 252 << 7 = 32256; the sign bit is set, giving 0x84 - 32256 = -32124.
    code = uint8_t(~code);
    int value = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
    return int16_t((code & 0x80) ? 0x84 - value : value - 0x84);
}

// Expands every possible code byte at compile time. ReadSample then finds A-law and mu-law samples
// by indexing with the raw byte.
template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[code] = Expand(uint8_t(code));
    return table;
}
constexpr auto kALawTable = MakeTable<ExpandALaw>();
constexpr auto kMuLawTable = MakeTable<ExpandMuLaw>();

int16_t ReadSample(SampleKind kind, const uint8_t* p) {
    switch (kind) {
        // 8-bit PCM is unsigned: 0 maps to -32768, 128 to 0 and 255 to 32512. The 24-bit and
        // 32-bit cases read only the top two bytes of the little-endian container, skipping its
        // low one or two bytes.
        case SampleKind::Unsigned8: return int16_t((p[0] - 128) * 256);
        case SampleKind::Signed16: return ReadSigned16(p);
        case SampleKind::Signed24: return ReadSigned16(p + 1);
        case SampleKind::Signed32: return ReadSigned16(p + 2);
        case SampleKind::Float32: {
            float value;
            memcpy(&value, p, 4);
            return FloatToSample(value);
        }
        case SampleKind::Float64: {
            double value;
            memcpy(&value, p, 8);
            // The double is narrowed to float before scaling. Magnitudes beyond float range become
            // infinity and so clamp in FloatToSample.
            return FloatToSample(float(value));
        }
        case SampleKind::ALaw: return kALawTable[p[0]];
        case SampleKind::MuLaw: return kMuLawTable[p[0]];
    }
    // Reached only for a value outside the listed kinds.
    return 0;
}

bool IntegerLayout(uint32_t bytes, SampleLayout* layout) {
    static const SampleKind kKinds[] = {SampleKind::Unsigned8, SampleKind::Signed16, SampleKind::Signed24,
                                        SampleKind::Signed32};
    // The container size picks the kind by index, so 1 byte means unsigned 8-bit and 2 to 4 bytes
    // mean signed little-endian.
    if (bytes < 1 || bytes > 4) return false;
    *layout = {kKinds[bytes - 1], bytes};
    return true;
}

bool FloatLayout(uint32_t bytes, SampleLayout* layout) {
    if (bytes != 4 && bytes != 8) return false;
    *layout = {bytes == 4 ? SampleKind::Float32 : SampleKind::Float64, bytes};
    return true;
}

// The plain tag a block stands for: its own, or the extensible sub-format.
bool PlainTag(const SourceFormat& source, uint16_t* tag) {
    *tag = source.head().formatTag;
    if (*tag != kWaveFormatExtensible) return true;
    // An extensible block must carry the whole extensible tail. The sub-format's first two bytes
    // are read as a plain tag, and all 16 bytes must equal the sub-format MakeExtensibleSubFormat
    // builds for that tag.
    if (source.extra().size() < sizeof(ExtensibleFormat) - sizeof(WaveFormat)) return false;
    const uint8_t* subFormat = source.extra().data() + 6;
    uint8_t expected[16];
    MakeExtensibleSubFormat(source.ReadExtra16(6), expected);
    if (memcmp(subFormat, expected, 16) != 0) return false;
    *tag = source.ReadExtra16(6);
    // Inside the extensible layout, only PCM and IEEE float are accepted. A-law and mu-law are
    // taken only as plain tags.
    return *tag == kWaveFormatPcm || *tag == kWaveFormatIeeeFloat;
}

bool ReadLayout(const SourceFormat& source, SampleLayout* layout) {
    const WaveFormat& head = source.head();
    uint16_t tag;
    // blockAlign must split evenly over the channels. That share is the container size, which
    // bitsPerSample may fill only partly. For example, 2 channels with blockAlign 6 give 3-byte
    // containers, so 20 bits is read as Signed24. Float must fill its container exactly.
    if (head.channels == 0 || head.samplesPerSecond == 0 || head.blockAlign % head.channels != 0 ||
        !PlainTag(source, &tag))
        return false;
    uint32_t bytes = head.blockAlign / head.channels;
    if (head.bitsPerSample == 0 || head.bitsPerSample > bytes * 8) return false;
    switch (tag) {
        case kWaveFormatPcm: return IntegerLayout(bytes, layout);
        case kWaveFormatIeeeFloat: return head.bitsPerSample == bytes * 8 && FloatLayout(bytes, layout);
        // The layout is written before the size is checked, but the result is false unless each
        // sample is one byte.
        case kWaveFormatALaw: *layout = {SampleKind::ALaw, 1}; return bytes == 1;
        case kWaveFormatMuLaw: *layout = {SampleKind::MuLaw, 1}; return bytes == 1;
    }
    return false;
}

bool SuggestLinear(const SourceFormat& source, WaveFormat* destination) {
    SampleLayout layout;
    if (!ReadLayout(source, &layout)) return false;
    const WaveFormat& head = source.head();
    // Only a plain-tag PCM source of 8 or 16 bits that fills its container keeps its depth. Every
    // other source, including extensible 8-bit, is suggested as 16-bit.
    bool keepsDepth = head.formatTag == kWaveFormatPcm && head.bitsPerSample == layout.bytes * 8 &&
                      layout.bytes <= 2;
    return MakePcmFormat(head.channels, head.samplesPerSecond, keepsDepth ? head.bitsPerSample : 16,
                         destination);
}

class LinearDriver : public Driver {
public:
    LinearDriver(SampleLayout layout, uint16_t channels, uint16_t outputBits)
        : layout_(layout), channels_(channels), outputBytes_(outputBits / 8) {}

    ConvertResult Convert(std::span<const uint8_t> source, OutputSink& sink) override {
        // Only whole frames are taken, and a trailing partial frame stays unconsumed. Each batch
        // is sized to the room left but is at least one frame. With 4-byte output frames and room
        // for 10 bytes, a batch of 2 writes 8 bytes. The next batch of 1 goes through scratch: 2
        // bytes reach the destination and 2 are spilled.
        const size_t frameBytes = size_t(layout_.bytes) * channels_;
        const size_t outputFrameBytes = size_t(outputBytes_) * channels_;
        size_t frames = source.size() / frameBytes;
        size_t done = 0;
        while (done < frames && !sink.Full()) {
            size_t batch = std::min(frames - done, std::max<size_t>(1, sink.Room() / outputFrameBytes));
            size_t bytes = batch * outputFrameBytes;
            uint8_t* out = sink.Reserve(bytes);
            ConvertFrames(source.data() + done * frameBytes, batch * channels_, out);
            sink.Commit(bytes);
            done += batch;
        }
        // This driver never reports damage, since every byte pattern decodes.
        return {done * frameBytes, false};
    }

    // Each frame counts as one block here, so sizes scale by whole frames and round down.
    uint64_t DestinationSizeFor(uint64_t sourceBytes) const override {
        return BlocksToDestination(sourceBytes, layout_.bytes * channels_, uint64_t(outputBytes_) * channels_);
    }
    uint64_t SourceSizeFor(uint64_t destinationBytes) const override {
        return DestinationToBlocks(destinationBytes, layout_.bytes * channels_, uint64_t(outputBytes_) * channels_);
    }

private:
    void ConvertFrames(const uint8_t* in, size_t samples, uint8_t* out) const {
        for (size_t i = 0; i < samples; ++i, in += layout_.bytes) {
            int16_t value = ReadSample(layout_.kind, in);
            // 8-bit output takes the top byte and adds 128 to make it unsigned. 16-bit output is
            // written low byte first.
            if (outputBytes_ == 1) {
                out[i] = uint8_t((value >> 8) + 128);
            } else {
                out[2 * i] = uint8_t(value);
                out[2 * i + 1] = uint8_t(uint16_t(value) >> 8);
            }
        }
    }

    SampleLayout layout_;
    uint16_t channels_;
    uint16_t outputBytes_;
};

std::unique_ptr<Driver> CreateLinear(const SourceFormat& source, const WaveFormat& destination) {
    SampleLayout layout;
    if (!ReadLayout(source, &layout)) return nullptr;
    // destination.bitsPerSample is 8 or 16 here, because OpenCodecStream checks MatchesSource
    // before calling create.
    return std::make_unique<LinearDriver>(layout, source.head().channels, destination.bitsPerSample);
}

}  // namespace

// true: this family offers 8-bit output as well as 16-bit.
const Family kLinearFamily{SuggestLinear, true, CreateLinear};

}  // namespace Platform::CodecDrivers
