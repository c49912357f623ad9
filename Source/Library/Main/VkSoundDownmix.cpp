// Stereo down-mix of multichannel PCM (see VkSoundDownmix.h for the
// coefficients).
#include "Library/Main/VkSoundDownmix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Velkor {
namespace {

// Speaker positions in WAVE mask bit order.
enum Speaker : int {
    // The enumerators run from 0 in WAVE channel-mask bit order, so a mask bit index can be used
    // directly as a speaker value.
    kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kBackLeft, kBackRight, kFrontLeftOfCentre,
    kFrontRightOfCentre, kBackCentre, kSideLeft, kSideRight, kTopCentre, kTopFrontLeft, kTopFrontCentre,
    kTopFrontRight, kTopBackLeft, kTopBackCentre, kTopBackRight,
};

// This is 1/√2, a gain of -3 dB.
constexpr float kMinus3dB = 0.70710678f;

struct GAIN_PAIR {
    float left, right;
};

// Any value outside the enumeration, including the -1 given to channels without a place, takes the
// default centre gains.
GAIN_PAIR GainsOf(int speaker) {
    switch (speaker) {
        case kFrontLeft: case kFrontLeftOfCentre: case kTopFrontLeft: return {1.0f, 0.0f};
        case kFrontRight: case kFrontRightOfCentre: case kTopFrontRight: return {0.0f, 1.0f};
        case kFrontCentre: case kTopCentre: case kTopFrontCentre: return {kMinus3dB, kMinus3dB};
        case kLowFrequency: return {0.0f, 0.0f};
        case kBackLeft: case kSideLeft: case kTopBackLeft: return {kMinus3dB, 0.0f};
        case kBackRight: case kSideRight: case kTopBackRight: return {0.0f, kMinus3dB};
        case kBackCentre: case kTopBackCentre: return {0.5f, 0.5f};
        default: return {kMinus3dB, kMinus3dB};  // a channel of no known place: as the centre
    }
}

// The speakers of each channel in turn.
int SpeakersOf(ChannelOrder order, uint16_t channels, uint32_t mask, int* speakers) {
    // Rows are indexed by channel count. With more than eight Vorbis channels, every channel gets
    // -1 and so mixes as a centre channel.
    static const int kVorbis[9][8] = {
        {}, {}, {},
        {kFrontLeft, kFrontCentre, kFrontRight},
        {kFrontLeft, kFrontRight, kBackLeft, kBackRight},
        {kFrontLeft, kFrontCentre, kFrontRight, kBackLeft, kBackRight},
        {kFrontLeft, kFrontCentre, kFrontRight, kBackLeft, kBackRight, kLowFrequency},
        {kFrontLeft, kFrontCentre, kFrontRight, kSideLeft, kSideRight, kBackCentre, kLowFrequency},
        {kFrontLeft, kFrontCentre, kFrontRight, kSideLeft, kSideRight, kBackLeft, kBackRight, kLowFrequency},
    };
    // The usual WAVE layouts of files without a mask (those FLAC defines).
    static const uint32_t kWaveMasks[9] = {0, 0, 0, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
    // Only the first 18 channels are given speakers. MakeDownmix counts the rest through the extra
    // gains.
    int count = std::min<int>(channels, kMaxDownmixChannels);
    if (order == ChannelOrder::Vorbis) {
        for (int i = 0; i < count; ++i) speakers[i] = channels <= 8 ? kVorbis[channels][i] : -1;
        return count;
    }
    // With no mask and more than eight channels, the mask stays 0, so every channel falls to -1.
    if (mask == 0 && channels <= 8) mask = kWaveMasks[channels];
    int bit = 0;
    for (int i = 0; i < count; ++i) {
        while (bit < kMaxDownmixChannels && !(mask & (1u << bit))) ++bit;
        // Each channel takes the next set mask bit. Once the bits run out, the remaining channels
        // get -1. Example: mask 0x33 (bits 0, 1, 4, 5) with four channels gives front left, front
        // right, back left and back right.
        speakers[i] = bit < kMaxDownmixChannels ? bit++ : -1;
    }
    return count;
}

int32_t ReadSample(const uint8_t* at, uint16_t bytes) {
    // Eight-bit samples are unsigned and centred on 128; they are widened to the 16-bit range.
    // Example: 200 becomes 72 × 256 = 18432. Any other size is read as 16-bit.
    if (bytes == 1) return (int32_t(at[0]) - 128) * 256;
    int16_t sample;
    memcpy(&sample, at, 2);
    return sample;
}

void WriteSample(uint8_t* at, uint16_t bytes, float value) {
    // The sum is rounded to the nearest integer and clamped to 16 bits before narrowing.
    int32_t sample = std::clamp(int32_t(std::lrint(value)), -32768, 32767);
    if (bytes == 1) {
        // This reverses ReadSample's 8-bit widening: 18432 >> 8 = 72, then 72 + 128 = 200.
        at[0] = uint8_t((sample >> 8) + 128);
        return;
    }
    int16_t narrow = int16_t(sample);
    memcpy(at, &narrow, 2);
}

}  // namespace

PCM_DOWNMIX MakeDownmix(ChannelOrder order, uint16_t channels, uint16_t bitsPerSample, uint32_t speakerMask) {
    PCM_DOWNMIX downmix{};
    downmix.channels = channels;
    downmix.bytesPerSample = uint16_t(bitsPerSample / 8);
    int speakers[kMaxDownmixChannels];
    int known = SpeakersOf(order, channels, speakerMask, speakers);
    // Channels past the speaker table mix as a centre channel.
    GAIN_PAIR extra = GainsOf(-1);
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < known; ++i) {
        GAIN_PAIR pair = GainsOf(speakers[i]);
        downmix.gains[i][0] = pair.left;
        downmix.gains[i][1] = pair.right;
        left += pair.left;
        right += pair.right;
    }
    // `channels - known` counts the channels beyond the 18 that have table entries.
    left += extra.left * float(channels - known);
    right += extra.right * float(channels - known);
    // Every channel at full scale together stays within full scale.
    float scale = 1.0f / std::max({left, right, 1.0f});
    for (int i = 0; i < known; ++i) {
        downmix.gains[i][0] *= scale;
        downmix.gains[i][1] *= scale;
    }
    downmix.extraGains[0] = extra.left * scale;
    downmix.extraGains[1] = extra.right * scale;
    return downmix;
}

uint32_t DownmixFrames(const PCM_DOWNMIX& downmix, uint8_t* pcm, uint32_t bytes) {
    uint16_t sampleBytes = downmix.bytesPerSample;
    uint32_t frameBytes = uint32_t(downmix.channels) * sampleBytes;
    // A zero channel count, or fewer than 8 bits per sample, gives zero bytes.
    if (frameBytes == 0) return 0;
    // A trailing partial frame is left out of both the mix and the returned size.
    uint32_t frames = bytes / frameBytes;
    // Each frame is read whole before its stereo pair is written over its start.
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const uint8_t* in = pcm + size_t(frame) * frameBytes;
        float left = 0.0f, right = 0.0f;
        for (int channel = 0; channel < downmix.channels; ++channel) {
            float sample = float(ReadSample(in + size_t(channel) * sampleBytes, sampleBytes));
            const float* gains = channel < kMaxDownmixChannels ? downmix.gains[channel] : downmix.extraGains;
            left += sample * gains[0];
            right += sample * gains[1];
        }
        uint8_t* out = pcm + size_t(frame) * 2 * sampleBytes;
        WriteSample(out, sampleBytes, left);
        WriteSample(out + sampleBytes, sampleBytes, right);
    }
    // Example: six channels of 16-bit PCM in 1200 bytes is 100 frames, giving 400 stereo bytes.
    return frames * 2 * sampleBytes;
}

}  // namespace Velkor
