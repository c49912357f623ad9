// Sound handles (type 3): memory sounds decoded whole into sound buffers,
// and stream sounds whose one-second ring buffer is refilled while they play
// (VkSoundStream). The sound device and its buffers are VkSoundBuffer's.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkSoundBuffer.h"
#include "Library/Main/VkSoundConvert.h"

namespace Velkor {

inline constexpr int kSoundBufferSlots = 10;
inline constexpr int kStreamEntrySlots = 3;

enum SOUND_STORAGE : int { kMemorySound = 0, kStreamSound = 1 };

// Source types of a stream entry.
inline constexpr int kStreamSourceDecoded = 0;  // decoded whole, kept as a WAVE image
inline constexpr int kStreamSourceImage = 2;    // the file image kept as it is
inline constexpr int kStreamSourceCaller = 3;   // the caller's own stream

struct STREAM_ENTRY {
    int8_t loopCount;  // repeats after the first pass; -1 for ever
    int sourceType;
    uint8_t* fileImage;  // this handle's copy (types 0 and 2)
    uint32_t fileImageSize;
    STREAM_SOURCE memoryStream;
    int endSample;  // -1: the natural end
    int loopStartSample;
    PCM_DECODER decoder;
    uint8_t ownsStream;
};

// Ring offsets are bytes in the ring buffer.
struct STREAM_SOUND {
    int playType;
    int sharedBufferOwner;  // the handle whose ring this one plays through, or -1
    int shareCount;         // handles playing through this one's ring
    int currentUser;        // of this one's ring: the handle playing through it, or -1
    int deletePending;
    uint32_t ringSize;
    int writePosition;  // kRingNotFilled since the last start
    int guardPosition;
    STREAM_ENTRY entries[kStreamEntrySlots];
    int entryCount;
    int currentEntry;
    int playsOfCurrentEntry;
    uint32_t entryPosition;  // PCM bytes taken from the current entry
    uint32_t playedLength;
    uint32_t lastCursor;
    uint8_t active;
    uint8_t playingOut;
    uint8_t looped;
    uint8_t finished;
    uint32_t loopRingOffset;
    uint32_t endOffset;
    uint32_t cursorAtEnd;
};

inline constexpr int kRingNotFilled = -800;

// Plain data, allocated zero-filled by the handle manager.
struct SOUND_RECORD : HANDLE_HEADER {
    int bufferCount;
    int suspended[kSoundBufferSlots];
    int wasPlaying[kSoundBufferSlots];
    SOUND_BUFFER buffers[kSoundBufferSlots];
    WAVEFORMATEX pcmFormat;
    int storage;
    STREAM_SOUND stream;
    uint8_t* pcm;  // memory sounds
    uint32_t pcmSize;
    int* pcmReferences;
    int currentBuffer;
    int channelVolumes[8];
    int pan;
    int frequency;
    HANDLE_LIST_NODE soundNode;   // every sound handle
    HANDLE_LIST_NODE streamNode;  // stream sounds
};

// The live sound record of a handle, or null.
SOUND_RECORD* FindSoundRecord(int handle);

// Registered by the sound device's start-up, deleted by its end.
int StartSoundHandles();
int EndSoundHandles();
bool AreSoundHandlesStarted();
int ReleaseSoundRecord(HANDLE_HEADER* record);

// The sound lock: stream sounds and the walk over all sounds.
void EnterSoundLock(int line);
void LeaveSoundLock();

// Deactivation of the main window stops what plays; activation restarts it.
int SuspendAllSounds();
int ResumeAllSounds();

// Copies a sound's channel levels, pan and frequency to a buffer it plays through.
void ApplySoundSettings(const SOUND_RECORD* sound, SOUND_BUFFER* buffer);

// ---- Stream sounds (VkSoundStream) ---------------------------------------------------

void StartStreamSounds();
int AddSreamSound(int sound, const void* image, uint32_t size, int loopCount, int sourceType, int sharedBuffer);
int PrepareStreamSound(int sound);
int StartStreamSound(int sound, int playType, int restart);
int HaltStreamSound(int sound);
int QueryStreamSoundPlaying(int sound);
int ReleaseStreamSound(SOUND_RECORD* record);
// As AddSreamSound with loop count 0 and source type 2, but the entry takes
// `image` (a block of the memory module that a load read) as its own copy;
// the image is freed with the sound, or at once when this fails.
int AddStreamSoundKeepingImage(int sound, uint8_t* image, uint32_t size, int sharedBuffer);
// The sound's settings on the ring, when it is the one playing through it.
int ApplyStreamSoundSettings(SOUND_RECORD* sound);
// PCM bytes of the whole sound, its entries' repeats included; -1 unknown.
int64_t QueryStreamSoundLength(SOUND_RECORD* sound);
// PCM bytes heard since the start (or the last loop back); -1 for no stream sound.
int64_t QueryStreamSoundPlayed(int sound);
// Continues from `offset` PCM bytes (whole frames) into the sound, playing
// on if it plays; -1 past the end.
int SeekStreamSound(int sound, uint64_t offset);
// Refills every active stream sound; on the service thread, or from the
// message pump on one-processor machines.
int ServiceSounds();

}  // namespace Velkor
