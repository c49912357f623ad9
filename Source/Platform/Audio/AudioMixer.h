// Inside the audio piece: the one mixer that the engine and the buffer
// device feed, its outputs, and the resampling core they share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Audio/Audio.h"

namespace Platform::AudioMixing {

// Something mixed each pass: an engine with its voices, or a buffer device.
class Client {
public:
    // Adds frames of interleaved stereo (full scale 1.0) into stereo.
    virtual void MixPass(float* stereo, uint32_t frames) = 0;

protected:
    ~Client() = default;
};

// Guards every client, voice and buffer, and is held through each pass, so a
// call that takes it never runs alongside the mixing (callbacks run inside).
std::recursive_mutex& MixerLock();
using Guard = std::lock_guard<std::recursive_mutex>;
void AddClient(Client* client);
void RemoveClient(Client* client);

// Counted: the first open starts the selected output and its thread, the
// last close stops them. Never called with MixerLock() held, nor from a callback.
AudioResult OpenOutput();
void CloseOutput();

// Mixes frames of 16-bit stereo in passes of at most kAudioPassFrames;
// called by the outputs on the engine thread.
void RenderFrames(int16_t* output, uint32_t frames);

// ---- Outputs (AudioOutput.cpp) ------------------------------------------------

class Output {
public:
    virtual ~Output() = default;
    // The manual output mixes frames on its thread and returns when done.
    virtual bool AdvanceByHand(uint32_t) { return false; }
};
// The output selected for tests (or the real device), started; null with
// *result set when it cannot be opened.
std::unique_ptr<Output> StartOutput(AudioResult* result);

struct OutputDescription {
    std::string description;  // code page 932
    std::string module;
};
// The outputs the selected kind offers, the default one first.
std::vector<OutputDescription> ListOutputs();

// ---- Resampling -----------------------------------------------------------------

// Positions are 32.32 fixed point in source frames.
inline constexpr uint64_t kPositionOne = uint64_t(1) << 32;
inline uint64_t StepFor(double sourceFramesPerOutputFrame) {
    return uint64_t(sourceFramesPerOutputFrame * double(kPositionOne) + 0.5);
}

// Output side from source side; a mono source uses the gains from left.
struct Gains {
    float leftFromLeft, leftFromRight, rightFromLeft, rightFromRight;
};

struct PcmSpan {
    const uint8_t* data;
    uint32_t frames;
    uint16_t bits;      // 8 (unsigned) or 16 (signed)
    uint16_t channels;  // 1 or 2
};

struct StereoFrame {
    float left, right;  // a mono frame has both equal
};
StereoFrame ReadFrame(const PcmSpan& span, uint32_t index);

// Mixes output frames while both frames an output interpolates between lie
// inside the span; position counts from the span's first frame and is
// advanced. Returns the output frames written.
uint32_t MixInside(const PcmSpan& span, uint64_t& position, uint64_t step, const Gains& gains, float* stereo,
                   uint32_t frames);
// Mixes one output frame between a and b.
void MixBetween(StereoFrame a, StereoFrame b, uint32_t fraction, const Gains& gains, float* stereo);

}  // namespace Platform::AudioMixing
