// The sound output device and the sound buffer: a block of PCM that plays
// once or looping, stops, is positioned, locked for writing and queried,
// through the voice engine ("XAudio2_8.dll" or the engine classes) or, when
// no engine can be opened, through the buffer device.
#pragma once

#include <cstdint>

#include "Library/Main/VkSoundConvert.h"
#include "Platform/Audio/Audio.h"

namespace Velkor {

class SOUNDBUFFER_CALLBACK;

// The data of a voice-engine buffer and its duplicates, in one allocation:
// this header, the data, and for mono data a stereo copy behind it.
struct SOUND_DATA_BLOCK {
    uint8_t* data;    // 16-byte aligned
    uint8_t* stereo;  // 16-byte aligned; null unless the data is mono
    uint32_t size;
    int references;
};

// Plain data: sound records embed ten of them zero-filled. The fields the
// engine thread changes are read and written through atomic references.
struct SOUND_BUFFER {
    int valid;
    Platform::SourceVoice* sourceVoice;   // voice engine
    Platform::SoundBuffer* directBuffer;  // buffer device
    SOUNDBUFFER_CALLBACK* callback;       // voice engine
    int pan;                              // -10000 ... 10000
    int channelVolumes[8];                // 1/100 dB
    int frequency;                        // Hz; -1 for the format's own
    uint32_t length;                      // frames
    WAVEFORMATEX format;
    SOUND_DATA_BLOCK* block;  // voice engine
    int playing;              // voice engine: started, not yet stopped or run out
    uint32_t playPosition;    // voice engine, frames
    uint32_t submitPosition;  // voice engine, frames
    int loop;
    int voiceChannels;  // voice engine: 2 for mono data
};

// What a buffer is made of. The voice engine uses only the size and format.
struct SOUND_BUFFER_DESCRIPTION {
    uint32_t flags;
    uint32_t bufferBytes;
    const WAVEFORMATEX* format;
};

// Static, with volume, pan and frequency control, playing while other
// programs have the focus; without that; and the stream rings' set.
inline constexpr uint32_t kSoundBufferGlobalStatic = 0x80E2;
inline constexpr uint32_t kSoundBufferLocalStatic = 0xC2;
inline constexpr uint32_t kSoundBufferStreamRing = 0x180E2;

// Voice callbacks of one buffer, on the engine's own thread.
class SOUNDBUFFER_CALLBACK final : public Platform::V_IXAudio2VoiceCallback {
public:
    explicit SOUNDBUFFER_CALLBACK(SOUND_BUFFER* buffer) : buffer_(buffer) {}
    void OnVoiceProcessingPassStart(uint32_t bytesRequired) override;
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void* bufferContext) override;
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, Platform::AudioResult) override {}

private:
    SOUND_BUFFER* buffer_;
};

// What runs on the device: the sound handles that start and end with it,
// and the refill its service thread calls every 10 ms.
struct SOUND_DEVICE_CLIENT {
    int (*start)();
    int (*end)();
    int (*service)();
};
int StartSoundDevice(const SOUND_DEVICE_CLIENT& client);
int EndSoundDevice();
// Sound start-up has completed and a back end is open.
bool IsSoundDeviceStarted();
bool IsVoiceEngineInUse();

int OpenSoundBuffer(SOUND_BUFFER* buffer, const SOUND_BUFFER_DESCRIPTION& description);
int ShareSoundBuffer(SOUND_BUFFER* buffer, SOUND_BUFFER* source);
int CloseSoundBuffer(SOUND_BUFFER* buffer);
int PlaySoundBuffer(SOUND_BUFFER* buffer, int loop);
int StopSoundBuffer(SOUND_BUFFER* buffer);
int QuerySoundBufferPlaying(SOUND_BUFFER* buffer, int* playing);
int LockSoundBuffer(SOUND_BUFFER* buffer, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                    void** region2, uint32_t* bytes2);
int UnlockSoundBuffer(SOUND_BUFFER* buffer, void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);
int QuerySoundBufferPosition(SOUND_BUFFER* buffer, uint32_t* playPosition, uint32_t* writePosition);
int SetSoundBufferPosition(SOUND_BUFFER* buffer, uint32_t offset);
int SetSoundBufferFrequency(SOUND_BUFFER* buffer, int frequency);
int SetSoundBufferVolume(SOUND_BUFFER* buffer, int channel, int level);
int SetSoundBufferPan(SOUND_BUFFER* buffer, int pan);
// Applies the buffer's levels and pan again, after the master level changed.
int ApplySoundBufferLevels(SOUND_BUFFER* buffer);

// The rates a sound may be played at.
inline constexpr int kLowestSoundFrequency = 100;
inline constexpr int kHighestSoundFrequency = 100000;

// What reaches the left and right output of a buffer: its first two channel
// levels, its pan (constant power, the centre as recorded) and the master
// level.
struct SOUND_SIDE_GAINS {
    float left, right;
};
SOUND_SIDE_GAINS SoundBufferGains(const SOUND_BUFFER& buffer);
// 1/100 dB on top of every buffer's levels (0 at start-up); buffers take it
// when their levels are next applied.
void SetSoundMasterLevel(int level);

}  // namespace Velkor
