// Sound output, sound handles and stream sounds on the manual audio output:
// every test reads back what the mixer made of the sounds, sample by sample,
// on both back ends where the behaviour is theirs to share.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkSound.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"
#include "TemporaryDirectory.h"
#include "ToneSynthesis.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// Tonvia's wave image of a picture one pixel high.
Bytes WaveImageOf(int pixels) {
    std::vector<uint8_t> rgb(size_t(pixels) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
    Tonvia::WaveImage image;
    EXPECT_EQ(Tonvia::BuildWaveImage(Tonvia::MakeWaveHeaderTemplate(), {pixels, 1, rgb.data()}, &image),
              Tonvia::WaveResult::Built);
    return Bytes(image.data(), image.data() + image.size());
}

// A mono 8-bit 44100 Hz wave image of the samples, with Tonvia's header.
Bytes WaveOf(const Bytes& samples) {
    Bytes file = WaveImageOf(0);
    file.insert(file.end(), samples.begin(), samples.end());
    uint32_t riff = uint32_t(file.size() - 8), data = uint32_t(samples.size());
    memcpy(&file[4], &riff, 4);
    memcpy(&file[40], &data, 4);
    return file;
}

// Distinct samples, none of them 128 or 127, so every frame is recognised.
Bytes Numbered(size_t count, int seed = 0) {
    Bytes samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = uint8_t(130 + (i * 7 + size_t(seed) * 13 + i / 97) % 120);
    return samples;
}

Bytes PcmOf(const Bytes& wave) { return Bytes(wave.begin() + 44, wave.end()); }

// The left channel of what the mixer made, as the 8-bit samples it came from.
Bytes LeftAsBytes(const Samples& mixed) {
    Bytes bytes;
    for (size_t i = 0; i < mixed.size(); i += 2) bytes.push_back(uint8_t(mixed[i] / 256 + 128));
    return bytes;
}

// A PCM wave file whose data chunk ends `partialBytes` into the frame after
// `frames` whole ones, and the stereo samples the mixer makes of the whole
// frames (8-bit samples widened, mono on both sides).
struct CutWave {
    Bytes file;
    Samples mixed;
};
CutWave CutWaveOf(uint16_t bits, uint16_t channels, uint32_t frames, uint32_t partialBytes) {
    uint16_t blockAlign = uint16_t(bits / 8 * channels);
    CutWave cut;
    Bytes data;
    for (uint32_t frame = 0; frame <= frames; ++frame) {
        for (uint16_t channel = 0; channel < channels; ++channel) {
            int value = int((frame * 7 + channel * 3001 + frame / 97) % 110) + 5;  // never silence
            if (channel == 1) value = -value;
            if (bits == 8) {
                data.push_back(uint8_t(128 + value));
                if (frame < frames) cut.mixed.push_back(int16_t(value * 256));
            } else {
                int16_t sample = int16_t(value * 211);
                data.push_back(uint8_t(sample & 0xFF));
                data.push_back(uint8_t(uint16_t(sample) >> 8));
                if (frame < frames) cut.mixed.push_back(sample);
            }
            if (channels == 1 && frame < frames) cut.mixed.push_back(cut.mixed.back());
        }
    }
    data.resize(size_t(frames) * blockAlign + partialBytes);
    const uint32_t rate = 44100;
    WAVEFORMATEX format{1, channels, rate, rate * blockAlign, blockAlign, bits, 0};
    cut.file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    const auto* formatBytes = reinterpret_cast<const uint8_t*>(&format);
    cut.file.insert(cut.file.end(), formatBytes, formatBytes + 16);
    // The chunk claims one frame more than the file holds.
    uint32_t stated = (frames + 1) * blockAlign;
    cut.file.insert(cut.file.end(), {'d', 'a', 't', 'a'});
    for (int i = 0; i < 4; ++i) cut.file.push_back(uint8_t(stated >> (8 * i)));
    cut.file.insert(cut.file.end(), data.begin(), data.end());
    uint32_t riff = uint32_t(cut.file.size() - 8);
    memcpy(&cut.file[4], &riff, 4);
    return cut;
}

enum class BackEnd { Engine, BufferDevice };

class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        // One processor: the pump and the tests refill stream sounds.
        Testing::SetLogicalProcessorCount(1);
        Testing::UseAudioOutput(Testing::AudioOutput::Manual);
        Testing::CaptureDebugOutput();
    }
    void TearDown() override {
        EndLibrary();
        EXPECT_EQ(QueryAllocationTotals().blockCount, 0) << "shutdown frees every block of the sounds";
        Testing::StopCapturingDebugOutput();
        Testing::RestoreAllModulesAndClasses();
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        Testing::SetLogicalProcessorCount(0);
    }

    void Start(BackEnd backEnd = BackEnd::Engine) {
        if (backEnd == BackEnd::BufferDevice) {
            Testing::HideModule("XAudio2_8.dll");
            Testing::HideClass(Platform::kAudioEngineVersion7Class);
            Testing::HideClass(Platform::kAudioEngineVersion6Class);
        }
        ASSERT_EQ(StartLibrary(), 0);
        ASSERT_EQ(IsVoiceEngineInUse(), backEnd == BackEnd::Engine);
        Testing::ReadMixedAudio();
    }

    // Plays `frames` output frames in passes, refilling stream sounds after each.
    static Samples Play(uint32_t frames, uint32_t pass = 441) {
        Samples mixed;
        for (uint32_t done = 0; done < frames; done += pass) {
            EXPECT_TRUE(Testing::AdvanceAudio(std::min(pass, frames - done)));
            ServiceSounds();
            Samples more = Testing::ReadMixedAudio();
            mixed.insert(mixed.end(), more.begin(), more.end());
        }
        return mixed;
    }

    // A stream sound made as a load past three minutes makes one.
    static int StreamSound(const Bytes& wave, int shared = -1, int loopCount = 0) {
        int handle = AllocateHandle(kSoundHandle, -1);
        EXPECT_EQ(AddSreamSound(handle, wave.data(), uint32_t(wave.size()), loopCount, kStreamSourceImage, shared),
                  0);
        EXPECT_EQ(PrepareStreamSound(handle), 0);
        return handle;
    }

    TemporaryDirectory temporary_{"sound"};
    const fs::path& folder_ = temporary_.Path();
};

// ---- Start-up --------------------------------------------------------------------------------

TEST_F(SoundTest, StartUpFallsBackThroughEveryBackEndAndGoesOnWithoutSound) {
    struct Case {
        const char* name;
        std::vector<const char*> modules;
        std::vector<Platform::ClassId> classes;
        Testing::AudioOutput output;
        std::vector<std::string> lines;  // in this order in the log
        bool sound;
    } cases[] = {
        {"engine module", {}, {}, Testing::AudioOutput::Manual,
         {"XAudio2 の初期化を行います\n", "XAudio2_8.dll を使用します\n", "成功 Ver2.8\n",
          "XAudio2 の初期化は正常に終了しました\n"}, true},
        {"engine class 7", {"XAudio2_8.dll"}, {}, Testing::AudioOutput::Manual,
         {"成功 Ver2.7\n", "引き続きインターフェースの初期化処理...  成功\n", "X3DAudio.DLL の読み込み中... 成功\n",
          "デバイス名：Default sound output\n", "チャンネル数:2\n", "XAudio2 の初期化は正常に終了しました\n"}, true},
        {"engine class 6", {"XAudio2_8.dll"}, {Platform::kAudioEngineVersion7Class}, Testing::AudioOutput::Manual,
         {"成功 Ver2.6\n", "XAudio2 の初期化は正常に終了しました\n"}, true},
        {"no positional module", {"XAudio2_8.dll", "X3DAudio1_7.dll"}, {}, Testing::AudioOutput::Manual,
         {"失敗、X3DAudio、XAudio2は使用しません\n", "DirectSound の初期化を行います\n",
          "DirectSound の初期化は正常に終了しました\n"}, true},
        {"buffer device", {"XAudio2_8.dll"},
         {Platform::kAudioEngineVersion7Class, Platform::kAudioEngineVersion6Class}, Testing::AudioOutput::Manual,
         {"XAudio2 インターフェースの取得を行います....  XAudio2インターフェースの取得に失敗しました\n",
          "DirectSound の初期化を行います\n", "DirectSound インターフェースの取得を行います....  成功\n",
          "DirectSound デバイスを列挙します\n", "モジュール名:         manual  ドライバ記述:Test output advanced by hand",
          "利用可能チャンネル\n", " プライマリ MONO = OK  STEREO = OK", "DirectSound の初期化は正常に終了しました\n"},
         true},
        {"no back end", {"XAudio2_8.dll"},
         {Platform::kAudioEngineVersion7Class, Platform::kAudioEngineVersion6Class, Platform::kSoundDeviceClass},
         Testing::AudioOutput::Manual, {"DirectSoundインターフェースの取得に失敗しました\n"}, false},
        {"no output", {}, {}, Testing::AudioOutput::Unavailable,
         {"XAudio2MasteringVoiceの作成に失敗しました\n", "DirectSound の初期化を行います\n",
          "引き続きインターフェースの初期化処理...  初期化に失敗しました\n", "エラーコード 8a550003"},
         false},
    };
    Bytes wave = WaveImageOf(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* module : c.modules) Testing::HideModule(module);
        for (const Platform::ClassId& id : c.classes) Testing::HideClass(id);
        Testing::UseAudioOutput(c.output);
        Testing::TakeDebugOutput();
        ASSERT_EQ(StartLibrary(), 0) << "start-up goes on whatever sound does";
        std::string log = Testing::TakeDebugOutput();
        std::erase(log, '\r');
        size_t at = 0;
        for (const std::string& line : c.lines) {
            size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << log;
            if (found != std::string::npos) at = found + line.size();
        }
        int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
        EXPECT_EQ(sound != -1, c.sound);
        if (c.sound) {
            EXPECT_EQ(StartSound(sound, 1, 1), 0);
            Bytes played = LeftAsBytes(Play(44100 + 441));
            EXPECT_TRUE(Bytes(played.begin(), played.begin() + 44100) == PcmOf(wave));
            EXPECT_EQ(QuerySoundPlaying(sound), 0);
        } else {
            EXPECT_EQ(QuerySoundPlaying(sound), -1);
            EXPECT_EQ(StartSound(sound, 1, 1), -1);
        }
        EndLibrary();
        Testing::RestoreAllModulesAndClasses();
    }
}

// ---- Memory sounds -------------------------------------------------------------------------------------

TEST_F(SoundTest, LongSoundsBecomeStreamSounds) {
    Start();
    struct Case {
        int pixels;
        int storage;
        uint32_t pcmSize;
    } cases[] = {{4, kMemorySound, 44100}, {723, kMemorySound, 7971075}, {724, kStreamSound, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        Bytes wave = WaveImageOf(c.pixels);
        int handle = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
        SOUND_RECORD* sound = FindSoundRecord(handle);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->storage, c.storage);
        EXPECT_EQ(sound->pcmSize, c.pcmSize);
        EXPECT_EQ(sound->frequency, 44100);
        EXPECT_EQ(ReleaseSound(handle), 0);
        EXPECT_EQ(QuerySoundPlaying(handle), -1);
    }
    Bytes garbage(5000, 0x5A);
    EXPECT_EQ(LoadSoundFromMemory(garbage.data(), uint32_t(garbage.size()), -1), -1);
    EXPECT_NE(Testing::TakeDebugOutput().find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);
}

// A null image is no sound file, whatever size comes with it.
TEST_F(SoundTest, ANullImageIsRefused) {
    Start();
    for (uint32_t size : {100u, 0u}) {
        SCOPED_TRACE(size);
        Testing::TakeDebugOutput();
        EXPECT_EQ(LoadSoundFromMemory(nullptr, size, -1), -1);
        EXPECT_NE(Testing::TakeDebugOutput().find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);
    }
}

// A float wave whose byte rate wraps to 0 in 32 bits: refused, where the load
// used to divide by it.
TEST_F(SoundTest, AByteRateThatDoesNotFitIsRefused) {
    Start();
    CutWave wave = CutWaveOf(16, 2, 100, 0);
    const uint16_t floatTag = 3, bits = 32, blockAlign = 8;
    const uint32_t rate = 1u << 30;
    memcpy(&wave.file[20], &floatTag, 2);
    memcpy(&wave.file[24], &rate, 4);
    memcpy(&wave.file[32], &blockAlign, 2);
    memcpy(&wave.file[34], &bits, 2);
    EXPECT_EQ(LoadSoundFromMemory(wave.file.data(), uint32_t(wave.file.size()), -1), -1);
}

class BothBackEnds : public SoundTest, public testing::WithParamInterface<BackEnd> {};

TEST_P(BothBackEnds, ANonLoopingSoundEndsByItself) {
    Start(GetParam());
    Bytes wave = WaveOf(Numbered(30000));
    int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 1);
    ASSERT_TRUE(Testing::AdvanceAudio(30000 + 1000));
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    Samples mixed = Testing::ReadMixedAudio();
    Bytes played = LeftAsBytes(mixed);
    EXPECT_TRUE(Bytes(played.begin(), played.begin() + 30000) == PcmOf(wave));
    EXPECT_EQ(std::count(mixed.begin() + 60000, mixed.end(), 0), 2000) << "silence after the end";
    for (size_t i = 0; i < 60000; i += 2) ASSERT_EQ(mixed[i], mixed[i + 1]) << "mono on both sides";
    EXPECT_EQ(HaltSound(sound), 0);
}

TEST_P(BothBackEnds, MemorySoundsRestartOnlyWhenAsked) {
    Start(GetParam());
    Bytes pcm = Numbered(44100);
    Bytes wave = WaveOf(pcm);
    int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    auto from = [&](size_t at, size_t count) { return Bytes(pcm.begin() + at, pcm.begin() + at + count); };

    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(0, 4410));
    EXPECT_EQ(StartSound(sound, 1, 0), 0);  // playing: nothing changes
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(4410, 4410));
    EXPECT_EQ(StartSound(sound, 1, 1), 0);  // from the start
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(0, 4410));
    EXPECT_EQ(HaltSound(sound), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    EXPECT_EQ(LeftAsBytes(Play(882)), Bytes(882, 128));
    EXPECT_EQ(HaltSound(sound), 0) << "halting a halted sound";
    EXPECT_EQ(StartSound(sound, 1, 0), 0);  // resumes where it was halted
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(4410, 4410));
    EXPECT_EQ(ReleaseSound(sound), 0);  // stops it first
    EXPECT_EQ(LeftAsBytes(Play(441)), Bytes(441, 128));
    EXPECT_EQ(StartSound(sound, 1, 1), -1);
    EXPECT_EQ(HaltSound(sound), -1);
}

TEST_P(BothBackEnds, LoopingPlaysWithoutAGap) {
    Start(GetParam());
    Bytes pcm = Numbered(10000, 3);
    Bytes wave = WaveOf(pcm);
    int memory = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    int stream = StreamSound(wave);
    for (int sound : {memory, stream}) {
        SCOPED_TRACE(sound == memory ? "memory sound" : "stream sound");
        ASSERT_EQ(StartSound(sound, 3, 1), 0);
        Bytes played = LeftAsBytes(Play(3 * 44100));
        for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], pcm[i % pcm.size()]) << "frame " << i;
        EXPECT_EQ(QuerySoundPlaying(sound), 1);
        EXPECT_EQ(HaltSound(sound), 0);
    }
}

TEST_P(BothBackEnds, AStreamSoundPlaysOutWithSilenceThenStops) {
    Start(GetParam());
    Bytes pcm = Numbered(50000, 5);
    int sound = StreamSound(WaveOf(pcm));
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    Samples mixed = Play(3 * 44100);
    Bytes played = LeftAsBytes(mixed);
    EXPECT_TRUE(Bytes(played.begin(), played.begin() + 50000) == pcm);
    size_t silence = 50000;
    while (silence < played.size() && played[silence] == 127) ++silence;
    EXPECT_GT(silence, 50000u) << "the byte 127 follows the end";
    EXPECT_LT(silence, 50000u + 44100 / 8) << "stopped soon after the cursor passed the end";
    for (size_t i = silence * 2; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0) << "stopped, output " << i;
    EXPECT_EQ(QuerySoundPlaying(sound), 0);

    // Started again, it plays from its first sample.
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(20000)) == Bytes(pcm.begin(), pcm.begin() + 20000));
}

TEST_P(BothBackEnds, StreamSoundsRestartOnlyWhenAsked) {
    Start(GetParam());
    Bytes pcm = Numbered(3 * 44100, 7);
    int sound = StreamSound(WaveOf(pcm));
    auto from = [&](size_t at, size_t count) { return Bytes(pcm.begin() + at, pcm.begin() + at + count); };

    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(44100)) == from(0, 44100));
    EXPECT_EQ(StartSound(sound, 1, 0), -1) << "playing: refused, and it goes on";
    EXPECT_TRUE(LeftAsBytes(Play(8820)) == from(44100, 8820));
    EXPECT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(8820)) == from(0, 8820));
    EXPECT_EQ(HaltSound(sound), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    EXPECT_EQ(LeftAsBytes(Play(4410)), Bytes(4410, 128));
    EXPECT_EQ(StartSound(sound, 1, 0), 0);  // resumes
    EXPECT_TRUE(LeftAsBytes(Play(44100)) == from(8820, 44100));
    EXPECT_EQ(HaltSound(sound), 0);
    EXPECT_EQ(StartSound(sound, 1, 1), 0);  // from the first sample
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(0, 4410));
}

TEST_P(BothBackEnds, PlayTypeZeroReturnsOnceTheSoundHasEnded) {
    Start(GetParam());
    Bytes pcm = Numbered(4410, 8);
    Bytes wave = WaveOf(pcm);
    int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    std::atomic<bool> returned{false};
    std::thread output([&] {
        while (!returned) {
            Testing::AdvanceAudio(441);
            usleep(200);
        }
    });
    EXPECT_EQ(StartSound(sound, 0, 1), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    returned = true;
    output.join();
    Bytes played = LeftAsBytes(Testing::ReadMixedAudio());
    auto start = std::find_if(played.begin(), played.end(), [](uint8_t b) { return b != 128; });
    ASSERT_GE(played.end() - start, long(pcm.size()));
    EXPECT_TRUE(Bytes(start, start + long(pcm.size())) == pcm);
}

// A data chunk cut inside a frame: whatever the depth and channel count, the
// partial frame is dropped, so buffers and rings only ever see whole frames.
// Memory sounds play once; stream sounds loop, so the ring wraps several times.
TEST_P(BothBackEnds, DataCutInsideAFrameKeepsWholeFrames) {
    Start(GetParam());
    struct Case {
        uint16_t bits, channels;
        uint32_t partialBytes;  // of the frame after the last whole one
    } cases[] = {{8, 2, 1}, {16, 1, 1}, {16, 2, 1}, {16, 2, 3}};
    constexpr uint32_t kFrames = 30011;
    for (const Case& c : cases) {
        for (int storage : {kMemorySound, kStreamSound}) {
            SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channels, cut "
                                            << c.partialBytes << ", " << (storage == kMemorySound ? "memory" : "stream"));
            CutWave cut = CutWaveOf(c.bits, c.channels, kFrames, c.partialBytes);
            int sound = storage == kMemorySound
                            ? LoadSoundFromMemory(cut.file.data(), uint32_t(cut.file.size()), -1)
                            : StreamSound(cut.file);
            ASSERT_NE(FindSoundRecord(sound), nullptr);
            ASSERT_EQ(FindSoundRecord(sound)->storage, storage);
            int playType = storage == kMemorySound ? 1 : 3;
            ASSERT_EQ(StartSound(sound, playType, 1), 0);
            Samples mixed = Play(3 * kFrames + 441);
            uint32_t compared = storage == kMemorySound ? kFrames : 3 * kFrames;
            for (uint32_t frame = 0; frame < compared; ++frame) {
                size_t source = frame % kFrames;
                ASSERT_EQ(mixed[2 * frame], cut.mixed[2 * source]) << "frame " << frame;
                ASSERT_EQ(mixed[2 * frame + 1], cut.mixed[2 * source + 1]) << "frame " << frame;
            }
            if (storage == kMemorySound) {
                EXPECT_EQ(std::count(mixed.begin() + 2 * kFrames, mixed.end(), 0), long(mixed.size() - 2 * kFrames))
                    << "silence after the last whole frame";
            }
            EXPECT_EQ(ReleaseSound(sound), 0);
            EXPECT_EQ(CheckAllAllocations(), 0) << "no block damaged";
        }
    }
}

// The same past three minutes, where the load itself makes a stream sound:
// its loop seam, where the cut was, joins whole frames.
TEST_P(BothBackEnds, ALongSoundCutInsideAFrameLoopsOnWholeFrames) {
    Start(GetParam());
    const uint32_t frames = 181 * 44100 + 7;
    CutWave cut = CutWaveOf(16, 2, frames, 3);
    int sound = LoadSoundFromMemory(cut.file.data(), uint32_t(cut.file.size()), -1);
    ASSERT_NE(FindSoundRecord(sound), nullptr);
    ASSERT_EQ(FindSoundRecord(sound)->storage, kStreamSound);
    ASSERT_EQ(StartSound(sound, 3, 1), 0);
    const uint32_t before = frames - 20000, after = 30000;
    Play(before, 4410);
    Samples mixed = Play(20000 + after);
    for (uint32_t i = 0; i < 20000 + after; ++i) {
        size_t source = (before + i) % frames;
        ASSERT_EQ(mixed[2 * i], cut.mixed[2 * source]) << "frame " << before + i;
        ASSERT_EQ(mixed[2 * i + 1], cut.mixed[2 * source + 1]) << "frame " << before + i;
    }
    EXPECT_EQ(ReleaseSound(sound), 0);
    EXPECT_EQ(CheckAllAllocations(), 0) << "no block damaged";
}

INSTANTIATE_TEST_SUITE_P(Sound, BothBackEnds, testing::Values(BackEnd::Engine, BackEnd::BufferDevice),
                         [](const testing::TestParamInfo<BackEnd>& info) {
                             return info.param == BackEnd::Engine ? std::string("VoiceEngine")
                                                                  : std::string("BufferDevice");
                         });

// ---- Stream entries and shared rings ---------------------------------------------------------------------

TEST_F(SoundTest, EntriesPlayInTurnWithTheirRepeats) {
    Start();
    Bytes first = Numbered(5000, 1), second = Numbered(7000, 2);
    Bytes a = WaveOf(first), b = WaveOf(second);
    // Every entry is added before the ring's first fill.
    int sound = AllocateHandle(kSoundHandle, -1);
    ASSERT_EQ(AddSreamSound(sound, a.data(), uint32_t(a.size()), 1, kStreamSourceImage, -1), 0);
    ASSERT_EQ(AddSreamSound(sound, b.data(), uint32_t(b.size()), 0, kStreamSourceDecoded, -1), 0);
    Bytes stereo = WaveImageOf(0);
    stereo[22] = 2;  // another channel count
    Testing::TakeDebugOutput();
    EXPECT_EQ(AddSreamSound(sound, stereo.data(), uint32_t(stereo.size()), 0, kStreamSourceImage, -1), -1);
    EXPECT_NE(Testing::TakeDebugOutput().find("フォーマットの違う音声データは同時に使うことは出来ません"),
              std::string::npos);

    ASSERT_EQ(PrepareStreamSound(sound), 0);
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    Bytes expected = first;
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    Bytes played = LeftAsBytes(Play(44100));
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(played[i], expected[i]) << "frame " << i;
    EXPECT_EQ(played[expected.size()], 127);
}

TEST_F(SoundTest, SharedRingsPlayOneSoundAtATime) {
    Start();
    Bytes firstPcm = Numbered(44100, 1), secondPcm = Numbered(44100, 2);
    int owner = StreamSound(WaveOf(firstPcm));
    int sharer = StreamSound(WaveOf(secondPcm), owner);
    ASSERT_EQ(FindSoundRecord(sharer)->stream.sharedBufferOwner, owner);
    EXPECT_FALSE(FindSoundRecord(sharer)->buffers[0].valid) << "no ring of its own";

    ASSERT_EQ(StartSound(owner, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(firstPcm.begin(), firstPcm.begin() + 4410));
    ASSERT_EQ(StartSound(sharer, 1, 1), 0);  // takes the ring over
    EXPECT_EQ(QuerySoundPlaying(owner), 0);
    EXPECT_EQ(QuerySoundPlaying(sharer), 1);
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(secondPcm.begin(), secondPcm.begin() + 4410));

    // The owner's deletion waits for the sharer.
    EXPECT_EQ(ReleaseSound(owner), 0);
    EXPECT_NE(FindSoundRecord(owner), nullptr);
    EXPECT_EQ(ReleaseSound(sharer), 0);
    EXPECT_EQ(FindSoundRecord(sharer), nullptr);
    EXPECT_EQ(FindSoundRecord(owner), nullptr);
    EXPECT_EQ(LeftAsBytes(Play(441)), Bytes(441, 128));
}

// ---- Buffers ------------------------------------------------------------------------------------------------

TEST_F(SoundTest, EngineBuffersLockInTwoRegionsAndKeepTheirStereoCopy) {
    Start();
    WAVEFORMATEX format{1, 1, 44100, 44100, 1, 8, 0};
    SOUND_BUFFER buffer{};
    ASSERT_EQ(OpenSoundBuffer(&buffer, {kSoundBufferGlobalStatic, 1000, &format}), 0);
    EXPECT_EQ(buffer.voiceChannels, 2);
    void *first, *second;
    uint32_t firstBytes, secondBytes;
    ASSERT_EQ(LockSoundBuffer(&buffer, 900, 300, &first, &firstBytes, &second, &secondBytes), 0);
    EXPECT_EQ(first, buffer.block->data + 900);
    EXPECT_EQ(firstBytes, 100u);
    EXPECT_EQ(second, buffer.block->data);
    EXPECT_EQ(secondBytes, 200u);
    UnlockSoundBuffer(&buffer, first, firstBytes, second, secondBytes);

    memset(buffer.block->stereo, 0, 2000);
    ASSERT_EQ(LockSoundBuffer(&buffer, 5, 10, &first, &firstBytes, &second, &secondBytes), 0);
    for (int i = 0; i < 10; ++i) static_cast<uint8_t*>(first)[i] = uint8_t(200 + i);
    ASSERT_EQ(UnlockSoundBuffer(&buffer, first, firstBytes, second, secondBytes), 0);
    for (int frame = 0; frame < 20; ++frame) {
        uint8_t expected = frame >= 5 && frame < 15 ? uint8_t(200 + frame - 5) : 0;
        EXPECT_EQ(buffer.block->stereo[2 * frame], expected) << frame;
        EXPECT_EQ(buffer.block->stereo[2 * frame + 1], expected) << frame;
    }
    EXPECT_EQ(SetSoundBufferVolume(&buffer, 8, 0), -1);
    EXPECT_EQ(SetSoundBufferPan(&buffer, 20000), 0);
    EXPECT_EQ(buffer.pan, 10000);
    EXPECT_EQ(CloseSoundBuffer(&buffer), 0);
    EXPECT_EQ(CloseSoundBuffer(&buffer), -1);
    EXPECT_EQ(PlaySoundBuffer(&buffer, 0), -1);
}

// ---- Activation, the service thread ------------------------------------------------------------------------

// What the main window calls when it is deactivated and activated again.
TEST_F(SoundTest, SuspendedSoundsResumeWhereTheyStopped) {
    Start();
    Bytes pcm = Numbered(44100, 4);
    Bytes wave = WaveOf(pcm);
    int memory = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    int idle = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    ASSERT_EQ(StartSound(memory, 1, 1), 0);
    Play(4410);
    SuspendAllSounds();
    EXPECT_EQ(QuerySoundPlaying(memory), 1) << "suspended, it counts as playing";
    EXPECT_EQ(QuerySoundPlaying(idle), 0);
    EXPECT_EQ(LeftAsBytes(Play(4410)), Bytes(4410, 128));
    ResumeAllSounds();
    EXPECT_EQ(QuerySoundPlaying(idle), 0);
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(pcm.begin() + 4410, pcm.begin() + 8820));
    SuspendAllSounds();
    EXPECT_EQ(HaltSound(memory), 0);
    EXPECT_EQ(QuerySoundPlaying(memory), 0) << "a halt forgets the suspension";
    ResumeAllSounds();
    EXPECT_EQ(LeftAsBytes(Play(441)), Bytes(441, 128));
}

// The same through the window: deactivation and activation arrive as the
// window system sends them, while the pump runs.
TEST_F(SoundTest, DeactivatedWindowPausesSoundsUnlessRunWhenInactive) {
    for (bool runWhenInactive : {false, true}) {
        SCOPED_TRACE(runWhenInactive);
        SetRunWhenInactive(runWhenInactive);
        Start();
        Bytes pcm = Numbered(44100, 4);
        Bytes wave = WaveOf(pcm);
        int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
        ASSERT_EQ(StartSound(sound, 1, 1), 0);
        Play(4410);
        ASSERT_TRUE(Testing::InjectActivation(false));
        PumpWindowMessages();
        Bytes whileInactive = LeftAsBytes(Play(4410));
        EXPECT_EQ(whileInactive == Bytes(4410, 128), !runWhenInactive);
        ASSERT_TRUE(Testing::InjectActivation(true));
        PumpWindowMessages();
        size_t resumedAt = runWhenInactive ? 8820 : 4410;
        EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(pcm.begin() + resumedAt, pcm.begin() + resumedAt + 4410));
        EndLibrary();
    }
    SetRunWhenInactive(0);
}

TEST_F(SoundTest, WithSeveralProcessorsAThreadRefillsStreamSounds) {
    Testing::SetLogicalProcessorCount(2);
    Start();
    Bytes pcm = Numbered(2 * 44100, 9);
    int sound = StreamSound(WaveOf(pcm));
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    Samples mixed;
    for (int pass = 0; pass < 150; ++pass) {
        ASSERT_TRUE(Testing::AdvanceAudio(441));
        usleep(3000);
        Samples more = Testing::ReadMixedAudio();
        mixed.insert(mixed.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(LeftAsBytes(mixed) == Bytes(pcm.begin(), pcm.begin() + 150 * 441));
}

// SDL's own file-writing driver in place of a sound card.
TEST_F(SoundTest, PlaysThroughTheSdlDiskDriver) {
    std::string path = (folder_ / "disk.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    Testing::UseAudioOutput(Testing::AudioOutput::Device);
    ASSERT_EQ(StartLibrary(), 0);
    Bytes pcm = Numbered(11025, 6);
    Bytes wave = WaveOf(pcm);
    int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    for (int waited = 0; waited < 5000 && QuerySoundPlaying(sound) == 1; waited += 10) usleep(10000);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    usleep(100000);
    EndLibrary();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    std::ifstream file(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Samples written(raw.size() / 2);
    memcpy(written.data(), raw.data(), written.size() * 2);
    size_t first = 0;
    while (first < written.size() && written[first] == 0) ++first;
    ASSERT_LE(first + pcm.size() * 2, written.size()) << "the whole sound reached the file";
    for (size_t i = 0; i < pcm.size(); ++i) {
        ASSERT_EQ(written[first + 2 * i], (pcm[i] - 128) * 256) << "frame " << i;
        ASSERT_EQ(written[first + 2 * i + 1], (pcm[i] - 128) * 256) << "frame " << i;
    }
}

}  // namespace
