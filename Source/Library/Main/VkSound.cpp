// Sound handles: loading a sound file image into one sound buffer (or, past
// three minutes or when no buffer can be made, into a stream sound), playing,
// halting, querying and deleting it, and suspending every sound while the
// main window is inactive.
#include "Library/Main/VkSound.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Library/Main/VkFile.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

constexpr const char* kSourceName = "Source\\Library\\Main\\VkSound";
// Handle limits for the three types StartSoundHandles registers: sounds, soft sounds and music.
constexpr int kMaxSounds = 32768;
constexpr int kMaxSoftSounds = 8192;
constexpr int kMaxMusic = 256;
// A decoded sound longer than this streams instead. At 44100 Hz, 16-bit stereo (176400 bytes a
// second), a 200 s decode of 35280000 bytes divides to 200 > 180 and streams; integer division
// lets 180.9 s stay in memory.
constexpr uint32_t kLongestMemorySoundSeconds = 180;
// Play types StartSound checks for; any other value plays once and returns at once.
constexpr int kPlayAndWait = 0;
constexpr int kPlayLooping = 3;

// The list between soundHead and soundTail links every sound handle, and lock guards it. Both are
// used only while started is set.
struct SOUND_STATE {
    bool started = false;
    TRACED_LOCK lock = {};
    HANDLE_LIST_NODE soundHead = {}, soundTail = {};
};
SOUND_STATE soundState;

// Create callback. The record arrives zero-filled, so only fields whose start value is not zero
// are set here (-1 for no ring owner and no user). The record is also linked into the list under
// the lock so ForEachBufferSlot sees it.
int CreateSoundRecord(HANDLE_HEADER* header) {
    auto* sound = static_cast<SOUND_RECORD*>(header);
    // A level of 0 is the one VolumeLevel gives volume 255, so a new sound plays as recorded.
    std::fill(std::begin(sound->channelVolumes), std::end(sound->channelVolumes), 0);
    sound->pan = 0;
    sound->frequency = 0;
    sound->stream.entryCount = 0;
    sound->stream.sharedBufferOwner = -1;
    sound->stream.currentUser = -1;
    EnterSoundLock(__LINE__);
    AddToHandleList(&soundState.soundHead, &sound->soundNode, sound->handle, sound);
    LeaveSoundLock();
    return 0;
}

// The record is unlinked only when its release succeeded.
int DeleteSoundRecord(HANDLE_HEADER* header) {
    int result = ReleaseSoundRecord(header);
    if (result == 0) {
        EnterSoundLock(__LINE__);
        RemoveFromHandleList(&static_cast<SOUND_RECORD*>(header)->soundNode);
        LeaveSoundLock();
    }
    return result;
}

// Checks that apply to every operation on a handle.
SOUND_RECORD* FindPlayableSound(int handle) {
    // No refusal is logged here; callers that log use SoundForCall first.
    return IsSoundDeviceStarted() ? FindSoundRecord(handle) : nullptr;
}

// A memory sound's PCM is shared by a reference count. The block and the count are freed only when
// the last reference drops. The fields are cleared either way, so a second call frees nothing.
void ReleaseMemoryPcm(SOUND_RECORD* sound) {
    if (sound->pcmReferences && --*sound->pcmReferences == 0) {
        FreeMemory(sound->pcm);
        FreeMemory(sound->pcmReferences);
    }
    sound->pcm = nullptr;
    sound->pcmReferences = nullptr;
    sound->pcmSize = 0;
}

// Buffer 0 new, the rest duplicates of it; the first duplicate that fails
// ends the series.
bool CreateSoundBuffers(SOUND_RECORD* sound, const WAVEFORMATEX& format, uint32_t size, int count) {
    // Global static is tried first, and a failure retries once as local static.
    SOUND_BUFFER_DESCRIPTION description{kSoundBufferGlobalStatic, size, &format};
    if (OpenSoundBuffer(&sound->buffers[0], description) != 0) {
        description.flags = kSoundBufferLocalStatic;
        if (OpenSoundBuffer(&sound->buffers[0], description) != 0) {
            AddLogText("DirectSoundBuffer の作成に失敗しました\n");
            return false;
        }
    }
    sound->bufferCount = 1;
    // bufferCount counts only buffers that were actually made, so a failed share leaves a shorter
    // series that is still playable.
    while (sound->bufferCount < count &&
           ShareSoundBuffer(&sound->buffers[sound->bufferCount], &sound->buffers[0]) == 0)
        ++sound->bufferCount;
    return true;
}

bool CopyPcmIntoBuffers(SOUND_RECORD* sound) {
    for (int i = 0; i < sound->bufferCount; ++i) {
        void *first = nullptr, *second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        // Each buffer is locked over the whole PCM. The lock can split into two regions, and the
        // second region takes the bytes that follow the first.
        if (LockSoundBuffer(&sound->buffers[i], 0, sound->pcmSize, &first, &firstBytes, &second, &secondBytes) != 0) {
            AddLogFormatted("サウンドデータの転送に失敗しました_1");
            return false;
        }
        memcpy(first, sound->pcm, firstBytes);
        if (second) memcpy(second, sound->pcm + firstBytes, secondBytes);
        if (UnlockSoundBuffer(&sound->buffers[i], first, firstBytes, second, secondBytes) != 0) {
            AddLogFormatted("サウンドデータの転送に失敗しました_2");
            return false;
        }
    }
    return true;
}

struct DECODED_SOUND {
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    uint32_t size = 0;
};

bool DecodeSoundImage(const void* image, uint32_t size, DECODED_SOUND* decoded) {
    // No image is no sound file, whatever size is claimed for it.
    STREAM_SOURCE source = image ? OpenMemoryStreamSource(image, size) : STREAM_SOURCE{};
    PCM_DECODER decoder;
    // The source is released only if it was opened. A decoder that cannot open still releases the
    // source.
    if (!source.handle || OpenPcmDecoder(&decoder, source) != 0) {
        if (source.handle) source.ops.ReleaseStream(source.handle);
        AddLogFormatted("音声ファイルのＰＣＭへの変換に失敗しました");
        return false;
    }
    // The decoder is closed and the source released whatever the decode returned; on success the
    // caller owns decoded->pcm.
    bool ok = DecodeWholeToPcm(&decoder, &decoded->format, &decoded->pcm, &decoded->size) == 0;
    if (!ok) AddLogFormatted("音声ファイルを格納するメモリ領域の確保に失敗しました");
    ClosePcmDecoder(&decoder);
    source.ops.ReleaseStream(source.handle);
    return ok;
}

// Takes the PCM into the handle's one buffer; false leaves the PCM the caller's.
bool MakeMemorySound(SOUND_RECORD* sound, DECODED_SOUND& decoded) {
    // Memory sounds use one buffer; the count of 1 means no duplicates are made.
    if (!CreateSoundBuffers(sound, decoded.format, decoded.size, 1)) return false;
    sound->frequency = int(decoded.format.samplesPerSecond);
    sound->pcmFormat = decoded.format;
    // If this allocation fails, pcm stays null and the caller's PCM is kept; LoadSoundImage then
    // sees the null pcm and deletes the handle.
    sound->pcmReferences = static_cast<int*>(AllocateMemory(sizeof(int), kSourceName, __LINE__));
    if (!sound->pcmReferences) {
        AddLogFormatted("サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        return true;  // the buffers exist: the load fails as a whole, not over to streaming
    }
    *sound->pcmReferences = 1;
    sound->pcm = static_cast<uint8_t*>(decoded.pcm);
    sound->pcmSize = decoded.size;
    decoded.pcm = nullptr;
    return true;
}

// Every buffer slot of every live sound, under the sound lock.
template <typename Visit>
void ForEachBufferSlot(Visit visit) {
    // Before start-up the list is not set up, so the walk is skipped.
    if (!soundState.started) return;
    EnterSoundLock(__LINE__);
    for (HANDLE_LIST_NODE* node = soundState.soundHead.next; node != &soundState.soundTail; node = node->next)
        for (int i = 0; i < kSoundBufferSlots; ++i) visit(static_cast<SOUND_RECORD*>(node->data), i);
    LeaveSoundLock();
}

// Sounds pause with the window; the pump refills stream sounds only where
// no service thread does (one logical processor).
void SetSoundWindowHooks() {
    SetWindowHook(WindowHook::SuspendSounds, SuspendAllSounds);
    SetWindowHook(WindowHook::ResumeSounds, ResumeAllSounds);
    // On machines with more than one logical processor the pump hook does nothing and returns 0.
    SetWindowHook(WindowHook::ServiceSounds, [] { return QueryLogicalProcessorCount() <= 1 ? ServiceSounds() : 0; });
}

// ---- The programmer's controls -------------------------------------------------------------------

// `quietly` for the operations whose Log.txt is fixed: their refusals go
// only to the channels beside it.
bool IsSoundOutputReady(const char* operation, bool quietly = false) {
    // The first missing condition is the one reported: library start-up before the sound device.
    const char* missing = !IsLibraryStarted() ? "needs StartLibrary"
                          : !IsSoundDeviceStarted() ? "no sound output is open"
                                                    : nullptr;
    if (missing && quietly) LogRefusalQuietly(operation, "%s", missing);
    if (missing && !quietly) LogRefusal(operation, "%s", missing);
    return !missing;
}

// The live sound a call names; null once the call is refused.
SOUND_RECORD* SoundForCall(const char* operation, int handle, bool quietly = false) {
    if (!IsSoundOutputReady(operation, quietly)) return nullptr;
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!sound && quietly) LogRefusalQuietly(operation, "%d is not a sound handle", handle);
    if (!sound && !quietly) LogRefusal(operation, "%d is not a sound handle", handle);
    return sound;
}

// The volume curve, 0 ... 255 to 1/100 dB: 20 log10(volume / 255), so 255
// plays as recorded, 128 about 6 dB lower, and 0 is silent.
int VolumeLevel(int volume) {
    // Zero is mapped to the minimum level directly, since log10(0) has no finite value. Other
    // worked values: 128 gives 2000 × log10(0.502) ≈ -599, and 64 gives ≈ -1201.
    if (volume == 0) return Platform::kSoundVolumeMin;
    return int(std::lround(2000.0 * std::log10(volume / 255.0)));
}

// True means the call is refused and already logged; 0 and 255 are both accepted.
bool RefuseVolume(const char* operation, int volume) {
    if (volume >= 0 && volume <= 255) return false;
    LogRefusal(operation, "volume %d is out of 0..255", volume);
    return true;
}

// A sound's settings on every buffer it has now; a playing one hears them
// from the next mixing pass.
int ApplySettingsNow(SOUND_RECORD* sound) {
    // For stream sounds the settings go to the ring, which the stream module handles.
    if (sound->storage == kStreamSound) return ApplyStreamSoundSettings(sound);
    for (int i = 0; i < sound->bufferCount; ++i) ApplySoundSettings(sound, &sound->buffers[i]);
    return 0;
}

int64_t MillisecondsOf(const SOUND_RECORD* sound, int64_t bytes) {
    // Bytes become whole frames, and frames become milliseconds. For example, 176400 bytes with
    // blockAlign 4 at 44100 Hz gives 44100 frames, which is 1000 ms. The max with 1 avoids
    // division by zero for a record without a format.
    int64_t frames = bytes / std::max<uint16_t>(sound->pcmFormat.blockAlign, 1);
    return frames * 1000 / std::max<uint32_t>(sound->pcmFormat.samplesPerSecond, 1);
}

// PCM bytes of the whole sound; -1 when a stream sound's length is unknown.
int64_t SoundLength(SOUND_RECORD* sound) {
    return sound->storage == kStreamSound ? QueryStreamSoundLength(sound) : int64_t(sound->pcmSize);
}

// A memory sound's buffer moved while it stays as it was, playing or not.
int SeekMemorySound(SOUND_RECORD* sound, uint32_t offset) {
    // Only the current buffer is moved; any duplicates keep their positions.
    SOUND_BUFFER* buffer = &sound->buffers[sound->currentBuffer];
    int playing = 0;
    QuerySoundBufferPlaying(buffer, &playing);
    // Stopped first, so no pass feeds the buffer while its position changes.
    if (playing) StopSoundBuffer(buffer);
    int result = SetSoundBufferPosition(buffer, offset);
    // Playback restarts with the buffer's own loop flag. A failed restart makes the call fail even
    // if the position was set.
    if (playing && PlaySoundBuffer(buffer, buffer->loop) != 0) result = -1;
    return result;
}

// The whole file through the file table (archives included) in a new block.
uint8_t* ReadSoundFile(const char* path, uint32_t* size) {
    STREAM_SOURCE source = OpenFileStreamSource(path);
    if (!source.handle) {
        LogRefusal("LoadSoundFile", "\"%s\" cannot be opened", path);
        return nullptr;
    }
    // Sizes past UINT32_MAX are refused because sound images are measured in 32 bits. A negative
    // result means the length could not be found.
    int64_t length = RemainingStreamBytes(source);
    uint8_t* image = nullptr;
    if (length < 0 || length > int64_t(UINT32_MAX)) {
        LogRefusal("LoadSoundFile", "\"%s\" is too large", path);
    } else if (!(image = static_cast<uint8_t*>(AllocateMemory(size_t(std::max<int64_t>(length, 1)), kSourceName,
                                                              __LINE__)))) {
        LogRefusal("LoadSoundFile", "no memory for the %lld bytes of \"%s\"", static_cast<long long>(length),
                        path);
    } else if (!ReadStreamBytes(source, image, size_t(length))) {
        LogRefusal("LoadSoundFile", "\"%s\" cannot be read", path);
        FreeMemory(image);
        image = nullptr;
    }
    // The source is released on every path, the failures included.
    source.ops.ReleaseStream(source.handle);
    *size = uint32_t(std::max<int64_t>(length, 0));
    return image;
}

}  // namespace

SOUND_RECORD* FindSoundRecord(int handle) { return FindValidRecord<SOUND_RECORD>(handle, kSoundHandle); }

void ApplySoundSettings(const SOUND_RECORD* sound, SOUND_BUFFER* buffer) {
    // All eight channel levels are copied. Pan is clamped to ±10000 on the way, while the stored
    // value is left as it is.
    for (int channel = 0; channel < 8; ++channel) SetSoundBufferVolume(buffer, channel, sound->channelVolumes[channel]);
    SetSoundBufferPan(buffer, std::clamp(sound->pan, -10000, 10000));
    SetSoundBufferFrequency(buffer, sound->frequency);
}

int StartSoundHandles() {
    // The hooks are installed before the started check, so a repeated call sets them again and
    // then fails.
    SetSoundWindowHooks();
    if (soundState.started) return -1;
    // The lock and the list must exist before the sound type is registered, because
    // CreateSoundRecord uses both.
    InitTracedLock(&soundState.lock);
    InitHandleList(&soundState.soundHead, &soundState.soundTail);
    StartStreamSounds();
    soundState.started = true;
    RegisterHandleType(kSoundHandle, sizeof(SOUND_RECORD), kMaxSounds, CreateSoundRecord, DeleteSoundRecord,
                       "サウンド");
    RegisterHandleType(kSoftSoundHandle, sizeof(HANDLE_HEADER), kMaxSoftSounds, nullptr, nullptr,
                       "ソフトサウンド");
    RegisterHandleType(kMusicHandle, sizeof(HANDLE_HEADER), kMaxMusic, nullptr, nullptr, "ミュージック");
    return 0;
}

int EndSoundHandles() {
    if (!soundState.started) return -1;
    // Handles are deleted before their types go and before the lock is deleted, because
    // DeleteSoundRecord takes the lock and unlinks from the list.
    DeleteAllHandles(kSoundHandle, nullptr);
    DeleteAllHandles(kSoftSoundHandle, nullptr);
    DeleteAllHandles(kMusicHandle, nullptr);
    UnregisterHandleType(kSoundHandle);
    UnregisterHandleType(kSoftSoundHandle);
    UnregisterHandleType(kMusicHandle);
    soundState.started = false;
    DeleteTracedLock(&soundState.lock);
    soundState = {};
    return 0;
}

bool AreSoundHandlesStarted() { return soundState.started; }

void EnterSoundLock(int line) { EnterTracedLock(&soundState.lock, kSourceName, line); }
void LeaveSoundLock() { LeaveTracedLock(&soundState.lock); }

// A load of a file image. `keepImage`: the image is a block of the memory
// module read for this load; a stream sound keeps it as its copy, else it
// is freed here.
int LoadSoundImage(const void* image, uint32_t size, int sharedBuffer, bool keepImage) {
    // The image is owned here only when keepImage is set. Every path below either hands it to a
    // stream sound or frees it.
    uint8_t* kept = keepImage ? static_cast<uint8_t*>(const_cast<void*>(image)) : nullptr;
    int handle = AllocateHandle(kSoundHandle, -1);
    // This null check also covers a failed allocation, since FindSoundRecord(-1) finds nothing.
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!sound) {
        FreeMemory(kept);
        return -1;
    }

    DECODED_SOUND decoded;
    bool loaded = DecodeSoundImage(image, size, &decoded);
    if (loaded) {
        bool tooLong = decoded.size / decoded.format.averageBytesPerSecond > kLongestMemorySoundSeconds;
        if (!tooLong && MakeMemorySound(sound, decoded)) {
            // A null pcm means MakeMemorySound could not allocate the reference count, so the
            // whole load fails instead of falling back to streaming.
            loaded = sound->pcm && CopyPcmIntoBuffers(sound);
        } else {
            // Streaming decodes again from the image, so the whole-file PCM is dropped.
            // std::exchange hands the kept image to the stream sound and empties kept, so the free
            // below cannot release it a second time.
            FreeMemory(decoded.pcm);
            decoded.pcm = nullptr;
            loaded = kept ? AddStreamSoundKeepingImage(handle, std::exchange(kept, nullptr), size, sharedBuffer) == 0
                          : AddSreamSound(handle, image, size, 0, kStreamSourceImage, sharedBuffer) == 0;
            loaded = loaded && PrepareStreamSound(handle) == 0;
        }
    }
    // These frees release whatever no branch took: PCM left after a failed memory sound, or an
    // image never handed to streaming.
    FreeMemory(decoded.pcm);
    FreeMemory(kept);
    if (!loaded) {
        // DeleteHandle runs DeleteSoundRecord, which closes any buffers and PCM the attempt left
        // behind.
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int LoadSoundFromMemory(const void* image, uint32_t size, int sharedBuffer) {
    if (!IsSoundOutputReady("LoadSoundFromMemory", /*quietly=*/true)) return -1;
    return LoadSoundImage(image, size, sharedBuffer, false);
}

int LoadSoundFile(const char* path) {
    if (!IsSoundOutputReady("LoadSoundFile")) return -1;
    if (!path) return LogRefusal("LoadSoundFile", "no path");
    uint32_t size = 0;
    uint8_t* image = ReadSoundFile(path, &size);
    if (!image) return -1;
    // -1 means no shared ring. The image read by ReadSoundFile is handed over to the load.
    int handle = LoadSoundImage(image, size, -1, true);
    if (handle == -1) LogRefusal("LoadSoundFile", "\"%s\" is no sound this library can read", path);
    return handle;
}

int StartSound(int handle, int playType, int restart) {
    if (!SoundForCall("StartSound", handle, /*quietly=*/true)) return -1;
    WaitWhileInactive();
    // The record is looked up again after WaitWhileInactive, so the pointer used afterwards is one
    // found after the wait.
    SOUND_RECORD* sound = FindPlayableSound(handle);
    if (!sound) return -1;
    if (sound->storage == kStreamSound) return StartStreamSound(handle, playType, restart);
    if (sound->bufferCount == 0) return -1;

    int previous = sound->currentBuffer;
    // The sound plays in round robin over its buffers. With three buffers, previous 2 moves to 0;
    // with one buffer it is always 0.
    sound->currentBuffer = (previous + 1) % sound->bufferCount;
    SOUND_BUFFER* buffer = &sound->buffers[sound->currentBuffer];
    uint32_t position = 0;
    // The position of the buffer that played last is the one a non-restart start continues from.
    QuerySoundBufferPosition(&sound->buffers[previous], &position, nullptr);

    int playing = 0;
    QuerySoundBufferPlaying(buffer, &playing);
    if (playing) {
        // When restart is 0 and the buffer is playing, the buffer is left alone and the call
        // succeeds.
        if (restart == 0) return 0;
        StopSoundBuffer(buffer);
    }
    // When restart is 1 playback starts from 0; any other value continues from the last buffer's
    // position.
    SetSoundBufferPosition(buffer, restart == 1 ? 0 : position);
    ApplySoundSettings(sound, buffer);
    if (PlaySoundBuffer(buffer, playType == kPlayLooping) != 0) return -1;
    if (playType == kPlayAndWait) {
        while (PumpWindowMessages() == 0 && QuerySoundPlaying(handle) == 1) Platform::Sleep(1);
    }
    return 0;
}

int HaltSound(int handle) {
    SOUND_RECORD* sound = SoundForCall("HaltSound", handle, /*quietly=*/true);
    if (!sound) return -1;
    if (sound->storage == kStreamSound) return HaltStreamSound(handle);
    for (int i = 0; i < sound->bufferCount; ++i) {
        // Clearing the suspension keeps ResumeAllSounds from restarting a halted buffer.
        sound->suspended[i] = sound->wasPlaying[i] = 0;
        int playing = 0;
        // A failed query stops the loop, and any buffers after it are left as they are.
        if (QuerySoundBufferPlaying(&sound->buffers[i], &playing) != 0) return -1;
        if (playing) StopSoundBuffer(&sound->buffers[i]);
    }
    return 0;
}

int QuerySoundPlaying(int handle) {
    SOUND_RECORD* sound = SoundForCall("QuerySoundPlaying", handle, /*quietly=*/true);
    if (!sound) return -1;
    if (sound->storage == kStreamSound) return QueryStreamSoundPlaying(handle);
    for (int i = 0; i < sound->bufferCount; ++i) {
        // A suspended buffer is stopped, so the state recorded when it was suspended is reported
        // instead of the live one.
        if (sound->suspended[i]) return sound->wasPlaying[i];
        int playing = 0;
        if (QuerySoundBufferPlaying(&sound->buffers[i], &playing) == 0 && playing) return 1;
    }
    return 0;
}

// The second argument is ignored.
int ReleaseSound(int handle, int) {
    if (!SoundForCall("ReleaseSound", handle, /*quietly=*/true)) return -1;
    return DeleteHandle(handle);
}

int ReleaseSoundRecord(HANDLE_HEADER* record) {
    auto* sound = static_cast<SOUND_RECORD*>(record);
    if (sound->storage == kStreamSound) {
        HaltStreamSound(sound->handle);
        return ReleaseStreamSound(sound);
    }
    // Buffer 0 is valid only if a memory sound made its buffers. Every slot is then closed, the
    // unused ones included.
    if (sound->buffers[0].valid) HaltSound(sound->handle);
    for (SOUND_BUFFER& buffer : sound->buffers) CloseSoundBuffer(&buffer);
    ReleaseMemoryPcm(sound);
    return 0;
}

int SuspendAllSounds() {
    ForEachBufferSlot([](SOUND_RECORD* sound, int i) {
        int playing = 0;
        // An already suspended slot is skipped, so a second suspend cannot overwrite wasPlaying
        // with 0.
        if (!sound->buffers[i].valid || sound->suspended[i] ||
            QuerySoundBufferPlaying(&sound->buffers[i], &playing) != 0)
            return;
        sound->suspended[i] = 1;
        sound->wasPlaying[i] = playing;
        if (playing) StopSoundBuffer(&sound->buffers[i]);
    });
    return 0;
}

int ResumeAllSounds() {
    ForEachBufferSlot([](SOUND_RECORD* sound, int i) {
        if (!sound->suspended[i]) return;
        // The slot restarts with its stored loop flag, and its suspension is cleared whether it
        // played or not.
        if (sound->wasPlaying[i]) PlaySoundBuffer(&sound->buffers[i], sound->buffers[i].loop);
        sound->suspended[i] = 0;
    });
    return 0;
}

// ---- Volume, pan, frequency, position -----------------------------------------------------------------

int SetSoundVolume(int handle, int volume) {
    SOUND_RECORD* sound = SoundForCall("SetSoundVolume", handle);
    if (!sound || RefuseVolume("SetSoundVolume", volume)) return -1;
    // One level goes to all eight channels, which replaces any separate channel levels.
    std::fill(std::begin(sound->channelVolumes), std::end(sound->channelVolumes), VolumeLevel(volume));
    return ApplySettingsNow(sound);
}

int SetSoundPan(int handle, int pan) {
    SOUND_RECORD* sound = SoundForCall("SetSoundPan", handle);
    if (!sound) return -1;
    if (pan < -255 || pan > 255) return LogRefusal("SetSoundPan", "pan %d is out of -255..255", pan);
    // Pan scales linearly and is rounded: 0 gives 0, 255 gives Platform::kSoundPanRight, and
    // negative values give the mirror of it.
    sound->pan = int(std::lround(pan * double(Platform::kSoundPanRight) / 255));
    return ApplySettingsNow(sound);
}

int SetSoundFrequency(int handle, int hertz) {
    SOUND_RECORD* sound = SoundForCall("SetSoundFrequency", handle);
    if (!sound) return -1;
    if (hertz != -1 && (hertz < kLowestSoundFrequency || hertz > kHighestSoundFrequency))
        return LogRefusal("SetSoundFrequency", "frequency %d Hz is out of %d..%d (or -1)", hertz,
                               kLowestSoundFrequency, kHighestSoundFrequency);
    // -1 goes back to the recorded sample rate.
    sound->frequency = hertz == -1 ? int(sound->pcmFormat.samplesPerSecond) : hertz;
    return ApplySettingsNow(sound);
}

int SetMasterVolume(int volume) {
    if (!IsSoundOutputReady("SetMasterVolume") || RefuseVolume("SetMasterVolume", volume)) return -1;
    SetSoundMasterLevel(VolumeLevel(volume));
    // The master level is set first, and then every slot of every sound has its levels applied
    // again.
    ForEachBufferSlot([](SOUND_RECORD* sound, int i) { ApplySoundBufferLevels(&sound->buffers[i]); });
    return 0;
}

int QuerySoundPosition(int handle) {
    SOUND_RECORD* sound = SoundForCall("QuerySoundPosition", handle);
    if (!sound) return -1;
    int64_t played = 0;
    if (sound->storage == kStreamSound) {
        played = QueryStreamSoundPlayed(handle);
    } else {
        uint32_t position = 0;
        QuerySoundBufferPosition(&sound->buffers[sound->currentBuffer], &position, nullptr);
        // A sound played to its end starts over.
        played = position < sound->pcmSize ? position : 0;
    }
    return int(MillisecondsOf(sound, played));
}

int SeekSound(int handle, int milliseconds) {
    SOUND_RECORD* sound = SoundForCall("SeekSound", handle);
    if (!sound) return -1;
    int64_t length = SoundLength(sound);
    if (length < 0) return LogRefusal("SeekSound", "the length of sound %d is unknown", handle);
    // Milliseconds become whole frames and then bytes, so the seek lands on a frame boundary. For
    // example, 1500 ms at 44100 Hz is 66150 frames, which with blockAlign 4 is byte 264600.
    int64_t frame = int64_t(milliseconds) * sound->pcmFormat.samplesPerSecond / 1000;
    int64_t offset = frame * sound->pcmFormat.blockAlign;
    // An offset equal to the length is refused along with negative times, so a seek always lands
    // inside the sound.
    if (milliseconds < 0 || offset >= length)
        return LogRefusal("SeekSound", "%d ms is out of the sound's %lld ms", milliseconds,
                               static_cast<long long>(MillisecondsOf(sound, length)));
    if (sound->storage == kStreamSound) return SeekStreamSound(handle, uint64_t(offset));
    return SeekMemorySound(sound, uint32_t(offset));
}

}  // namespace Velkor
