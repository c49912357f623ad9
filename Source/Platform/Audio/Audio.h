// The audio piece of the platform layer: a voice engine (mastering and
// source voices fed through queued buffers, with callbacks on the engine's
// own thread) and a buffer device (primary and secondary buffers with play
// and write cursors), both mixed by one mixer into 44100 Hz 16-bit stereo.
//
// The engine is reached through the module "XAudio2_8.dll" (entry point
// "XAudio2Create") or the engine classes of versions 7 and 6; the device
// through its class and the module "DSOUND.DLL". Results are negative on
// failure. Objects are counted references (AddRef / Release); voices belong
// to their engine and end with DestroyVoice.
#pragma once

#include <cstdint>

#include "Platform/System/System.h"
#include "Platform/WaveFormat.h"

namespace Platform {

// ---- Results, formats ----------------------------------------------------------

using AudioResult = int32_t;
inline constexpr AudioResult kAudioOk = 0;
inline constexpr AudioResult kAudioErrorInvalidCall = int32_t(0x8A550001);
inline constexpr AudioResult kAudioErrorInvalidArgument = int32_t(0x8A550002);
inline constexpr AudioResult kAudioErrorNoDevice = int32_t(0x8A550003);
inline constexpr AudioResult kAudioErrorUnsupported = int32_t(0x8A550004);
inline constexpr AudioResult kAudioErrorOutOfMemory = int32_t(0x8A550005);

// What this piece plays: PCM, 8-bit unsigned or 16-bit signed, one or two
// channels, block align = channels * bits / 8, 1 to 200000 frames a second.
bool IsPlayablePcm(const WaveFormat& format);

// The mixer's output and the length of one processing pass.
inline constexpr uint32_t kAudioOutputRate = 44100;
inline constexpr uint32_t kAudioOutputChannels = 2;
inline constexpr uint32_t kAudioPassFrames = 441;  // 10 ms

inline constexpr uint32_t kSpeakerFrontLeft = 0x1;
inline constexpr uint32_t kSpeakerFrontRight = 0x2;

// ---- The voice engine ---------------------------------------------------------------

// Called by the engine on its own thread. A callback may submit buffers to
// its voice, start, stop or flush it, but never destroy a voice or release
// the engine.
class VoiceCallback {
public:
    // Before each pass of a started voice: the bytes that must be submitted
    // now for the pass to have data (0 when enough is queued).
    virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    // After a buffer marked kAudioEndOfStream has been consumed.
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* bufferContext) = 0;
    // After a buffer was consumed, or removed by FlushSourceBuffers.
    virtual void OnBufferEnd(void* bufferContext) = 0;
    virtual void OnLoopEnd(void* bufferContext) = 0;
    virtual void OnVoiceError(void* bufferContext, AudioResult error) = 0;
    // Declared last, so the seven operations above keep slots 0 to 6.
    virtual ~VoiceCallback() = default;
};
// The name the library gives this interface.
using V_IXAudio2VoiceCallback = VoiceCallback;

inline constexpr uint32_t kAudioEndOfStream = 0x40;
inline constexpr uint32_t kAudioLoopInfinite = 255;
inline constexpr uint32_t kAudioMaxLoopCount = 254;
inline constexpr uint32_t kAudioMaxQueuedBuffers = 64;

// A block of the caller's PCM queued on a source voice; the memory must stay
// until OnBufferEnd. Positions and lengths are in frames; playLength 0 plays
// to the end, loopLength 0 loops to the end of the play region.
struct AudioBuffer {
    uint32_t flags = 0;
    uint32_t audioBytes = 0;
    const uint8_t* audioData = nullptr;
    uint32_t playBegin = 0;
    uint32_t playLength = 0;
    uint32_t loopBegin = 0;
    uint32_t loopLength = 0;
    uint32_t loopCount = 0;  // repeats of the loop region; kAudioLoopInfinite
    void* context = nullptr;
};

struct VoiceState {
    void* currentBufferContext;
    uint32_t buffersQueued;  // the one playing included
    uint64_t samplesPlayed;  // source frames consumed since creation or the last end of stream
};

class AudioEngine;

class AudioVoice {
public:
    AudioVoice(const AudioVoice&) = delete;
    AudioVoice& operator=(const AudioVoice&) = delete;

    // Overall gain (1.0 unchanged, 0 silent, negative inverts).
    AudioResult SetVolume(float volume);
    void GetVolume(float* volume) const;
    // One gain per channel of the voice; count must be its channel count.
    AudioResult SetChannelVolumes(uint32_t count, const float* volumes);
    AudioResult GetChannelVolumes(uint32_t count, float* volumes) const;
    // Row-major destination x source gains towards the mastering voice
    // (destinationChannels rows of sourceChannels). The default spreads
    // mono to both sides at 1.0 and maps stereo straight through.
    AudioResult SetOutputMatrix(uint32_t sourceChannels, uint32_t destinationChannels, const float* matrix);
    AudioResult GetOutputMatrix(uint32_t sourceChannels, uint32_t destinationChannels, float* matrix) const;
    uint32_t ChannelCount() const { return channels_; }
    // Ends the voice: no callback of it runs once this returns. Never from a
    // callback.
    void DestroyVoice();

protected:
    AudioVoice(AudioEngine* engine, uint32_t channels);
    virtual ~AudioVoice() = default;
    friend class AudioEngine;

    AudioEngine* engine_;
    uint32_t channels_;
    float volume_ = 1.0f;
    float channelVolumes_[2] = {1.0f, 1.0f};
    float matrix_[2][2];  // [destination][source]
};

class MasteringVoice : public AudioVoice {
public:
    AudioResult GetChannelMask(uint32_t* mask) const;
    uint32_t SampleRate() const { return kAudioOutputRate; }

private:
    friend class AudioEngine;
    explicit MasteringVoice(AudioEngine* engine, uint32_t channels) : AudioVoice(engine, channels) {}
};

class SourceVoice : public AudioVoice {
public:
    AudioResult Start();
    // Takes effect at once; a stop made in the voice's own callback lets
    // the pass that is running finish.
    AudioResult Stop();
    AudioResult SubmitSourceBuffer(const AudioBuffer* buffer);
    // Removes the queued buffers (a started voice keeps the one it plays).
    AudioResult FlushSourceBuffers();
    // Ends the loop of the playing buffer after its current pass round.
    AudioResult ExitLoop();
    void GetState(VoiceState* state) const;
    AudioResult SetFrequencyRatio(float ratio);
    void GetFrequencyRatio(float* ratio) const;
    const WaveFormat& Format() const { return format_; }

private:
    friend class AudioEngine;
    struct Queue;
    SourceVoice(AudioEngine* engine, const WaveFormat& format, float maxRatio, VoiceCallback* callback);
    ~SourceVoice() override;
    // One pass of the engine: callbacks, then mixing into interleaved stereo.
    void MixPass(float* stereo, uint32_t frames);
    uint32_t BytesRequired(uint32_t frames) const;
    void RenderQueue(float* stereo, uint32_t frames);
    void EndFrontBuffer();
    void DeliverFlushedBuffers();

    WaveFormat format_;
    float maxRatio_;
    float ratio_ = 1.0f;
    VoiceCallback* callback_;
    bool started_ = false;
    bool inPass_ = false;
    bool stopAfterPass_ = false;
    uint32_t fraction_ = 0;  // position between the current frame and the next
    uint64_t samplesPlayed_ = 0;
    Queue* queue_;
};

struct AudioDeviceDetails {
    char displayName[256];  // code page 932
    uint32_t channelMask;
    WaveFormat outputFormat;
};

class AudioEngine {
public:
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    uint32_t AddRef();
    // The last release destroys every voice left and the engine.
    uint32_t Release();
    // Engines made through a class must be initialized once before use.
    AudioResult Initialize(uint32_t flags, uint32_t processor);
    AudioResult GetDeviceCount(uint32_t* count) const;
    AudioResult GetDeviceDetails(uint32_t index, AudioDeviceDetails* details) const;
    // Opens the sound output. channels 0 or 2, sampleRate 0 or 44100,
    // deviceIndex 0 (the default output). One mastering voice per engine.
    AudioResult CreateMasteringVoice(MasteringVoice** voice, uint32_t channels, uint32_t sampleRate,
                                     uint32_t flags, uint32_t deviceIndex);
    AudioResult CreateSourceVoice(SourceVoice** voice, const WaveFormat* format, uint32_t flags,
                                  float maxFrequencyRatio, VoiceCallback* callback);
    AudioResult StartEngine();
    void StopEngine();

    static AudioEngine* Make(bool initialized);

private:
    friend class AudioVoice;
    struct Mixing;
    explicit AudioEngine(bool initialized);
    ~AudioEngine();
    void Destroy(AudioVoice* voice);

    uint32_t references_ = 1;
    bool initialized_;
    Mixing* mixing_;
};

// ---- The buffer device ------------------------------------------------------------------

// Buffer description flags.
inline constexpr uint32_t kSoundBufferPrimary = 0x1;
inline constexpr uint32_t kSoundBufferStatic = 0x2;
inline constexpr uint32_t kSoundBufferControlFrequency = 0x20;
inline constexpr uint32_t kSoundBufferControlPan = 0x40;
inline constexpr uint32_t kSoundBufferControlVolume = 0x80;
inline constexpr uint32_t kSoundBufferGlobalFocus = 0x8000;
inline constexpr uint32_t kSoundBufferAccuratePosition = 0x10000;

// Device capability flags.
inline constexpr uint32_t kSoundCapsPrimaryMono = 0x1;
inline constexpr uint32_t kSoundCapsPrimaryStereo = 0x2;
inline constexpr uint32_t kSoundCapsPrimary8Bit = 0x4;
inline constexpr uint32_t kSoundCapsPrimary16Bit = 0x8;
inline constexpr uint32_t kSoundCapsContinuousRate = 0x10;
inline constexpr uint32_t kSoundCapsEmulated = 0x20;
inline constexpr uint32_t kSoundCapsSecondaryMono = 0x100;
inline constexpr uint32_t kSoundCapsSecondaryStereo = 0x200;
inline constexpr uint32_t kSoundCapsSecondary8Bit = 0x400;
inline constexpr uint32_t kSoundCapsSecondary16Bit = 0x800;

inline constexpr uint32_t kSoundCooperationNormal = 1;
inline constexpr uint32_t kSoundCooperationPriority = 2;

inline constexpr uint32_t kSoundPlayLooping = 0x1;
inline constexpr uint32_t kSoundStatusPlaying = 0x1;
inline constexpr uint32_t kSoundStatusLooping = 0x4;
inline constexpr uint32_t kSoundLockFromWriteCursor = 0x1;
inline constexpr uint32_t kSoundLockEntireBuffer = 0x2;

inline constexpr uint32_t kSoundFrequencyMin = 100;
inline constexpr uint32_t kSoundFrequencyMax = 200000;
inline constexpr int32_t kSoundVolumeMin = -10000;  // 1/100 dB; silent
inline constexpr int32_t kSoundPanLeft = -10000;
inline constexpr int32_t kSoundPanRight = 10000;

struct SoundBufferDescription {
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;  // 0 for the primary buffer
    const WaveFormat* format = nullptr;  // null for the primary buffer
};

struct SoundDeviceCaps {
    uint32_t flags;
    uint32_t minSecondarySampleRate;
    uint32_t maxSecondarySampleRate;
    uint32_t totalHardwareMemoryBytes;  // 0: everything is mixed in software
    uint32_t freeHardwareMemoryBytes;
};

struct SoundBufferCaps {
    uint32_t flags;
    uint32_t bufferBytes;
};

class SoundDevice;

class SoundBuffer {
public:
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    uint32_t AddRef();
    uint32_t Release();
    AudioResult GetCaps(SoundBufferCaps* caps) const;
    AudioResult GetFormat(WaveFormat* format) const;
    // Primary buffer only: the format asked of the output (kept; the mixer
    // itself always runs at 44100 Hz 16-bit stereo).
    AudioResult SetFormat(const WaveFormat* format);
    // Pointers into the buffer for bytes from offset on, in two regions when
    // they wrap past the end (the second is null otherwise).
    AudioResult Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                     uint32_t* bytes2, uint32_t flags);
    AudioResult Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);
    AudioResult Play(uint32_t flags);
    AudioResult Stop();
    AudioResult GetStatus(uint32_t* status) const;
    // Byte offsets: what the mixer reads next, and where writing is safe.
    AudioResult GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) const;
    AudioResult SetCurrentPosition(uint32_t offset);
    // Frames per second; 0 restores the format's rate.
    AudioResult SetFrequency(uint32_t frequency);
    AudioResult GetFrequency(uint32_t* frequency) const;
    AudioResult SetVolume(int32_t hundredthsOfDecibel);
    AudioResult GetVolume(int32_t* volume) const;
    AudioResult SetPan(int32_t pan);
    AudioResult GetPan(int32_t* pan) const;
    // Gains on the left and right output on top of volume and pan (1.0
    // each at first). Beyond the device's own controls, whose pan only
    // attenuates: a pan law may also lift the near side.
    AudioResult SetOutputGains(float left, float right);

private:
    friend class SoundDevice;
    struct Data;
    SoundBuffer(SoundDevice* device, uint32_t flags, const WaveFormat& format, Data* data);
    ~SoundBuffer();
    void MixPass(float* stereo, uint32_t frames);
    uint32_t Frames() const;
    uint32_t WriteMargin() const;

    SoundDevice* device_;
    uint32_t references_ = 1;
    uint32_t flags_;
    WaveFormat format_;
    Data* data_;  // shared with duplicates
    bool playing_ = false;
    bool looping_ = false;
    uint32_t frame_ = 0;
    uint32_t fraction_ = 0;
    uint32_t frequency_;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    float outputGains_[2] = {1.0f, 1.0f};
};

class SoundDevice {
public:
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    uint32_t AddRef();
    uint32_t Release();
    // Opens the sound output; deviceIndex 0 is the default output.
    AudioResult Initialize(uint32_t deviceIndex);
    AudioResult SetCooperativeLevel(const void* window, uint32_t level);
    AudioResult GetCaps(SoundDeviceCaps* caps) const;
    AudioResult CreateSoundBuffer(const SoundBufferDescription* description, SoundBuffer** buffer);
    // A second buffer over the same data with its own cursor and settings.
    AudioResult DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** duplicate);

    static SoundDevice* Make();

private:
    friend class SoundBuffer;
    struct Mixing;
    SoundDevice();
    ~SoundDevice();
    void Forget(SoundBuffer* buffer);
    AudioResult Adopt(SoundBuffer* buffer, SoundBuffer** result);

    uint32_t references_ = 1;
    bool initialized_ = false;
    uint32_t cooperativeLevel_ = 0;
    Mixing* mixing_;
};

// ---- Entry points and classes ----------------------------------------------------------

// "XAudio2_8.dll": "XAudio2Create", "X3DAudioInitialize".
AudioResult CreateAudioEngine(AudioEngine** engine, uint32_t flags, uint32_t processor);
using AudioEngineCreateEntry = AudioResult (*)(AudioEngine** engine, uint32_t flags, uint32_t processor);

// The positional-sound set-up of "X3DAudio1_7.dll" (and "XAudio2_8.dll"):
// it records the speaker layout and the speed of sound for later use.
struct SpatialAudioHandle {
    uint32_t channelMask;
    uint32_t channelCount;
    float speedOfSound;
};
AudioResult InitializeSpatialAudio(uint32_t channelMask, float speedOfSound, SpatialAudioHandle* handle);
using SpatialAudioInitializeEntry = AudioResult (*)(uint32_t channelMask, float speedOfSound,
                                                    SpatialAudioHandle* handle);

// "DSOUND.DLL": "DirectSoundEnumerateA". The callback gets each output (the
// default one first, index 0) with a description and a module name, both
// code page 932, and returns false to stop.
using SoundDeviceEnumerateCallback = bool (*)(uint32_t deviceIndex, const char* description, const char* module,
                                              void* context);
AudioResult EnumerateSoundDevices(SoundDeviceEnumerateCallback callback, void* context);
using SoundDeviceEnumerateEntry = AudioResult (*)(SoundDeviceEnumerateCallback callback, void* context);

// Classes for CreateClassInstance: engines of versions 7 and 6 (to be
// initialized) and the buffer device (to be initialized).
inline constexpr ClassId kAudioEngineVersion7Class{0x7A110007, 0x5E1C, 0x4B0A, {0x9D, 0x21, 0x56, 0x4F, 0x8E, 0x03, 0xA7, 0x17}};
inline constexpr ClassId kAudioEngineVersion6Class{0x7A110006, 0x5E1C, 0x4B0A, {0x9D, 0x21, 0x56, 0x4F, 0x8E, 0x03, 0xA7, 0x16}};
inline constexpr ClassId kSoundDeviceClass{0x7A11D500, 0x5E1C, 0x4B0A, {0x9D, 0x21, 0x56, 0x4F, 0x8E, 0x03, 0xA7, 0x40}};
void* CreateAudioEngineVersion7();
void* CreateAudioEngineVersion6();
void* CreateSoundDevice();

}  // namespace Platform
