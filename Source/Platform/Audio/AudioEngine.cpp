// The voice engine: source voices play queued buffers through the mastering
// voice into the mixer, calling their callbacks on the engine thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>

#include "Platform/Audio/AudioMixer.h"

namespace Platform {

using namespace AudioMixing;

namespace {

// Implements a reference-counted engine that owns one mastering voice and a list of source voices,
// and mixes them in each pass of a mixer client. Each source voice keeps a queue of caller buffers
// and reads it at a fixed-point step set by its frequency ratio. After rendering, it moves its
// frame positions through loops and buffer ends, firing callbacks as it goes. Settings and queue
// changes take the mixer lock. The engine must be initialized and must have a mastering voice,
// whose creation opens the output, before any source voice can be created.
constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;
constexpr float kMaxFrequencyRatio = 1024.0f;
// Marks a buffer that loops for ever, so BytesRequired stops asking for more data.
constexpr uint64_t kEndless = UINT64_MAX;

// A queued buffer and how far it has been played. Frames count from the
// start of the caller's data.
struct QueuedBuffer {
    AudioBuffer buffer;
    uint32_t frame;  // the next frame to play
    uint32_t playEnd;
    // Set only when loopCount is above zero, and then loopsLeft counts the jumps back to loopBegin
    // still to come.
    uint32_t loopBegin, loopEnd;
    uint32_t loopsLeft;  // kAudioLoopInfinite: for ever
    // Set once OnBufferStart has fired, so each buffer gets that call only once.
    bool begun = false;

    // While jumps remain, reading stops at loopEnd so playback can jump back; after the last jump,
    // or after ExitLoop, it runs on to playEnd.
    uint32_t SpanEnd() const { return loopsLeft > 0 ? loopEnd : playEnd; }

    uint64_t FramesLeft() const {
        if (loopsLeft == 0) return playEnd - frame;
        if (loopsLeft == kAudioLoopInfinite) return kEndless;
        // Example: play 0..100, loop 20..60, two loops left, frame 30: 30 to loopEnd, one full
        // loop of 40, then 80 from loopBegin to playEnd, 150 in all.
        return uint64_t(loopEnd - frame) + uint64_t(loopsLeft - 1) * (loopEnd - loopBegin) + (playEnd - loopBegin);
    }
};

bool IsFinite(float value) { return std::isfinite(value); }

}  // namespace

struct SourceVoice::Queue {
    std::deque<QueuedBuffer> buffers;
    std::vector<void*> flushed;  // contexts whose OnBufferEnd is still owed
};

// ---- Voices ---------------------------------------------------------------------------

AudioVoice::AudioVoice(AudioEngine* engine, uint32_t channels) : engine_(engine), channels_(channels) {
    // Mono spreads to both sides; stereo goes straight through.
    matrix_[0][0] = 1.0f;
    // Indexed [destination][source], so for a mono voice both outputs take source channel 0.
    matrix_[1][0] = channels == 1 ? 1.0f : 0.0f;
    matrix_[0][1] = 0.0f;
    matrix_[1][1] = channels == 1 ? 0.0f : 1.0f;
}

AudioResult AudioVoice::SetVolume(float volume) {
    // The argument is checked before the lock is taken; any finite value is accepted, including
    // negative values and values above one.
    if (!IsFinite(volume)) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    volume_ = volume;
    return kAudioOk;
}

void AudioVoice::GetVolume(float* volume) const {
    Guard guard(MixerLock());
    *volume = volume_;
}

AudioResult AudioVoice::SetChannelVolumes(uint32_t count, const float* volumes) {
    // The count must match the voice's channel count exactly.
    if (count != channels_ || !volumes) return kAudioErrorInvalidCall;
    if (!std::all_of(volumes, volumes + count, IsFinite)) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    std::copy_n(volumes, count, channelVolumes_);
    return kAudioOk;
}

AudioResult AudioVoice::GetChannelVolumes(uint32_t count, float* volumes) const {
    if (count != channels_ || !volumes) return kAudioErrorInvalidCall;
    Guard guard(MixerLock());
    std::copy_n(channelVolumes_, count, volumes);
    return kAudioOk;
}

AudioResult AudioVoice::SetOutputMatrix(uint32_t sourceChannels, uint32_t destinationChannels, const float* matrix) {
    bool isMaster = dynamic_cast<MasteringVoice*>(this) != nullptr;
    // The mastering voice has no output matrix, and the only destination count allowed is
    // kAudioOutputChannels.
    if (isMaster || sourceChannels != channels_ || destinationChannels != kAudioOutputChannels || !matrix)
        return kAudioErrorInvalidCall;
    if (!std::all_of(matrix, matrix + sourceChannels * destinationChannels, IsFinite))
        return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    for (uint32_t d = 0; d < destinationChannels; ++d)
        for (uint32_t s = 0; s < sourceChannels; ++s) matrix_[d][s] = matrix[d * sourceChannels + s];
    return kAudioOk;
}

AudioResult AudioVoice::GetOutputMatrix(uint32_t sourceChannels, uint32_t destinationChannels, float* matrix) const {
    bool isMaster = dynamic_cast<const MasteringVoice*>(this) != nullptr;
    if (isMaster || sourceChannels != channels_ || destinationChannels != kAudioOutputChannels || !matrix)
        return kAudioErrorInvalidCall;
    Guard guard(MixerLock());
    for (uint32_t d = 0; d < destinationChannels; ++d)
        for (uint32_t s = 0; s < sourceChannels; ++s) matrix[d * sourceChannels + s] = matrix_[d][s];
    return kAudioOk;
}

void AudioVoice::DestroyVoice() { engine_->Destroy(this); }

AudioResult MasteringVoice::GetChannelMask(uint32_t* mask) const {
    if (!mask) return kAudioErrorInvalidArgument;
    *mask = kSpeakerFrontLeft | kSpeakerFrontRight;
    return kAudioOk;
}

SourceVoice::SourceVoice(AudioEngine* engine, const WaveFormat& format, float maxRatio, VoiceCallback* callback)
    : AudioVoice(engine, format.channels), format_(format), maxRatio_(maxRatio), callback_(callback),
      queue_(new Queue) {}

SourceVoice::~SourceVoice() { delete queue_; }

AudioResult SourceVoice::Start() {
    Guard guard(MixerLock());
    started_ = true;
    stopAfterPass_ = false;
    return kAudioOk;
}

AudioResult SourceVoice::Stop() {
    Guard guard(MixerLock());
    // Only the engine thread can be inside a pass while the lock is taken.
    if (inPass_)
        stopAfterPass_ = true;
    else
        started_ = false;
    return kAudioOk;
}

AudioResult SourceVoice::SubmitSourceBuffer(const AudioBuffer* buffer) {
    if (!buffer || !buffer->audioData || buffer->audioBytes == 0) return kAudioErrorInvalidArgument;
    if (buffer->audioBytes % format_.blockAlign != 0) return kAudioErrorInvalidArgument;
    // Example: 400 bytes with a blockAlign of 4 give 100 frames.
    uint32_t frames = buffer->audioBytes / format_.blockAlign;
    // A playLength of zero plays to the end of the data, so playBegin 10 gives playEnd 100.
    uint32_t playEnd = buffer->playLength == 0 ? frames : buffer->playBegin + buffer->playLength;
    if (buffer->playBegin >= frames || playEnd > frames || playEnd <= buffer->playBegin)
        return kAudioErrorInvalidArgument;
    // Loop fields stay zero unless loopCount asks for loops.
    QueuedBuffer queued{*buffer, buffer->playBegin, playEnd, 0, 0, 0};
    if (buffer->loopCount > 0) {
        // A loopLength of zero makes the loop run up to playEnd.
        uint32_t loopEnd = buffer->loopLength == 0 ? playEnd : buffer->loopBegin + buffer->loopLength;
        if (buffer->loopCount > kAudioMaxLoopCount && buffer->loopCount != kAudioLoopInfinite)
            return kAudioErrorInvalidArgument;
        if (buffer->loopBegin < buffer->playBegin || loopEnd > playEnd || loopEnd <= buffer->loopBegin)
            return kAudioErrorInvalidArgument;
        queued.loopBegin = buffer->loopBegin;
        queued.loopEnd = loopEnd;
        queued.loopsLeft = buffer->loopCount;
    } else if (buffer->loopBegin != 0 || buffer->loopLength != 0) {
        // Without a loop count, the loop fields must be zero.
        return kAudioErrorInvalidArgument;
    }
    Guard guard(MixerLock());
    // The cap is checked under the lock because the engine pass also reads and changes the queue.
    if (queue_->buffers.size() >= kAudioMaxQueuedBuffers) return kAudioErrorInvalidCall;
    queue_->buffers.push_back(queued);
    return kAudioOk;
}

AudioResult SourceVoice::FlushSourceBuffers() {
    Guard guard(MixerLock());
    auto& buffers = queue_->buffers;
    // Inside a pass the front buffer is in use and always stays.
    bool keepFront = !buffers.empty() && (inPass_ || (started_ && buffers.front().begun));
    size_t kept = keepFront ? 1 : 0;
    // OnBufferEnd for these contexts fires at the start of the next pass, not inside this call.
    for (size_t i = kept; i < buffers.size(); ++i) queue_->flushed.push_back(buffers[i].buffer.context);
    buffers.erase(buffers.begin() + ptrdiff_t(kept), buffers.end());
    // fraction_ is the position between frames in the front buffer, so it has no meaning once that
    // buffer is gone.
    if (!keepFront) fraction_ = 0;
    return kAudioOk;
}

AudioResult SourceVoice::ExitLoop() {
    Guard guard(MixerLock());
    // The front buffer keeps playing from its current frame and runs past loopEnd to playEnd with
    // no jump back.
    if (!queue_->buffers.empty()) queue_->buffers.front().loopsLeft = 0;
    return kAudioOk;
}

void SourceVoice::GetState(VoiceState* state) const {
    Guard guard(MixerLock());
    state->currentBufferContext = queue_->buffers.empty() ? nullptr : queue_->buffers.front().buffer.context;
    state->buffersQueued = uint32_t(queue_->buffers.size());
    // Counts the frames stepped over since creation or since the last end-of-stream buffer.
    state->samplesPlayed = samplesPlayed_;
}

AudioResult SourceVoice::SetFrequencyRatio(float ratio) {
    if (!IsFinite(ratio) || ratio <= 0.0f) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    // Example: a ratio of 4 on a voice created with a maxRatio of 2 is stored as 2.
    ratio_ = std::clamp(ratio, kMinFrequencyRatio, maxRatio_);
    return kAudioOk;
}

void SourceVoice::GetFrequencyRatio(float* ratio) const {
    Guard guard(MixerLock());
    *ratio = ratio_;
}

// ---- Mixing a source voice ----------------------------------------------------------------

void SourceVoice::MixPass(float* stereo, uint32_t frames) {
    // Runs before the started_ check, so flushed buffers are reported even for stopped voices, as
    // long as the engine pass reaches this voice.
    DeliverFlushedBuffers();
    if (!started_) return;
    inPass_ = true;
    // Only Stop calls made during this pass count.
    stopAfterPass_ = false;
    // The byte shortfall is worked out before anything renders, so the callback can submit in time
    // for this pass.
    if (callback_) callback_->OnVoiceProcessingPassStart(BytesRequired(frames));
    RenderQueue(stereo, frames);
    if (callback_) callback_->OnVoiceProcessingPassEnd();
    inPass_ = false;
    if (stopAfterPass_) started_ = false;
}

void SourceVoice::DeliverFlushedBuffers() {
    while (!queue_->flushed.empty()) {
        void* context = queue_->flushed.front();
        // Contexts are delivered in the order they were flushed.
        queue_->flushed.erase(queue_->flushed.begin());
        if (callback_) callback_->OnBufferEnd(context);
    }
}

// The frames the pass reads or steps over from the current one on (the
// frame after the last output included when that output lies between two
// frames), less those queued.
uint32_t SourceVoice::BytesRequired(uint32_t frames) const {
    // Positions are 32.32 fixed point: the high half is a frame index and the low half a fraction.
    // A source at half the output rate and ratio 1 steps half a frame.
    uint64_t step = StepFor(double(ratio_) * format_.samplesPerSecond / kAudioOutputRate);
    uint64_t last = fraction_ + uint64_t(frames - 1) * step;
    // Example: fraction 0, half-frame step, 4 frames: last is 1.5, so read is 1+1+1=3 and needed
    // is max(3, 2)=3. With a step of 2 frames, last is 6, read is 7, and stepping past the end
    // gives 8.
    uint64_t read = (last >> 32) + 1 + (uint32_t(last) != 0 ? 1 : 0);
    uint64_t needed = std::max(read, (last + step) >> 32);
    uint64_t queued = 0;
    for (const QueuedBuffer& buffer : queue_->buffers) {
        uint64_t left = buffer.FramesLeft();
        // A buffer that loops for ever never runs dry, so nothing more is asked for.
        if (left == kEndless) return 0;
        queued += left;
    }
    if (queued >= needed) return 0;
    // The shortfall in frames times blockAlign, capped to fit the 32-bit argument.
    return uint32_t(std::min<uint64_t>((needed - queued) * format_.blockAlign, UINT32_MAX));
}

void SourceVoice::EndFrontBuffer() {
    // Copied before the pop so the context outlives it; the callback sees a queue without this
    // buffer.
    QueuedBuffer ended = queue_->buffers.front();
    queue_->buffers.pop_front();
    if (callback_) callback_->OnBufferEnd(ended.buffer.context);
    if (ended.buffer.flags & kAudioEndOfStream) {
        // Reset before OnStreamEnd so a GetState call inside the callback reads zero.
        samplesPlayed_ = 0;
        if (callback_) callback_->OnStreamEnd();
    }
}

void SourceVoice::RenderQueue(float* stereo, uint32_t frames) {
    const uint64_t step = StepFor(double(ratio_) * format_.samplesPerSecond / kAudioOutputRate);
    Gains gains{};
    // A mono voice uses channelVolumes_[0] for both; the right-source gains then stay zero from
    // Gains{}.
    float left = volume_ * channelVolumes_[0], right = volume_ * channelVolumes_[channels_ - 1];
    gains.leftFromLeft = left * matrix_[0][0];
    gains.rightFromLeft = left * matrix_[1][0];
    if (channels_ == 2) {
        gains.leftFromRight = right * matrix_[0][1];
        gains.rightFromRight = right * matrix_[1][1];
    }
    auto& buffers = queue_->buffers;
    // The span starts at the buffer's current frame and ends at SpanEnd, so reads stop at the loop
    // end while loops remain.
    auto spanOf = [this](const QueuedBuffer& b) {
        return PcmSpan{b.buffer.audioData + size_t(b.frame) * format_.blockAlign, b.SpanEnd() - b.frame,
                       format_.bitsPerSample, format_.channels};
    };
    uint32_t done = 0;
    while (done < frames && !buffers.empty()) {
        if (!buffers.front().begun) {
            buffers.front().begun = true;
            if (callback_) callback_->OnBufferStart(buffers.front().buffer.context);
            // Goes round again to re-read the front, because the callback may have flushed or
            // added buffers.
            continue;  // the callback may have changed the queue
        }
        const QueuedBuffer& current = buffers.front();
        PcmSpan span = spanOf(current);
        // Relative to the span's start: the high half is a frame offset in the span and the low
        // half the fraction.
        uint64_t position = fraction_;
        done += MixInside(span, position, step, gains, stereo + 2 * done, frames - done);
        // An output on the span's final frame needs the frame after it to interpolate towards.
        if (done < frames && (position >> 32) == span.frames - 1) {
            // The last frame of the span leans towards what plays after it.
            StereoFrame last = ReadFrame(span, span.frames - 1);
            StereoFrame next = last;
            if (current.loopsLeft > 0) {
                // A span from the start of the data up to loopEnd, so loopBegin is a valid index
                // into it.
                PcmSpan whole{current.buffer.audioData, current.loopEnd, span.bits, span.channels};
                next = ReadFrame(whole, current.loopBegin);
            } else if (buffers.size() > 1) {
                next = ReadFrame(spanOf(buffers[1]), 0);
            }
            MixBetween(last, next, uint32_t(position), gains, stereo + 2 * done);
            position += step;
            ++done;
        }
        // Only the fraction is kept; the whole frames are moved through by the walk below.
        fraction_ = uint32_t(position);
        uint64_t advance = position >> 32;
        samplesPlayed_ += advance;
        // Move through the queue; callbacks may add buffers on the way.
        while (advance > 0 && !buffers.empty()) {
            QueuedBuffer& front = buffers.front();
            uint32_t left = front.SpanEnd() - front.frame;
            // Example: frame 30, SpanEnd 60, advance 40: 30 frames are used up, the buffer jumps
            // to loop begin 20, and the remaining 10 leave it at frame 30.
            if (advance < left) {
                front.frame += uint32_t(advance);
                break;
            }
            advance -= left;
            if (front.loopsLeft > 0) {
                // An infinite loop never counts down.
                if (front.loopsLeft != kAudioLoopInfinite) --front.loopsLeft;
                front.frame = front.loopBegin;
                if (callback_) callback_->OnLoopEnd(front.buffer.context);
            } else {
                EndFrontBuffer();
                // The next buffer is announced when it becomes the front, before any of its frames
                // are moved past.
                if (!buffers.empty() && !buffers.front().begun) {
                    buffers.front().begun = true;
                    if (callback_) callback_->OnBufferStart(buffers.front().buffer.context);
                }
            }
        }
    }
    // Starved: what comes next starts on a whole frame. A queue that ran out
    // just as the pass ended keeps its place between frames.
    if (done < frames) fraction_ = 0;
}

// ---- The engine --------------------------------------------------------------------------

struct AudioEngine::Mixing final : Client {
    std::vector<SourceVoice*> sources;
    MasteringVoice* master = nullptr;
    bool running = true;

    void MixPass(float* stereo, uint32_t frames) override {
        // When stopped or without a master, no source pass runs, so no callbacks fire and flushed
        // buffers wait.
        if (!running || !master) return;
        // frames must not exceed kAudioPassFrames, which sizes this scratch buffer.
        float voices[kAudioPassFrames * 2];
        std::fill_n(voices, frames * 2, 0.0f);
        for (size_t i = 0; i < sources.size(); ++i) sources[i]->MixPass(voices, frames);
        float left = master->volume_ * master->channelVolumes_[0];
        float right = master->volume_ * master->channelVolumes_[1];
        for (uint32_t i = 0; i < frames; ++i) {
            // Added into stereo, so audio already there from other clients is kept; the master
            // applies only its per-side volumes.
            stereo[2 * i] += voices[2 * i] * left;
            stereo[2 * i + 1] += voices[2 * i + 1] * right;
        }
    }
};

AudioEngine::AudioEngine(bool initialized) : initialized_(initialized), mixing_(new Mixing) {}

// Returns null if allocation fails; CreateAudioEngine turns that into kAudioErrorOutOfMemory.
AudioEngine* AudioEngine::Make(bool initialized) { return new (std::nothrow) AudioEngine(initialized); }

AudioEngine::~AudioEngine() {
    bool hadOutput = false;
    {
        Guard guard(MixerLock());
        for (SourceVoice* voice : mixing_->sources) delete voice;
        if (mixing_->master) {
            // The client is removed before the master is deleted, so the mixer cannot call into
            // freed voices.
            RemoveClient(mixing_);
            delete mixing_->master;
            hadOutput = true;
        }
    }
    // Only an engine that opened output through a mastering voice closes it, and it does so
    // outside the lock.
    if (hadOutput) CloseOutput();
    delete mixing_;
}

uint32_t AudioEngine::AddRef() {
    Guard guard(MixerLock());
    return ++references_;
}

uint32_t AudioEngine::Release() {
    {
        Guard guard(MixerLock());
        // The delete happens outside the lock because the destructor takes the lock itself.
        if (--references_ > 0) return references_;
    }
    delete this;
    return 0;
}

// The second argument is ignored. Engines from CreateAudioEngine are already initialized, so this
// call returns kAudioErrorInvalidCall for them.
AudioResult AudioEngine::Initialize(uint32_t flags, uint32_t) {
    if (flags != 0) return kAudioErrorUnsupported;
    Guard guard(MixerLock());
    if (initialized_) return kAudioErrorInvalidCall;
    initialized_ = true;
    return kAudioOk;
}

AudioResult AudioEngine::GetDeviceCount(uint32_t* count) const {
    if (!count) return kAudioErrorInvalidArgument;
    if (!initialized_) return kAudioErrorInvalidCall;
    *count = ListOutputs().empty() ? 0 : 1;
    return kAudioOk;
}

AudioResult AudioEngine::GetDeviceDetails(uint32_t index, AudioDeviceDetails* details) const {
    if (!details) return kAudioErrorInvalidArgument;
    if (!initialized_) return kAudioErrorInvalidCall;
    std::vector<OutputDescription> outputs = ListOutputs();
    if (index != 0 || outputs.empty()) return kAudioErrorInvalidArgument;
    *details = {};
    // details was zeroed above, so a truncated name stays null-terminated.
    strncpy(details->displayName, outputs[0].description.c_str(), sizeof details->displayName - 1);
    details->channelMask = kSpeakerFrontLeft | kSpeakerFrontRight;
    // 16-bit stereo PCM at the output rate: 2 bytes per sample times the channel count gives the
    // block align.
    details->outputFormat = {kWaveFormatPcm, kAudioOutputChannels, kAudioOutputRate,
                             kAudioOutputRate * kAudioOutputChannels * 2, kAudioOutputChannels * 2, 16, 0};
    return kAudioOk;
}

AudioResult AudioEngine::CreateMasteringVoice(MasteringVoice** voice, uint32_t channels, uint32_t sampleRate,
                                              uint32_t flags, uint32_t deviceIndex) {
    if (!voice) return kAudioErrorInvalidArgument;
    *voice = nullptr;
    if (flags != 0) return kAudioErrorUnsupported;
    // A channel count or sample rate of zero means the fixed default.
    if ((channels != 0 && channels != kAudioOutputChannels) || (sampleRate != 0 && sampleRate != kAudioOutputRate) ||
        deviceIndex != 0)
        return kAudioErrorUnsupported;
    {
        Guard guard(MixerLock());
        if (!initialized_ || mixing_->master) return kAudioErrorInvalidCall;
    }
    // The output is opened outside the lock; the voice is created only if opening succeeds.
    AudioResult opened = OpenOutput();
    if (opened < 0) return opened;
    Guard guard(MixerLock());
    mixing_->master = new MasteringVoice(this, kAudioOutputChannels);
    // The master pointer is set before the client is added, so the first pass finds it.
    AddClient(mixing_);
    *voice = mixing_->master;
    return kAudioOk;
}

AudioResult AudioEngine::CreateSourceVoice(SourceVoice** voice, const WaveFormat* format, uint32_t flags,
                                           float maxFrequencyRatio, VoiceCallback* callback) {
    if (!voice || !format) return kAudioErrorInvalidArgument;
    *voice = nullptr;
    if (flags != 0 || !IsPlayablePcm(*format)) return kAudioErrorUnsupported;
    if (!IsFinite(maxFrequencyRatio) || maxFrequencyRatio < kMinFrequencyRatio ||
        maxFrequencyRatio > kMaxFrequencyRatio)
        return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    // Source voices can only be made once a mastering voice exists.
    if (!initialized_ || !mixing_->master) return kAudioErrorInvalidCall;
    SourceVoice* created = new (std::nothrow) SourceVoice(this, *format, maxFrequencyRatio, callback);
    if (!created) return kAudioErrorOutOfMemory;
    mixing_->sources.push_back(created);
    *voice = created;
    return kAudioOk;
}

AudioResult AudioEngine::StartEngine() {
    Guard guard(MixerLock());
    // running starts true, so restarting needs no other step.
    mixing_->running = true;
    return kAudioOk;
}

void AudioEngine::StopEngine() {
    Guard guard(MixerLock());
    mixing_->running = false;
}

void AudioEngine::Destroy(AudioVoice* voice) {
    {
        Guard guard(MixerLock());
        if (voice != mixing_->master) {
            // Taking the voice off the list first means no later pass can reach it.
            std::erase(mixing_->sources, voice);
            delete voice;
            return;
        }
        // Removing the client first stops passes before the master is freed; output is closed
        // after the lock is released.
        RemoveClient(mixing_);
        delete voice;
        // Remaining source voices stay listed but silent until a new mastering voice is created.
        mixing_->master = nullptr;
    }
    CloseOutput();
}

// ---- Entry points ------------------------------------------------------------------------

AudioResult CreateAudioEngine(AudioEngine** engine, uint32_t flags, uint32_t) {
    if (!engine) return kAudioErrorInvalidArgument;
    *engine = nullptr;
    if (flags != 0) return kAudioErrorUnsupported;
    *engine = AudioEngine::Make(true);
    // The engine comes back already initialized.
    return *engine ? kAudioOk : kAudioErrorOutOfMemory;
}

// Returns an uninitialized engine as a plain pointer; Initialize must be called before devices or
// voices are used.
void* CreateAudioEngineVersion7() { return AudioEngine::Make(false); }
void* CreateAudioEngineVersion6() { return AudioEngine::Make(false); }

AudioResult InitializeSpatialAudio(uint32_t channelMask, float speedOfSound, SpatialAudioHandle* handle) {
    if (!handle || channelMask == 0 || !IsFinite(speedOfSound) || speedOfSound <= 0.0f)
        return kAudioErrorInvalidArgument;
    *handle = {channelMask, uint32_t(__builtin_popcount(channelMask)), speedOfSound};
    return kAudioOk;
}

}  // namespace Platform
