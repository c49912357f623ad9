// The buffer device: secondary buffers hold PCM that the mixer plays from a
// play cursor, once or looping; callers write it through locks. The primary
// buffer only keeps the format asked of the output.
#include <algorithm>
#include <cmath>
#include <new>

#include "Platform/Audio/AudioMixer.h"

namespace Platform {

using namespace AudioMixing;

namespace {

// The largest bufferBytes CreateSoundBuffer accepts for a secondary buffer; a larger request fails
// with kAudioErrorInvalidArgument.
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
// SetCooperativeLevel accepts levels 1 to this value. SetFormat only checks for at least
// kSoundCooperationPriority, so levels 3 and 4 permit it as well.
constexpr uint32_t kHighestCooperation = 4;

// What a primary buffer reports until SetFormat replaces it: 16-bit stereo at 44100 Hz, so 4 bytes
// a frame and 176400 bytes a second.
const WaveFormat kOutputFormat{kWaveFormatPcm, kAudioOutputChannels, kAudioOutputRate,
                                kAudioOutputRate * kAudioOutputChannels * 2, kAudioOutputChannels * 2, 16, 0};

// 1/100 dB to a gain; the lowest level is silence.
float Amplitude(int32_t hundredthsOfDecibel) {
    // Worked values: -600 gives 10^-0.3, about 0.501; -2000 gives 0.1; 0 gives 1.0. Anything at or
    // below -10000 is treated as exact silence rather than a tiny gain.
    if (hundredthsOfDecibel <= kSoundVolumeMin) return 0.0f;
    return float(std::pow(10.0, hundredthsOfDecibel / 2000.0));
}

}  // namespace

// The PCM shared by a buffer and its duplicates. users counts the SoundBuffer objects pointing at
// it, and the last one destroyed deletes it.
struct SoundBuffer::Data {
    std::vector<uint8_t> bytes;
    uint32_t users = 1;
};

// Registered with the mixer as a client once the device is initialized. Each pass lets every
// secondary buffer add into the same interleaved stereo block. Primary buffers never enter the
// list, because Adopt only adds buffers that have data.
struct SoundDevice::Mixing final : Client {
    std::vector<SoundBuffer*> buffers;  // the secondary ones

    void MixPass(float* stereo, uint32_t frames) override {
        for (size_t i = 0; i < buffers.size(); ++i) buffers[i]->MixPass(stereo, frames);
    }
};

// ---- Buffers -----------------------------------------------------------------------------

SoundBuffer::SoundBuffer(SoundDevice* device, uint32_t flags, const WaveFormat& format, Data* data)
    : device_(device), flags_(flags), format_(format), data_(data), frequency_(format.samplesPerSecond) {}

// A primary buffer has no data, so only secondaries and their duplicates touch the shared count.
SoundBuffer::~SoundBuffer() {
    if (data_ && --data_->users == 0) delete data_;
}

uint32_t SoundBuffer::AddRef() {
    // Reference counts use the same mixer lock as the buffer state and the device's buffer list.
    Guard guard(MixerLock());
    return ++references_;
}

uint32_t SoundBuffer::Release() {
    // The device pointer is kept first because the buffer is deleted before the device is
    // released.
    SoundDevice* device = device_;
    {
        Guard guard(MixerLock());
        if (--references_ > 0) return references_;
        // Leaving the mix list under the lock, before the delete, keeps later passes from reaching
        // the freed buffer.
        device->Forget(this);
        delete this;
    }
    // Done outside the guard because SoundDevice::Release takes the mixer lock itself and may
    // close the output. This drops the reference Adopt took for this buffer.
    device->Release();  // buffers keep their device alive
    return 0;
}

// A partial trailing frame is dropped: 1001 bytes with block align 4 give 250 frames.
uint32_t SoundBuffer::Frames() const { return uint32_t(data_->bytes.size() / format_.blockAlign); }

// How far ahead of the play cursor the next pass may read.
uint32_t SoundBuffer::WriteMargin() const {
    // The source frames one 441-frame output pass consumes at this buffer's frequency, rounded up
    // and capped at the buffer length. At 22050 Hz: 441 * 22050 / 44100 = 220.5, which rounds up
    // to 221.
    uint64_t frames = (uint64_t(kAudioPassFrames) * frequency_ + kAudioOutputRate - 1) / kAudioOutputRate;
    return uint32_t(std::min<uint64_t>(frames, Frames()));
}

AudioResult SoundBuffer::GetCaps(SoundBufferCaps* caps) const {
    if (!caps) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    *caps = {flags_, data_ ? uint32_t(data_->bytes.size()) : 0};
    return kAudioOk;
}

AudioResult SoundBuffer::GetFormat(WaveFormat* format) const {
    if (!format) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    *format = format_;
    return kAudioOk;
}

AudioResult SoundBuffer::SetFormat(const WaveFormat* format) {
    if (!format) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    // Only a primary buffer (no data) may change format, and only at priority cooperation or
    // above.
    if (data_ || device_->cooperativeLevel_ < kSoundCooperationPriority) return kAudioErrorInvalidCall;
    if (!IsPlayablePcm(*format)) return kAudioErrorUnsupported;
    // Only kept for GetFormat; the primary buffer is never mixed, so the output rate does not
    // change.
    format_ = *format;
    return kAudioOk;
}

AudioResult SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                              uint32_t* bytes2, uint32_t flags) {
    if (!region1 || !bytes1) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    if (!data_) return kAudioErrorInvalidCall;  // the primary buffer is not writable
    uint32_t size = uint32_t(data_->bytes.size());
    if (flags & kSoundLockFromWriteCursor) {
        uint32_t play = 0;
        // The caller's offset is replaced by the current write cursor.
        GetCurrentPosition(&play, &offset);
    }
    // The offset still applies, so a whole-buffer lock from the middle wraps. With size 1000,
    // offset 600 and 1000 bytes, the first region is 400 bytes at 600 and the second is 600 bytes
    // from the start.
    if (flags & kSoundLockEntireBuffer) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return kAudioErrorInvalidArgument;
    uint32_t first = std::min(bytes, size - offset);
    // A span that wraps needs both second-region outputs; a span that does not wrap leaves them
    // optional.
    if (first < bytes && (!region2 || !bytes2)) return kAudioErrorInvalidArgument;
    *region1 = data_->bytes.data() + offset;
    *bytes1 = first;
    if (region2) *region2 = first < bytes ? data_->bytes.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    return kAudioOk;
}

// The regions are the buffer itself, so there is nothing to copy; they
// only have to be regions of it.
AudioResult SoundBuffer::Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
    Guard guard(MixerLock());
    if (!data_) return kAudioErrorInvalidCall;
    const uint8_t* begin = data_->bytes.data();
    const uint8_t* end = begin + data_->bytes.size();
    // A null region is accepted only with zero bytes; a non-null one must start and end inside the
    // data.
    auto inside = [begin, end](void* region, uint32_t bytes) {
        auto* start = static_cast<const uint8_t*>(region);
        return !region ? bytes == 0 : start >= begin && start <= end && bytes <= size_t(end - start);
    };
    return inside(region1, bytes1) && inside(region2, bytes2) ? kAudioOk : kAudioErrorInvalidArgument;
}

// Play does not move the cursor: it resumes where Stop left it, or at frame 0 after a one-shot
// play reached the end. On a primary buffer it only sets the flags, since nothing mixes it.
AudioResult SoundBuffer::Play(uint32_t flags) {
    Guard guard(MixerLock());
    playing_ = true;
    looping_ = (flags & kSoundPlayLooping) != 0;
    return kAudioOk;
}

AudioResult SoundBuffer::Stop() {
    Guard guard(MixerLock());
    // The cursor and fraction stay put, so the next Play continues from here.
    playing_ = false;
    return kAudioOk;
}

AudioResult SoundBuffer::GetStatus(uint32_t* status) const {
    if (!status) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    *status = playing_ ? kSoundStatusPlaying | (looping_ ? kSoundStatusLooping : 0) : 0;
    return kAudioOk;
}

AudioResult SoundBuffer::GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) const {
    Guard guard(MixerLock());
    if (!data_) return kAudioErrorInvalidCall;
    // While the buffer plays, the write cursor leads by one pass's worth of frames; while stopped,
    // both cursors are equal. For 16-bit stereo at 22050 Hz with frame_ 100, play is 400 and write
    // is (321 % Frames()) * 4.
    uint32_t ahead = playing_ ? WriteMargin() : 0;
    if (playCursor) *playCursor = frame_ * format_.blockAlign;
    if (writeCursor) *writeCursor = (frame_ + ahead) % Frames() * format_.blockAlign;
    return kAudioOk;
}

AudioResult SoundBuffer::SetCurrentPosition(uint32_t offset) {
    Guard guard(MixerLock());
    if (!data_) return kAudioErrorInvalidCall;
    if (offset >= data_->bytes.size()) return kAudioErrorInvalidArgument;
    // The offset is rounded down to a whole frame, and the min covers a partial trailing frame.
    // With 1001 bytes and block align 4, offset 1000 gives frame 250, clamped to 249.
    frame_ = std::min(offset / format_.blockAlign, Frames() - 1);
    // A cleared fraction makes playback start exactly on that frame.
    fraction_ = 0;
    return kAudioOk;
}

AudioResult SoundBuffer::SetFrequency(uint32_t frequency) {
    if (!(flags_ & kSoundBufferControlFrequency)) return kAudioErrorUnsupported;
    // 0 is replaced by the format's rate before the 100 to 200000 range check.
    if (frequency == 0) frequency = format_.samplesPerSecond;
    if (frequency < kSoundFrequencyMin || frequency > kSoundFrequencyMax) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    frequency_ = frequency;
    return kAudioOk;
}

AudioResult SoundBuffer::GetFrequency(uint32_t* frequency) const {
    if (!frequency) return kAudioErrorInvalidArgument;
    if (!(flags_ & kSoundBufferControlFrequency)) return kAudioErrorUnsupported;
    Guard guard(MixerLock());
    *frequency = frequency_;
    return kAudioOk;
}

AudioResult SoundBuffer::SetVolume(int32_t volume) {
    if (!(flags_ & kSoundBufferControlVolume)) return kAudioErrorUnsupported;
    // Attenuation only, in 1/100 dB, from -10000 (silent) to 0.
    if (volume < kSoundVolumeMin || volume > 0) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    volume_ = volume;
    return kAudioOk;
}

AudioResult SoundBuffer::GetVolume(int32_t* volume) const {
    if (!volume) return kAudioErrorInvalidArgument;
    if (!(flags_ & kSoundBufferControlVolume)) return kAudioErrorUnsupported;
    Guard guard(MixerLock());
    *volume = volume_;
    return kAudioOk;
}

AudioResult SoundBuffer::SetPan(int32_t pan) {
    if (!(flags_ & kSoundBufferControlPan)) return kAudioErrorUnsupported;
    // -10000 is full left and 10000 full right; values beyond are rejected.
    if (pan < kSoundPanLeft || pan > kSoundPanRight) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    pan_ = pan;
    return kAudioOk;
}

AudioResult SoundBuffer::GetPan(int32_t* pan) const {
    if (!pan) return kAudioErrorInvalidArgument;
    if (!(flags_ & kSoundBufferControlPan)) return kAudioErrorUnsupported;
    Guard guard(MixerLock());
    *pan = pan_;
    return kAudioOk;
}

AudioResult SoundBuffer::SetOutputGains(float left, float right) {
    // Both the volume and pan controls are needed. The gains must be finite and non-negative but
    // have no upper limit, so a side can be lifted.
    if (!(flags_ & kSoundBufferControlVolume) || !(flags_ & kSoundBufferControlPan)) return kAudioErrorUnsupported;
    if (!std::isfinite(left) || !std::isfinite(right) || left < 0.0f || right < 0.0f)
        return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    outputGains_[0] = left;
    outputGains_[1] = right;
    return kAudioOk;
}

// Panning attenuates the side away from the pan; volume both.
void SoundBuffer::MixPass(float* stereo, uint32_t frames) {
    if (!playing_) return;
    float volume = Amplitude(volume_);
    // A positive pan attenuates only the left side by Amplitude(-pan): with pan 600 and volume 0,
    // left is about 0.501 and right 1.0. Volume scales both sides, and the output gains multiply
    // on top.
    float left = volume * (pan_ > 0 ? Amplitude(-pan_) : 1.0f) * outputGains_[0];
    float right = volume * (pan_ < 0 ? Amplitude(pan_) : 1.0f) * outputGains_[1];
    // Mono feeds its single channel to both outputs; stereo maps each channel to its own side.
    Gains gains = format_.channels == 1 ? Gains{left, 0.0f, right, 0.0f} : Gains{left, 0.0f, 0.0f, right};
    // Positions below are 64-bit with the whole frame in the high 32 bits and the fraction in the
    // low 32 bits. The step is the source-to-output rate ratio, so at 22050 Hz each output frame
    // advances half a source frame.
    const uint64_t step = StepFor(double(frequency_) / kAudioOutputRate);
    const uint32_t total = Frames();
    const PcmSpan whole{data_->bytes.data(), total, format_.bitsPerSample, format_.channels};
    uint32_t done = 0;
    while (done < frames) {
        // The span runs from the current frame to the end of the data, and the position starts
        // from the kept fraction within it.
        PcmSpan span{whole.data + size_t(frame_) * format_.blockAlign, total - frame_, whole.bits, whole.channels};
        uint64_t position = fraction_;
        // Mixes as many output frames as can be interpolated inside the span and advances position
        // past them.
        done += MixInside(span, position, step, gains, stereo + 2 * done, frames - done);
        // Stopped on the last frame with output still owed, so one frame is blended by hand. A
        // non-looping buffer holds its last value instead of reading past the end.
        if (done < frames && (position >> 32) == span.frames - 1) {
            // The last frame leans towards the first when looping.
            StereoFrame last = ReadFrame(span, span.frames - 1);
            MixBetween(last, looping_ ? ReadFrame(whole, 0) : last, uint32_t(position), gains,
                                    stereo + 2 * done);
            position += step;
            ++done;
        }
        fraction_ = uint32_t(position);
        // reached is the frame the position ended on, counted from the start of the data.
        uint64_t reached = frame_ + (position >> 32);
        if (reached < total) {
            frame_ = uint32_t(reached);
        } else if (looping_) {
            // Wrapping modulo the length keeps a looping buffer inside its data; the loop goes on
            // until the pass is filled.
            frame_ = uint32_t(reached % total);
        } else {
            // Played to the end: stopped, and the next play starts over.
            playing_ = false;
            // Resetting frame and fraction makes the next play start over from the beginning.
            frame_ = 0;
            fraction_ = 0;
            return;
        }
    }
}

// ---- The device ---------------------------------------------------------------------------

SoundDevice::SoundDevice() : mixing_(new Mixing) {}
SoundDevice::~SoundDevice() { delete mixing_; }

// Returns null when allocation fails.
SoundDevice* SoundDevice::Make() { return new (std::nothrow) SoundDevice; }

uint32_t SoundDevice::AddRef() {
    Guard guard(MixerLock());
    return ++references_;
}

uint32_t SoundDevice::Release() {
    bool hadOutput = false;
    {
        Guard guard(MixerLock());
        // Each buffer holds a device reference, so reaching zero means no buffer, and no entry in
        // the mix list, is left.
        if (--references_ > 0) return references_;
        // Leaving the mixer under the lock stops further passes before the output is closed and
        // the device deleted.
        if (initialized_) RemoveClient(mixing_);
        hadOutput = initialized_;
    }
    if (hadOutput) CloseOutput();
    delete this;
    return 0;
}

AudioResult SoundDevice::Initialize(uint32_t deviceIndex) {
    // Only the default output, index 0, is supported. A second Initialize fails with
    // kAudioErrorInvalidCall.
    if (deviceIndex != 0) return kAudioErrorInvalidArgument;
    {
        Guard guard(MixerLock());
        if (initialized_) return kAudioErrorInvalidCall;
    }
    // The output is opened without holding the mixer lock; the device joins the mixer only once
    // the output is open.
    AudioResult opened = OpenOutput();
    if (opened < 0) return opened;
    Guard guard(MixerLock());
    initialized_ = true;
    AddClient(mixing_);
    return kAudioOk;
}

AudioResult SoundDevice::SetCooperativeLevel(const void*, uint32_t level) {
    if (level < kSoundCooperationNormal || level > kHighestCooperation) return kAudioErrorInvalidArgument;
    Guard guard(MixerLock());
    if (!initialized_) return kAudioErrorInvalidCall;
    cooperativeLevel_ = level;
    return kAudioOk;
}

AudioResult SoundDevice::GetCaps(SoundDeviceCaps* caps) const {
    if (!caps) return kAudioErrorInvalidArgument;
    if (!initialized_) return kAudioErrorInvalidCall;
    // The capabilities are fixed: every format the mixer can play, a continuous rate range, and
    // all mixing in software.
    caps->flags = kSoundCapsPrimaryMono | kSoundCapsPrimaryStereo | kSoundCapsPrimary8Bit | kSoundCapsPrimary16Bit |
                  kSoundCapsContinuousRate | kSoundCapsEmulated | kSoundCapsSecondaryMono |
                  kSoundCapsSecondaryStereo | kSoundCapsSecondary8Bit | kSoundCapsSecondary16Bit;
    caps->minSecondarySampleRate = kSoundFrequencyMin;
    caps->maxSecondarySampleRate = kSoundFrequencyMax;
    caps->totalHardwareMemoryBytes = 0;
    caps->freeHardwareMemoryBytes = 0;
    return kAudioOk;
}

AudioResult SoundDevice::CreateSoundBuffer(const SoundBufferDescription* description, SoundBuffer** buffer) {
    if (!description || !buffer) return kAudioErrorInvalidArgument;
    *buffer = nullptr;
    if (!initialized_) return kAudioErrorInvalidCall;
    if (description->flags & kSoundBufferPrimary) {
        // A primary buffer takes neither a size nor a format. It gets kOutputFormat and no data,
        // so it cannot be locked or mixed.
        if (description->bufferBytes != 0 || description->format) return kAudioErrorInvalidArgument;
        return Adopt(new (std::nothrow) SoundBuffer(this, description->flags, kOutputFormat, nullptr), buffer);
    }
    const WaveFormat* format = description->format;
    if (!format) return kAudioErrorInvalidArgument;
    if (!IsPlayablePcm(*format)) return kAudioErrorUnsupported;
    // The buffer must hold at least one frame and at most kMaxBufferBytes.
    if (description->bufferBytes < format->blockAlign || description->bufferBytes > kMaxBufferBytes)
        return kAudioErrorInvalidArgument;
    auto* data = new (std::nothrow) SoundBuffer::Data;
    if (!data) return kAudioErrorOutOfMemory;
    try {
        // Filled with the format's silence.
        data->bytes.assign(description->bufferBytes, format->bitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
        delete data;
        return kAudioErrorOutOfMemory;
    }
    SoundBuffer* created = new (std::nothrow) SoundBuffer(this, description->flags, *format, data);
    // Adopt turns a null buffer into kAudioErrorOutOfMemory, so only the data needs freeing here.
    if (!created) delete data;
    return Adopt(created, buffer);
}

AudioResult SoundDevice::DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** duplicate) {
    if (!original || !duplicate) return kAudioErrorInvalidArgument;
    *duplicate = nullptr;
    Guard guard(MixerLock());
    // Only a secondary buffer of this same device can be duplicated.
    if (original->device_ != this || !original->data_) return kAudioErrorInvalidCall;
    auto* copy = new (std::nothrow) SoundBuffer(this, original->flags_, original->format_, original->data_);
    if (!copy) return kAudioErrorOutOfMemory;
    // Shared bytes: data written through either buffer's locks is heard from both.
    ++original->data_->users;
    // Frequency, volume, pan and output gains are copied, but the play state and cursor are not,
    // so the duplicate starts stopped at frame 0.
    copy->frequency_ = original->frequency_;
    copy->volume_ = original->volume_;
    copy->pan_ = original->pan_;
    std::copy_n(original->outputGains_, 2, copy->outputGains_);
    return Adopt(copy, duplicate);
}

AudioResult SoundDevice::Adopt(SoundBuffer* buffer, SoundBuffer** result) {
    if (!buffer) return kAudioErrorOutOfMemory;
    Guard guard(MixerLock());
    ++references_;
    // Every adopted buffer holds one device reference; only buffers with data join the mix list.
    if (buffer->data_) mixing_->buffers.push_back(buffer);
    *result = buffer;
    return kAudioOk;
}

// Called from SoundBuffer::Release while it holds the mixer lock.
void SoundDevice::Forget(SoundBuffer* buffer) { std::erase(mixing_->buffers, buffer); }

// ---- Entry points and classes --------------------------------------------------------------

AudioResult EnumerateSoundDevices(SoundDeviceEnumerateCallback callback, void* context) {
    if (!callback) return kAudioErrorInvalidArgument;
    // An output's index is its place in this list, default first. The result is kAudioOk whether
    // or not the callback stopped early.
    std::vector<OutputDescription> outputs = ListOutputs();
    for (size_t i = 0; i < outputs.size(); ++i)
        if (!callback(uint32_t(i), outputs[i].description.c_str(), outputs[i].module.c_str(), context)) break;
    return kAudioOk;
}

// Null when the device cannot be allocated.
void* CreateSoundDevice() { return SoundDevice::Make(); }

}  // namespace Platform
