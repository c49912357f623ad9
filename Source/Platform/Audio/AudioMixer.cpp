// The one mixer of the audio piece: its clients, the counted output, the
// passes, and the resampling core shared by voices and buffers.
#include "Platform/Audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Testing.h"

namespace Platform {

bool IsPlayablePcm(const WaveFormat& format) {
    return format.formatTag == kWaveFormatPcm && (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
           (format.channels == 1 || format.channels == 2) &&
           format.blockAlign == format.channels * format.bitsPerSample / 8 && format.samplesPerSecond >= 1 &&
           format.samplesPerSecond <= 200000;
}

namespace AudioMixing {
namespace {

struct Mixer {
    std::recursive_mutex lock;
    std::vector<Client*> clients;
    std::mutex outputMutex;  // never taken while holding lock
    int openCount = 0;
    std::unique_ptr<Output> output;
};
Mixer mixer;

// Clips and rounds half away from zero without a branch: mixed noise would
// defeat any prediction.
int16_t ToSample(float value) {
    float scaled = std::min(std::max(value * 32768.0f, -32768.0f), 32767.0f);
    return int16_t(scaled + std::copysign(0.5f, scaled));
}

}  // namespace

std::recursive_mutex& MixerLock() { return mixer.lock; }

void AddClient(Client* client) {
    std::lock_guard guard(mixer.lock);
    mixer.clients.push_back(client);
}

void RemoveClient(Client* client) {
    std::lock_guard guard(mixer.lock);
    std::erase(mixer.clients, client);
}

AudioResult OpenOutput() {
    std::lock_guard guard(mixer.outputMutex);
    if (mixer.openCount == 0) {
        AudioResult result = kAudioErrorNoDevice;
        mixer.output = StartOutput(&result);
        if (!mixer.output) return result;
    }
    ++mixer.openCount;
    return kAudioOk;
}

void CloseOutput() {
    std::unique_ptr<Output> ending;
    {
        std::lock_guard guard(mixer.outputMutex);
        if (mixer.openCount == 0) return;
        if (--mixer.openCount == 0) ending = std::move(mixer.output);
    }
    ending.reset();  // joins the engine thread, which may be waiting for the lock
}

void RenderFrames(int16_t* output, uint32_t frames) {
    float stereo[kAudioPassFrames * 2];
    while (frames > 0) {
        uint32_t pass = std::min(frames, kAudioPassFrames);
        std::fill_n(stereo, pass * 2, 0.0f);
        {
            std::lock_guard guard(mixer.lock);
            // By index: a callback may add a client while the pass runs.
            for (size_t i = 0; i < mixer.clients.size(); ++i) mixer.clients[i]->MixPass(stereo, pass);
        }
        for (uint32_t i = 0; i < pass * 2; ++i) output[i] = ToSample(stereo[i]);
        output += pass * 2;
        frames -= pass;
    }
}

// ---- Resampling -------------------------------------------------------------------

namespace {

// The top 24 bits of a position's fraction as a float in [0, 1); a signed
// conversion is cheaper than an unsigned one.
inline float FractionOf(uint64_t position) {
    return float(int32_t(uint32_t(position) >> 8)) * (1.0f / 16777216.0f);
}

template <int Bits>
float ReadSample(const uint8_t* data, size_t index) {
    if constexpr (Bits == 8) {
        return (float(data[index]) - 128.0f) * (1.0f / 128.0f);
    } else {
        int16_t sample;
        memcpy(&sample, data + index * 2, 2);
        return float(sample) * (1.0f / 32768.0f);
    }
}

template <int Bits, int Channels>
StereoFrame Read(const uint8_t* data, size_t frame) {
    if constexpr (Channels == 1) {
        float sample = ReadSample<Bits>(data, frame);
        return {sample, sample};
    } else {
        return {ReadSample<Bits>(data, frame * 2), ReadSample<Bits>(data, frame * 2 + 1)};
    }
}

// Gains are taken by value: as floats behind a reference they could alias
// the output, and every store would reload them. A mono frame uses only the
// gains from the left (its one) channel.
template <int Channels>
inline void Accumulate(StereoFrame frame, Gains g, float* __restrict stereo) {
    if constexpr (Channels == 1) {
        stereo[0] += g.leftFromLeft * frame.left;
        stereo[1] += g.rightFromLeft * frame.left;
    } else {
        stereo[0] += g.leftFromLeft * frame.left + g.leftFromRight * frame.right;
        stereo[1] += g.rightFromLeft * frame.left + g.rightFromRight * frame.right;
    }
}

template <int Bits, int Channels>
uint32_t MixInsideAs(const PcmSpan& span, uint64_t& position, uint64_t step, const Gains gains,
                     float* __restrict stereo, uint32_t frames) {
    if (span.frames < 2) return 0;
    // Outputs k with floor(position + k * step) + 1 < span.frames.
    uint64_t limit = uint64_t(span.frames - 1) << 32;
    if (position >= limit) return 0;
    uint32_t count = uint32_t(std::min<uint64_t>(frames, (limit - position + step - 1) / step));
    const uint8_t* data = span.data;
    if (step == kPositionOne && uint32_t(position) == 0) {
        // Unity rate on whole frames: nothing to interpolate.
        size_t first = size_t(position >> 32);
        for (uint32_t k = 0; k < count; ++k)
            Accumulate<Channels>(Read<Bits, Channels>(data, first + k), gains, stereo + 2 * k);
        position += uint64_t(count) << 32;
        return count;
    }
    uint64_t at = position;
    for (uint32_t k = 0; k < count; ++k) {
        size_t index = size_t(at >> 32);
        float fraction = FractionOf(at);
        StereoFrame a = Read<Bits, Channels>(data, index);
        StereoFrame b = Read<Bits, Channels>(data, index + 1);
        StereoFrame mixed{a.left + (b.left - a.left) * fraction, a.right + (b.right - a.right) * fraction};
        Accumulate<Channels>(mixed, gains, stereo + 2 * k);
        at += step;
    }
    position = at;
    return count;
}

}  // namespace

StereoFrame ReadFrame(const PcmSpan& span, uint32_t index) {
    if (span.bits == 8) return span.channels == 1 ? Read<8, 1>(span.data, index) : Read<8, 2>(span.data, index);
    return span.channels == 1 ? Read<16, 1>(span.data, index) : Read<16, 2>(span.data, index);
}

uint32_t MixInside(const PcmSpan& span, uint64_t& position, uint64_t step, const Gains& gains, float* stereo,
                   uint32_t frames) {
    if (span.bits == 8) {
        return span.channels == 1 ? MixInsideAs<8, 1>(span, position, step, gains, stereo, frames)
                                  : MixInsideAs<8, 2>(span, position, step, gains, stereo, frames);
    }
    return span.channels == 1 ? MixInsideAs<16, 1>(span, position, step, gains, stereo, frames)
                              : MixInsideAs<16, 2>(span, position, step, gains, stereo, frames);
}

void MixBetween(StereoFrame a, StereoFrame b, uint32_t fraction, const Gains& gains, float* stereo) {
    float f = FractionOf(fraction);
    Accumulate<2>({a.left + (b.left - a.left) * f, a.right + (b.right - a.right) * f}, gains, stereo);
}

}  // namespace AudioMixing

namespace Testing {

bool AdvanceAudio(uint32_t frames) {
    std::lock_guard guard(AudioMixing::mixer.outputMutex);
    return AudioMixing::mixer.output && AudioMixing::mixer.output->AdvanceByHand(frames);
}

}  // namespace Testing
}  // namespace Platform
