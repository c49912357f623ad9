// The sound output device: the voice engine tried first (its own module,
// then the engine classes of versions 7 and 6), the buffer device when every
// engine attempt fails, and the sound service thread. Sound buffers over
// either back end. Voice-engine buffers are fed by their callback in chunks
// of a sixtieth of a second; mono data plays through a two-channel voice from
// a stereo copy.
#include "Library/Main/VkSoundBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

// Starts and stops the program's sound output and runs the sound buffers that play through it.
// StartSoundDevice first tries the voice engine: the version 8 module if it loads, otherwise the
// version 7 and then version 6 engine classes, which also need the separate positional module. If
// that attempt fails, it falls back to the buffer device. The chosen back end is kept in one
// file-wide state record, and every buffer operation branches on it. On the voice engine, each
// buffer owns a source voice, and a SOUNDBUFFER_CALLBACK that feeds it from a reference-counted
// data block. Mono data is kept twice, as written and as an interleaved stereo copy. A service
// thread calls the client's service hook every few milliseconds while the device is started.
constexpr const char* kSourceName = "Source\\Library\\Main\\VkSoundBuffer";
// Output sample rate used for the mastering voice and the silent buffer, and the upper limit for
// the primary buffer's rate.
constexpr uint32_t kOutputRate = 44100;
// Passed as the processor argument when the engine is created or initialised.
constexpr uint32_t kAnyProcessor = 0xFFFFFFFF;
// Given to the positional set-up in metres per second.
constexpr float kSpeedOfSound = 343.5f;
// 400 bytes of 16-bit stereo is 100 frames, looped for as long as the buffer device is open.
constexpr uint32_t kSilentBufferBytes = 400;
constexpr uint32_t kServicePeriodMilliseconds = 10;
// The engine's highest frequency ratio; MaxFrequencyRatio never asks for more than this.
constexpr double kHighestVoiceFrequencyRatio = 1024.0;  // what the engine takes

enum class SoundBackEnd { VoiceEngine, BufferDevice };
// Written by the main thread and the service thread through Shared. kServiceStopped is both the
// idle value and the signal that the thread's loop has left.
enum ServiceState : int { kServiceRunning = 0, kServiceStopping = 1, kServiceStopped = 2 };

// Process-wide device state, filled in by StartSoundDevice and reset to defaults by
// EndSoundDevice. Only the fields of the chosen back end are in use at a time.
struct SOUND_DEVICE_STATE {
    bool started = false;
    SoundBackEnd backEnd = SoundBackEnd::VoiceEngine;
    Platform::AudioEngine* engine = nullptr;
    Platform::SoundDevice* device = nullptr;
    int engineVersion = 0;                        // 8, 7 or 6
    Platform::Module* engineModule = nullptr;     // "XAudio2_8.dll" when used
    Platform::Module* spatialModule = nullptr;    // "X3DAudio1_7.dll" with versions 7 and 6
    Platform::SpatialAudioInitializeEntry spatialInitialize = nullptr;
    void* spatialCalculate = nullptr;
    Platform::MasteringVoice* masterVoice8 = nullptr;
    Platform::MasteringVoice* masterVoice7 = nullptr;
    // The mask comes from the mastering voice or the device details, depending on the engine
    // version. The channel count is derived from it or read alongside it.
    uint32_t outputChannelMask = 0, outputChannels = 0;
    Platform::SpatialAudioHandle spatial = {};
    Platform::SoundBuffer* primaryBuffer = nullptr;
    Platform::SoundBuffer* silentBuffer = nullptr;
    uint32_t outputRate = 0;
    Platform::Thread* serviceThread = nullptr;
    // Starts out stopped, so StopSoundService has nothing to wait for when no thread was made.
    int serviceState = kServiceStopped;
    // Its start, end and service hooks are called when the device starts, when it ends, and from
    // the service thread.
    SOUND_DEVICE_CLIENT client = {};
    int masterLevel = 0;  // 1/100 dB, on top of every buffer's own levels
};
SOUND_DEVICE_STATE soundDevice;

// Gives atomic access to a plain field that the service thread or the voice callback shares with
// the main thread, without changing the field's type.
template <typename T>
std::atomic_ref<T> Shared(T& field) {
    return std::atomic_ref<T>(field);
}

// Copies the program's format record field by field into the platform's layout, keeping the same
// order of fields.
Platform::WaveFormat ToAudioFormat(const WAVEFORMATEX& format) {
    return {format.formatTag,    format.channels,      format.samplesPerSecond, format.averageBytesPerSecond,
            format.blockAlign,   format.bitsPerSample, format.extraSize};
}

// ---- Voice engine start-up ------------------------------------------------------------------

void ReleaseEngine() {
    // Master voices are destroyed before the engine is released, and the modules are freed only
    // after that. Every step checks for null, so this also undoes a start-up that failed partway.
    if (soundDevice.masterVoice8) soundDevice.masterVoice8->DestroyVoice();
    if (soundDevice.masterVoice7) soundDevice.masterVoice7->DestroyVoice();
    soundDevice.masterVoice8 = soundDevice.masterVoice7 = nullptr;
    if (soundDevice.engine) soundDevice.engine->Release();
    soundDevice.engine = nullptr;
    if (soundDevice.engineModule) Platform::FreeModule(soundDevice.engineModule);
    if (soundDevice.spatialModule) Platform::FreeModule(soundDevice.spatialModule);
    soundDevice.engineModule = soundDevice.spatialModule = nullptr;
    soundDevice.spatialInitialize = nullptr;
    soundDevice.spatialCalculate = nullptr;
}

// Either entry may come back null. DescribeEngineOutput only calls the initialiser when it was
// found, and the calculate entry is only stored.
void TakeSpatialEntries(Platform::Module* module) {
    soundDevice.spatialInitialize = reinterpret_cast<Platform::SpatialAudioInitializeEntry>(
        Platform::FindEntryPoint(module, "X3DAudioInitialize"));
    soundDevice.spatialCalculate = Platform::FindEntryPoint(module, "X3DAudioCalculate");
}

// Takes the already loaded module into the state before anything can fail, so ReleaseEngine frees
// it on every failure path.
bool OpenEngineVersion8(Platform::Module* module) {
    AddLogText("XAudio2_8.dll を使用します\n");
    soundDevice.engineModule = module;
    auto create = reinterpret_cast<Platform::AudioEngineCreateEntry>(Platform::FindEntryPoint(module, "XAudio2Create"));
    TakeSpatialEntries(module);
    AddLogText("XAudio2 インターフェースの取得と初期化を行います....  ");
    // A module without the create entry is reported with the same no-device code as a failed
    // create.
    Platform::AudioResult result = create ? create(&soundDevice.engine, 0, kAnyProcessor) : Platform::kAudioErrorNoDevice;
    if (result < 0) {
        AddLogText("初期化に失敗しました\n");
        AddLogFormatted("エラーコード %x", uint32_t(result));
        return false;
    }
    AddLogText("成功 Ver2.8\n");
    soundDevice.engineVersion = 8;
    if (soundDevice.engine->CreateMasteringVoice(&soundDevice.masterVoice8, 0, kOutputRate, 0, 0) < 0) {
        AddLogText("XAudio2MasteringVoiceの作成に失敗しました\n");
        return false;
    }
    return true;
}

// Tries the version 7 class first and then version 6, stopping at the first that creates an
// engine. If the creator function itself is missing, no class is tried.
bool OpenEngineByClass() {
    AddLogText("XAudio2 インターフェースの取得を行います....  ");
    auto create = CoCreateInstanceFunction();
    struct {
        const Platform::ClassId& id;
        int version;
    } classes[] = {{Platform::kAudioEngineVersion7Class, 7}, {Platform::kAudioEngineVersion6Class, 6}};
    for (const auto& engineClass : classes) {
        if (soundDevice.engine || !create) break;
        soundDevice.engine = static_cast<Platform::AudioEngine*>(create(engineClass.id));
        // The version is recorded even when this create fails. It is only read after an engine
        // exists, so it then names the class that worked.
        soundDevice.engineVersion = engineClass.version;
    }
    if (!soundDevice.engine) {
        AddLogText("XAudio2インターフェースの取得に失敗しました\n");
        return false;
    }
    AddLogTextFormatted("成功 Ver2.%d\n", soundDevice.engineVersion);
    AddLogText("引き続きインターフェースの初期化処理...  ");
    Platform::AudioResult result = soundDevice.engine->Initialize(0, kAnyProcessor);
    if (result < 0) {
        AddLogText("初期化に失敗しました\n");
        AddLogFormatted("エラーコード %x", uint32_t(result));
        return false;
    }
    AddLogText("成功\n");
    AddLogText("X3DAudio.DLL の読み込み中... ");
    soundDevice.spatialModule = Platform::LoadModule("X3DAudio1_7.dll");
    // Without the positional module the whole voice-engine attempt is treated as failed, and the
    // caller falls back to the buffer device.
    if (!soundDevice.spatialModule) {
        AddLogText("失敗、X3DAudio、XAudio2は使用しません\n");
        return false;
    }
    AddLogText("成功\n");
    TakeSpatialEntries(soundDevice.spatialModule);
    if (soundDevice.engine->CreateMasteringVoice(&soundDevice.masterVoice7, 0, kOutputRate, 0, 0) < 0) {
        AddLogText("XAudio2MasteringVoiceの作成に失敗しました\n");
        return false;
    }
    return true;
}

// The output's channels, and the positional set-up for them.
void DescribeEngineOutput() {
    if (soundDevice.engineVersion == 8) {
        soundDevice.masterVoice8->GetChannelMask(&soundDevice.outputChannelMask);
        // The count is the number of set bits in the mask; for example a mask of 0x3 gives 2
        // channels.
        soundDevice.outputChannels = uint32_t(__builtin_popcount(soundDevice.outputChannelMask));
    } else {
        Platform::AudioDeviceDetails details{};
        soundDevice.engine->GetDeviceDetails(0, &details);
        IndentLog();
        AddLogFormatted("デバイス名：%s", details.displayName);
        AddLogFormatted("チャンネル数:%d", details.outputFormat.channels);
        AddLogFormatted("ビット精度:%dbit", details.outputFormat.bitsPerSample);
        AddLogFormatted("サンプリングレート:%dHz", int(details.outputFormat.samplesPerSecond));
        OutdentLog();
        soundDevice.outputChannelMask = details.channelMask;
        soundDevice.outputChannels = details.outputFormat.channels;
    }
    // The positional handle is set up for the output's channel mask, so it must come after the
    // mask is known on either branch.
    if (soundDevice.spatialInitialize)
        soundDevice.spatialInitialize(soundDevice.outputChannelMask, kSpeedOfSound, &soundDevice.spatial);
}

// The whole voice-engine attempt; on failure nothing of it is left and the
// log is back at the level it started at.
bool OpenVoiceEngine() {
    AddLogText("XAudio2 の初期化を行います\n");
    IndentLog();
    // The module's presence alone chooses the version 8 path; class-based versions are only tried
    // when it does not load.
    Platform::Module* module = Platform::LoadModule("XAudio2_8.dll");
    bool opened = module ? OpenEngineVersion8(module) : OpenEngineByClass();
    if (!opened) {
        // Undoes whatever part of either path succeeded. The outdent pairs with the indent above.
        // On success that indent is closed later, in StartSoundDevice.
        ReleaseEngine();
        OutdentLog();
        return false;
    }
    DescribeEngineOutput();
    return true;
}

// ---- Buffer device start-up -------------------------------------------------------------------

void ReleaseBufferDevice() {
    // Each buffer is stopped before it is released. The pointers are nulled so a second call finds
    // nothing to release.
    for (Platform::SoundBuffer** buffer : {&soundDevice.primaryBuffer, &soundDevice.silentBuffer}) {
        if (!*buffer) continue;
        (*buffer)->Stop();
        (*buffer)->Release();
        *buffer = nullptr;
    }
    if (soundDevice.device) soundDevice.device->Release();
    soundDevice.device = nullptr;
}

// Logs, tears down everything made so far, and gives the -1 that OpenBufferDevice returns, so each
// failure after initialisation is one line.
int FailBufferDevice(const char* message) {
    AddLogText(message);
    ReleaseBufferDevice();
    return -1;
}

void SetPrimaryFormat() {
    Platform::SoundDeviceCaps caps{};
    soundDevice.device->GetCaps(&caps);
    // Stereo and 16-bit are used only when the device reports them for the primary buffer;
    // otherwise mono and 8-bit.
    uint16_t channels = (caps.flags & Platform::kSoundCapsPrimaryStereo) ? 2 : 1;
    uint16_t bits = (caps.flags & Platform::kSoundCapsPrimary16Bit) ? 16 : 8;
    // Never above kOutputRate. For example, a device maximum of 48000 gives 44100, while 22050
    // stays 22050.
    uint32_t rate = caps.maxSecondarySampleRate >= kOutputRate ? kOutputRate : caps.maxSecondarySampleRate;
    // For 2 channels at 16 bits this is 4 bytes a frame, so 44100 frames a second gives 176400
    // bytes a second.
    uint16_t blockAlign = uint16_t(channels * bits / 8);
    Platform::WaveFormat format{Platform::kWaveFormatPcm, channels, rate, rate * blockAlign, blockAlign, bits, 0};
    // A rejected format is only logged; the device stays open with whatever format the primary
    // buffer already had.
    if (soundDevice.primaryBuffer->SetFormat(&format) < 0)
        AddLogText("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
}

// Returns 0 on success and -1 on failure. After a failure past the creation step,
// ReleaseBufferDevice has already cleared the device and the primary buffer.
int OpenBufferDevice() {
    AddLogText("DirectSound の初期化を行います\n");
    AddLogText("DirectSound インターフェースの取得を行います....  ");
    auto create = CoCreateInstanceFunction();
    soundDevice.device = create ? static_cast<Platform::SoundDevice*>(create(Platform::kSoundDeviceClass)) : nullptr;
    if (!soundDevice.device) {
        AddLogText("DirectSoundインターフェースの取得に失敗しました\n");
        return -1;
    }
    AddLogText("成功\n");
    AddLogText("引き続きインターフェースの初期化処理...  ");
    Platform::AudioResult result = soundDevice.device->Initialize(0);
    if (result < 0) {
        AddLogText("初期化に失敗しました\n");
        AddLogFormatted("エラーコード %x", uint32_t(result));
        ReleaseBufferDevice();
        return -1;
    }
    AddLogText("成功\n");
    if (soundDevice.device->SetCooperativeLevel(nullptr, Platform::kSoundCooperationPriority) < 0)
        return FailBufferDevice("DirectSoundの協調レベルの設定に失敗しました\n");
    Platform::SoundBufferDescription primary{Platform::kSoundBufferPrimary, 0, nullptr};
    if (soundDevice.device->CreateSoundBuffer(&primary, &soundDevice.primaryBuffer) < 0)
        return FailBufferDevice("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    SetPrimaryFormat();
    return 0;
}

// Keeps the output busy for the device's whole life.
void StartSilentBuffer() {
    Platform::WaveFormat format{Platform::kWaveFormatPcm, 2, kOutputRate, kOutputRate * 4, 4, 16, 0};
    Platform::SoundBufferDescription description{Platform::kSoundBufferGlobalFocus | Platform::kSoundBufferStatic,
                                                 kSilentBufferBytes, &format};
    if (soundDevice.device->CreateSoundBuffer(&description, &soundDevice.silentBuffer) < 0) {
        AddLogFormatted("無音バッファの作成に失敗しました");
        return;
    }
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // The lock may split the range into two regions, so both are zeroed before the unlock.
    if (soundDevice.silentBuffer->Lock(0, kSilentBufferBytes, &first, &firstBytes, &second, &secondBytes, 0) < 0) {
        AddLogFormatted("無音バッファのロックに失敗しました");
        soundDevice.silentBuffer->Release();
        soundDevice.silentBuffer = nullptr;
        return;
    }
    memset(first, 0, firstBytes);
    if (second) memset(second, 0, secondBytes);
    soundDevice.silentBuffer->Unlock(first, firstBytes, second, secondBytes);
    soundDevice.silentBuffer->Play(Platform::kSoundPlayLooping);
}

// Enumeration callback. Returning true asks the enumeration to go on to the next device.
bool LogOneDevice(uint32_t, const char* description, const char* module, void*) {
    AddLogFormatted("モジュール名:%15s  ドライバ記述:%s ", module, description);
    return true;
}

const char* Availability(uint32_t flags, uint32_t flag) { return (flags & flag) ? "OK" : "NO"; }

// Logging only. The enumeration module is loaded just for its entry point and freed again before
// the capabilities are written out.
void LogBufferDevice() {
    using namespace Platform;
    IndentLog();
    SoundDeviceCaps caps{};
    soundDevice.device->GetCaps(&caps);
    AddLogText("DirectSound デバイスを列挙します\n");
    IndentLog();
    if (Module* module = LoadModule("DSOUND.DLL")) {
        auto enumerate = reinterpret_cast<SoundDeviceEnumerateEntry>(FindEntryPoint(module, "DirectSoundEnumerateA"));
        if (enumerate)
            enumerate(LogOneDevice, nullptr);
        else
            AddLogText("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        FreeModule(module);
    } else {
        AddLogText("DSOUND.DLL のロードに失敗しました\n");
    }
    OutdentLog();
    AddLogFormatted("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                    caps.maxSecondarySampleRate / 1000.0, caps.minSecondarySampleRate / 1000.0);
    AddLogTextFormatted("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.totalHardwareMemoryBytes / 1024.0,
            caps.freeHardwareMemoryBytes / 1024.0);
    AddLogText("利用可能サンプリング精度\n");
    AddLogFormatted(" プライマリ １６bit = %s  ８bit = %s ", Availability(caps.flags, kSoundCapsPrimary16Bit),
                    Availability(caps.flags, kSoundCapsPrimary8Bit));
    AddLogTextFormatted(" セカンダリ １６bit = %s  ８bit = %s \n", Availability(caps.flags, kSoundCapsSecondary16Bit),
            Availability(caps.flags, kSoundCapsSecondary8Bit));
    AddLogText("利用可能チャンネル\n");
    AddLogFormatted(" プライマリ MONO = %s  STEREO = %s ", Availability(caps.flags, kSoundCapsPrimaryMono),
                    Availability(caps.flags, kSoundCapsPrimaryStereo));
    AddLogTextFormatted(" セカンダリ MONO = %s  STEREO = %s \n", Availability(caps.flags, kSoundCapsSecondaryMono),
            Availability(caps.flags, kSoundCapsSecondaryStereo));
    OutdentLog();
}

// ---- The sound service thread ---------------------------------------------------------------

uint32_t RunSoundService(void*) {
    // Leaves the loop either when StopSoundService asks it to or when the device is no longer
    // marked started. Each pass calls the client's service hook and then sleeps about 10 ms.
    while (Shared(soundDevice.serviceState).load() != kServiceStopping && Shared(soundDevice.started).load()) {
        soundDevice.client.service();
        Platform::Sleep(kServicePeriodMilliseconds);
    }
    // Tells StopSoundService's polling loop that the thread has left its loop.
    Shared(soundDevice.serviceState).store(kServiceStopped);
    return 0;
}

void StartSoundService() {
    // With one logical processor no thread is made, so the service hook is not called from this
    // file.
    if (QueryLogicalProcessorCount() <= 1) return;
    // The state is set to running before the thread exists, so the thread cannot see a leftover
    // stopping value and exit at once.
    Shared(soundDevice.serviceState).store(kServiceRunning);
    // The thread is resumed only after its priority is raised, so it never runs at the default
    // priority.
    soundDevice.serviceThread = Platform::CreateThread(RunSoundService, nullptr, true, nullptr);
    if (!soundDevice.serviceThread) {
        soundDevice.serviceState = kServiceStopped;
        return;
    }
    Platform::SetThreadPriority(soundDevice.serviceThread, Platform::ThreadPriority::Highest);
    Platform::ResumeThread(soundDevice.serviceThread);
}

void StopSoundService() {
    if (!soundDevice.serviceThread) return;
    Shared(soundDevice.serviceState).store(kServiceStopping);
    // Window messages are pumped while waiting, so the calling thread keeps handling its messages
    // during the wait. A non-zero result from the pump ends the polling early.
    while (Shared(soundDevice.serviceState).load() != kServiceStopped) {
        if (PumpWindowMessages() != 0) break;
        Platform::Sleep(2);
    }
    // The pump may give up first; the thread must still be gone before the
    // sounds it refills are deleted.
    Platform::WaitForThread(soundDevice.serviceThread, Platform::kInfinite);
    Platform::CloseThread(soundDevice.serviceThread);
    soundDevice.serviceThread = nullptr;
}

// ---- Buffers ---------------------------------------------------------------------------------

SOUND_DATA_BLOCK* AllocateDataBlock(uint32_t size, bool withStereoCopy) {
    constexpr size_t kHeader = 32;
    // The data area is rounded up to 16 bytes, so the stereo copy starts aligned. For example,
    // size 100 gives 112 bytes of room, and with a copy the total is 32 + 112 + 200 = 344.
    size_t dataRoom = (size_t(size) + 15) & ~size_t(15);
    size_t total = kHeader + dataRoom + (withStereoCopy ? size_t(size) * 2 : 0);
    auto* bytes = static_cast<uint8_t*>(AllocateMemory(total, kSourceName, __LINE__));
    if (!bytes) return nullptr;
    // The block's header sits at the start of the allocation, so freeing the block pointer frees
    // the data and the stereo copy with it.
    auto* block = reinterpret_cast<SOUND_DATA_BLOCK*>(bytes);
    block->data = bytes + kHeader;
    block->stereo = withStereoCopy ? bytes + kHeader + dataRoom : nullptr;
    block->size = size;
    // One reference for the buffer that opens it; ShareSoundBuffer adds one for each buffer that
    // shares it.
    block->references = 1;
    return block;
}

void ReleaseDataBlock(SOUND_DATA_BLOCK* block) {
    // Null is allowed. Memory is freed only when the last sharing buffer lets go.
    if (block && --block->references == 0) FreeMemory(block);
}

// Every sample of the mono data twice, for bytes [offset, offset + bytes).
void RewriteStereoCopy(const SOUND_BUFFER* buffer, uint32_t offset, uint32_t bytes) {
    const SOUND_DATA_BLOCK* block = buffer->block;
    uint32_t sampleBytes = buffer->format.bitsPerSample / 8;
    // An offset past the data, or a format of under 8 bits a sample, leaves the copy untouched.
    if (offset >= block->size || sampleBytes == 0) return;
    uint32_t end = offset + std::min(bytes, block->size - offset);
    // The start is rounded down to a whole sample and the end is cut at the data's size. For
    // example, with 2-byte samples an offset of 5 starts at 4, and only samples that fit wholly
    // before the end are copied.
    for (uint32_t at = offset - offset % sampleBytes; at + sampleBytes <= end; at += sampleBytes) {
        // Mono sample at byte at lands at 2*at for the left channel and right after it for the
        // right channel, so the copy is always twice the data's size.
        memcpy(block->stereo + 2 * at, block->data + at, sampleBytes);
        memcpy(block->stereo + 2 * at + sampleBytes, block->data + at, sampleBytes);
    }
}

WAVEFORMATEX VoiceFormatOf(const WAVEFORMATEX& format) {
    // Only mono is changed. It becomes a two-channel format of the same rate and sample size; for
    // example, 16-bit mono at 22050 gives blockAlign 4 and 88200 bytes a second.
    if (format.channels != 1) return format;
    WAVEFORMATEX voice = format;
    voice.channels = 2;
    voice.blockAlign = uint16_t(format.bitsPerSample * 2 / 8);
    voice.averageBytesPerSecond = voice.blockAlign * format.samplesPerSecond;
    return voice;
}

// Voices may play up to the highest rate a sound may be set to.
float MaxFrequencyRatio(const WAVEFORMATEX& format) {
    // A rate of 0 is treated as 1 to avoid dividing by zero. The result is kept between 2 and the
    // engine's limit.
    double ratio = double(kHighestSoundFrequency) / std::max<uint32_t>(format.samplesPerSecond, 1);
    return float(std::clamp(ratio, 2.0, kHighestVoiceFrequencyRatio));
}

// The callback and the source voice of a voice-engine buffer whose format
// and data block are in place.
bool CreateVoice(SOUND_BUFFER* buffer) {
    WAVEFORMATEX voiceFormat = VoiceFormatOf(buffer->format);
    void* room = AllocateMemory(sizeof(SOUNDBUFFER_CALLBACK), kSourceName, __LINE__);
    if (!room) return false;
    // The callback is built in memory from AllocateMemory, so it is torn down with an explicit
    // destructor call and FreeMemory rather than delete.
    buffer->callback = new (room) SOUNDBUFFER_CALLBACK(buffer);
    Platform::WaveFormat format = ToAudioFormat(voiceFormat);
    if (soundDevice.engine->CreateSourceVoice(&buffer->sourceVoice, &format, 0, MaxFrequencyRatio(buffer->format),
                                              buffer->callback) < 0) {
        buffer->callback->~SOUNDBUFFER_CALLBACK();
        FreeMemory(buffer->callback);
        buffer->callback = nullptr;
        buffer->sourceVoice = nullptr;
        return false;
    }
    // Two for mono and stereo data alike; the callback uses this to size each frame of what it
    // submits.
    buffer->voiceChannels = voiceFormat.channels;
    return true;
}

// Destroys the voice before the callback it calls back into. Safe to call on a buffer with
// neither, and both pointers end up null.
void DestroyVoice(SOUND_BUFFER* buffer) {
    if (buffer->sourceVoice) buffer->sourceVoice->DestroyVoice();
    if (buffer->callback) {
        buffer->callback->~SOUNDBUFFER_CALLBACK();
        FreeMemory(buffer->callback);
    }
    buffer->sourceVoice = nullptr;
    buffer->callback = nullptr;
}

void ClearBuffer(SOUND_BUFFER* buffer, const WAVEFORMATEX& format, uint32_t bytes) {
    *buffer = {};
    buffer->format = format;
    // Length is in frames. For example, 4000 bytes at blockAlign 4 is 1000 frames, and a zero
    // blockAlign gives 0.
    buffer->length = format.blockAlign ? bytes / format.blockAlign : 0;
    // -1 marks a buffer still at its recorded rate; SetSoundBufferFrequency stores 0 the same way.
    buffer->frequency = -1;
}

// A level in 1/100 dB as an amplitude; the lowest level is silence.
double Amplitude(int hundredthsOfDecibel) {
    // For example, -600 gives 10^-0.3, about 0.50; 0 gives 1.0.
    return hundredthsOfDecibel <= Platform::kSoundVolumeMin ? 0.0 : std::pow(10.0, hundredthsOfDecibel / 2000.0);
}

// Returns 0 or -1. The gains include the master level, so they are recomputed from the buffer's
// stored levels on every change.
int ApplyVolumeAndPan(SOUND_BUFFER* buffer) {
    SOUND_SIDE_GAINS gains = SoundBufferGains(*buffer);
    if (buffer->sourceVoice) {
        // Mono data plays through two voice channels, so there are always two.
        float amplitudes[2] = {gains.left, gains.right};
        return buffer->sourceVoice->SetChannelVolumes(2, amplitudes) < 0 ? -1 : 0;
    }
    return buffer->directBuffer->SetOutputGains(gains.left, gains.right) < 0 ? -1 : 0;
}

}  // namespace

// ---- The voice callback ---------------------------------------------------------------------------

void SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(uint32_t bytesRequired) {
    // Called by the engine on its own thread before each processing pass. It submits pieces of the
    // block from submitPosition until bytesRequired is covered, the data ends without looping, or
    // a submit fails.
    SOUND_BUFFER* buffer = buffer_;
    // The stereo copy exists only for mono data, and its frames are voice-sized, so positions
    // index it the same way as the data of stereo buffers.
    const uint8_t* source = buffer->block->stereo ? buffer->block->stereo : buffer->block->data;
    uint32_t frameBytes = buffer->format.bitsPerSample * uint32_t(buffer->voiceChannels) / 8;
    // About a sixtieth of a second of frames a piece; 44100 Hz gives 735 frames, and rates under
    // 60 still give 1.
    uint32_t chunk = std::max<uint32_t>(buffer->format.samplesPerSecond / 60, 1);
    uint32_t position = Shared(buffer->submitPosition).load();
    uint32_t submitted = 0;
    while (submitted < bytesRequired && frameBytes != 0) {
        if (position >= buffer->length) {
            // At the end without looping, or on an empty buffer, the voice is stopped and the
            // buffer is marked not playing, which QuerySoundBufferPlaying reports.
            if (!buffer->loop || buffer->length == 0) {
                buffer->sourceVoice->Stop();
                Shared(buffer->playing).store(0);
                break;
            }
            position = 0;
        }
        uint32_t frames = std::min(chunk, buffer->length - position);
        // A piece is cut to fit what is still required. For example, 735 frames of 4 bytes is 2940
        // bytes; with 2000 required it is cut to 500 frames.
        if (frames * frameBytes > bytesRequired) frames = bytesRequired / frameBytes;
        // Fewer bytes required than one frame ends the pass rather than submitting an empty piece.
        if (frames == 0) break;
        Platform::AudioBuffer piece;
        piece.audioBytes = frames * frameBytes;
        piece.audioData = source + size_t(position) * frameBytes;
        // The buffer itself is the context, so OnBufferEnd can find it without the callback
        // object.
        piece.context = buffer;
        if (buffer->sourceVoice->SubmitSourceBuffer(&piece) < 0) break;
        position += frames;
        submitted += frames * frameBytes;
    }
    // Stored once after the pass. SetSoundBufferPosition writes the same field from the main
    // thread.
    Shared(buffer->submitPosition).store(position);
}

void SOUNDBUFFER_CALLBACK::OnBufferEnd(void* bufferContext) {
    auto* buffer = static_cast<SOUND_BUFFER*>(bufferContext);
    // The play position becomes the end of everything submitted so far, so it moves forward in
    // whole submitted amounts, not in played samples.
    Shared(buffer->playPosition).store(Shared(buffer->submitPosition).load());
}

// ---- Device ---------------------------------------------------------------------------------------

int StartSoundDevice(const SOUND_DEVICE_CLIENT& client) {
    // A second start fails, and so does a start while an engine or device is left over.
    if (soundDevice.started || soundDevice.engine || soundDevice.device) return -1;
    soundDevice = {};
    soundDevice.client = client;
    soundDevice.outputRate = kOutputRate;
    // The buffer device is opened only after the whole voice-engine attempt failed and cleaned up
    // after itself.
    if (OpenVoiceEngine()) {
        soundDevice.backEnd = SoundBackEnd::VoiceEngine;
    } else {
        soundDevice.backEnd = SoundBackEnd::BufferDevice;
        if (OpenBufferDevice() != 0) return -1;
        StartSilentBuffer();
        LogBufferDevice();
    }
    // The client's start hook runs before the device is marked started, and the service thread
    // starts after both, so the thread's loop does not end at once.
    soundDevice.client.start();
    Shared(soundDevice.started).store(true);
    StartSoundService();
    if (soundDevice.backEnd == SoundBackEnd::BufferDevice) {
        AddLogText("DirectSound の初期化は正常に終了しました\n");
    } else {
        // Closes the log indent opened in OpenVoiceEngine; on the other path OpenVoiceEngine
        // already closed it.
        OutdentLog();
        AddLogText("XAudio2 の初期化は正常に終了しました\n");
    }
    return 0;
}

int EndSoundDevice() {
    if (!soundDevice.started) return -1;
    // The thread is stopped before the client's end hook and the release of the back end, so it is
    // no longer calling the service hook during either.
    StopSoundService();
    soundDevice.client.end();
    if (soundDevice.backEnd == SoundBackEnd::BufferDevice) {
        ReleaseBufferDevice();
        AddLogText("DirectSound の終了処理は正常に終了しました\n");
    } else {
        ReleaseEngine();
    }
    // Clears every field, so a later StartSoundDevice starts from defaults.
    soundDevice = {};
    return 0;
}

bool IsSoundDeviceStarted() { return Shared(soundDevice.started).load(); }
bool IsVoiceEngineInUse() { return soundDevice.started && soundDevice.backEnd == SoundBackEnd::VoiceEngine; }

// ---- Buffer operations --------------------------------------------------------------------------------

int OpenSoundBuffer(SOUND_BUFFER* buffer, const SOUND_BUFFER_DESCRIPTION& description) {
    // The buffer must not already be open, and the device must be started, since the back end
    // decides how the buffer is made.
    if (buffer->valid || !description.format || !soundDevice.started) return -1;
    ClearBuffer(buffer, *description.format, description.bufferBytes);
    if (soundDevice.backEnd == SoundBackEnd::BufferDevice) {
        Platform::WaveFormat format = ToAudioFormat(*description.format);
        Platform::SoundBufferDescription platformDescription{description.flags, description.bufferBytes, &format};
        if (soundDevice.device->CreateSoundBuffer(&platformDescription, &buffer->directBuffer) < 0) return -1;
    } else {
        // A voice-engine buffer needs at least one whole frame; fewer bytes than blockAlign gives
        // length 0 and fails here.
        if (buffer->length == 0) return -1;
        // Mono formats also get room for the stereo copy that their voice plays from.
        buffer->block = AllocateDataBlock(description.bufferBytes, description.format->channels == 1);
        if (!buffer->block) return -1;
        if (!CreateVoice(buffer)) {
            // On failure the reference taken above is dropped and the buffer stays invalid.
            ReleaseDataBlock(buffer->block);
            buffer->block = nullptr;
            return -1;
        }
    }
    buffer->valid = 1;
    return 0;
}

// Makes a second buffer over the same sound. The buffer device duplicates its platform buffer; the
// voice engine shares the data block and makes a new voice of its own.
int ShareSoundBuffer(SOUND_BUFFER* buffer, SOUND_BUFFER* source) {
    if (buffer->valid || !source->valid) return -1;
    ClearBuffer(buffer, source->format, 0);
    buffer->length = source->length;
    if (source->directBuffer) {
        if (soundDevice.device->DuplicateSoundBuffer(source->directBuffer, &buffer->directBuffer) < 0) return -1;
    } else {
        buffer->block = source->block;
        ++buffer->block->references;
        if (!CreateVoice(buffer)) {
            ReleaseDataBlock(buffer->block);
            buffer->block = nullptr;
            return -1;
        }
    }
    // Marked valid before the setters below, which refuse an invalid buffer. They copy the
    // source's rate and pan, and apply the copied volumes with them.
    buffer->valid = 1;
    memcpy(buffer->channelVolumes, source->channelVolumes, sizeof buffer->channelVolumes);
    // A source still at its recorded rate (-1) is passed as 0, which the setter treats as the
    // recorded rate.
    SetSoundBufferFrequency(buffer, source->frequency == -1 ? 0 : source->frequency);
    SetSoundBufferPan(buffer, source->pan);
    return 0;
}

int CloseSoundBuffer(SOUND_BUFFER* buffer) {
    if (!buffer->valid) return -1;
    if (buffer->directBuffer) buffer->directBuffer->Release();
    DestroyVoice(buffer);
    ReleaseDataBlock(buffer->block);
    *buffer = {};
    return 0;
}

int PlaySoundBuffer(SOUND_BUFFER* buffer, int loop) {
    if (!buffer->valid) return -1;
    // The loop flag is read by the voice callback each time the data runs out.
    buffer->loop = loop;
    if (buffer->directBuffer) return buffer->directBuffer->Play(loop ? Platform::kSoundPlayLooping : 0) < 0 ? -1 : 0;
    // Set before the voice starts, so a callback that reaches the end of the data can clear it
    // again.
    Shared(buffer->playing).store(1);
    return buffer->sourceVoice->Start() < 0 ? -1 : 0;
}

int StopSoundBuffer(SOUND_BUFFER* buffer) {
    if (!buffer->valid) return -1;
    if (buffer->directBuffer) return buffer->directBuffer->Stop() < 0 ? -1 : 0;
    // The playing flag is cleared even if the stop call fails.
    Platform::AudioResult result = buffer->sourceVoice->Stop();
    Shared(buffer->playing).store(0);
    return result < 0 ? -1 : 0;
}

int QuerySoundBufferPlaying(SOUND_BUFFER* buffer, int* playing) {
    if (!buffer->valid) return -1;
    if (buffer->directBuffer) {
        uint32_t status = 0;
        if (buffer->directBuffer->GetStatus(&status) < 0) return -1;
        *playing = (status & Platform::kSoundStatusPlaying) ? 1 : 0;
        return 0;
    }
    *playing = Shared(buffer->playing).load();
    return 0;
}

// On the voice engine it hands out pointers straight into the block's data, wrapping at the end of
// the buffer the way a platform buffer lock does.
int LockSoundBuffer(SOUND_BUFFER* buffer, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                    void** region2, uint32_t* bytes2) {
    if (!buffer->valid) return -1;
    if (buffer->directBuffer)
        return buffer->directBuffer->Lock(offset, bytes, region1, bytes1, region2, bytes2, 0) < 0 ? -1 : 0;
    uint32_t blockAlign = buffer->format.blockAlign, frames = buffer->length;
    // An offset past the data, or a request longer than the whole buffer, fails.
    if (offset >= buffer->block->size || bytes > buffer->block->size) return -1;
    // End frame of the request. For example, with blockAlign 4, 100 frames, offset 360 and 80
    // bytes, it is 90 + 20 = 110.
    uint32_t end = offset / blockAlign + bytes / blockAlign;
    *region1 = buffer->block->data + offset;
    // With the example above, the first region gets 4 * (100 - 90) = 40 bytes and the second 40
    // bytes from the start of the data.
    if (end > frames) {
        *bytes1 = blockAlign * (frames - offset / blockAlign);
        *region2 = buffer->block->data;
        *bytes2 = (end - frames) * blockAlign;
    } else {
        *bytes1 = bytes;
        *region2 = nullptr;
        *bytes2 = 0;
    }
    return 0;
}

int UnlockSoundBuffer(SOUND_BUFFER* buffer, void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
    if (!buffer->valid) return -1;
    if (buffer->directBuffer) return buffer->directBuffer->Unlock(region1, bytes1, region2, bytes2) < 0 ? -1 : 0;
    // Voice-engine data needs no hand-back unless it is mono; then each region inside the data is
    // copied into the stereo copy before the voice can play it.
    if (!buffer->block->stereo) return 0;
    const uint8_t* data = buffer->block->data;
    for (auto [region, bytes] : {std::pair{region1, bytes1}, std::pair{region2, bytes2}}) {
        auto* at = static_cast<const uint8_t*>(region);
        if (at >= data && at < data + buffer->block->size) RewriteStereoCopy(buffer, uint32_t(at - data), bytes);
    }
    return 0;
}

int QuerySoundBufferPosition(SOUND_BUFFER* buffer, uint32_t* playPosition, uint32_t* writePosition) {
    if (!buffer->valid) return -1;
    uint32_t play = 0, write = 0;
    if (buffer->directBuffer) {
        if (buffer->directBuffer->GetCurrentPosition(&play, &write) < 0) return -1;
    } else {
        // Both positions are the frame last stored by OnBufferEnd or SetSoundBufferPosition, given
        // in bytes.
        play = write = Shared(buffer->playPosition).load() * buffer->format.blockAlign;
    }
    // Either output pointer may be null and is then skipped.
    if (playPosition) *playPosition = play;
    if (writePosition) *writePosition = write;
    return 0;
}

int SetSoundBufferPosition(SOUND_BUFFER* buffer, uint32_t offset) {
    if (!buffer->valid) return -1;
    if (buffer->directBuffer) return buffer->directBuffer->SetCurrentPosition(offset) < 0 ? -1 : 0;
    // Byte offsets become frames; 1000 bytes at blockAlign 4 is frame 250.
    uint32_t frame = offset / buffer->format.blockAlign;
    Shared(buffer->playPosition).store(frame);
    Shared(buffer->submitPosition).store(frame);
    // Pieces already submitted are flushed, so the next processing pass submits from the new
    // frame.
    return buffer->sourceVoice->FlushSourceBuffers() < 0 ? -1 : 0;
}

int SetSoundBufferFrequency(SOUND_BUFFER* buffer, int frequency) {
    if (!buffer->valid) return -1;
    // 0 asks for the recorded rate and is stored as -1, which ShareSoundBuffer turns back into 0.
    buffer->frequency = frequency == 0 ? -1 : frequency;
    // The platform buffer gets the value as given, with negatives raised to 0.
    if (buffer->directBuffer) return buffer->directBuffer->SetFrequency(uint32_t(std::max(frequency, 0))) < 0 ? -1 : 0;
    // For example, 22050 on a 44100 Hz buffer gives 0.5. Zero or negative gives 1.0, the recorded
    // rate.
    float ratio = frequency <= 0 ? 1.0f : float(frequency) / float(buffer->format.samplesPerSecond);
    return buffer->sourceVoice->SetFrequencyRatio(ratio) < 0 ? -1 : 0;
}

int SetSoundBufferVolume(SOUND_BUFFER* buffer, int channel, int level) {
    // Eight levels can be stored, but the gains are taken only from channels 0 and 1.
    if (!buffer->valid || channel < 0 || channel > 7) return -1;
    buffer->channelVolumes[channel] = level;
    return ApplyVolumeAndPan(buffer);
}

int SetSoundBufferPan(SOUND_BUFFER* buffer, int pan) {
    if (!buffer->valid) return -1;
    // Out-of-range pans are clamped to the platform's ends before the gains are worked out.
    buffer->pan = std::clamp(pan, Platform::kSoundPanLeft, Platform::kSoundPanRight);
    return ApplyVolumeAndPan(buffer);
}

// Reapplies the stored levels, for example after the master level has changed.
int ApplySoundBufferLevels(SOUND_BUFFER* buffer) {
    if (!buffer->valid) return -1;
    return ApplyVolumeAndPan(buffer);
}

// Constant power across the pan, with the centre as recorded: a side's gain
// runs from sqrt 2 (+3 dB) at its own end through 1 to 0 at the other.
SOUND_SIDE_GAINS SoundBufferGains(const SOUND_BUFFER& buffer) {
    constexpr double kQuarterTurn = 1.5707963267948966;
    constexpr double kCentre = kQuarterTurn / 2;
    // The pan maps to an angle from 0 at the left end to a quarter turn at the right. At the left
    // end the left side gets cos 0 / cos 45°, about 1.414, and the right gets 0; at the centre
    // both get 1.
    double angle = double(buffer.pan - Platform::kSoundPanLeft) / (Platform::kSoundPanRight - Platform::kSoundPanLeft) *
                   kQuarterTurn;
    // The master level scales both sides equally, after the pan.
    double master = Amplitude(soundDevice.masterLevel);
    return {float(Amplitude(buffer.channelVolumes[0]) * std::cos(angle) / std::cos(kCentre) * master),
            float(Amplitude(buffer.channelVolumes[1]) * std::sin(angle) / std::sin(kCentre) * master)};
}

// Only stored. Playing buffers keep their old gains until one of the level setters or
// ApplySoundBufferLevels runs for them.
void SetSoundMasterLevel(int level) { soundDevice.masterLevel = level; }

}  // namespace Velkor
