// Sound output, sound handles and stream sounds on the manual audio output:
// every test reads back what the mixer made of the sounds, sample by sample,
// on both back ends where the behaviour is theirs to share.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // Bytes i * 37 + 11, wrapped to 8 bits, so the picture is not flat.
    std::vector<uint8_t> rgb(size_t(pixels) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
    Tonvia::WaveImage image;
    // A one-row picture becomes a wave image with the header template. Per the cases below, each
    // pixel adds 11025 bytes of PCM: 4 pixels make 44100 bytes, one second.
    EXPECT_EQ(Tonvia::BuildWaveImage(Tonvia::MakeWaveHeaderTemplate(), {pixels, 1, rgb.data()}, &image),
              Tonvia::WaveResult::Built);
    return Bytes(image.data(), image.data() + image.size());
}

// A mono 8-bit 44100 Hz wave image of the samples, with Tonvia's header.
Bytes WaveOf(const Bytes& samples) {
    // The zero-pixel image serves as a bare header. PcmOf and the size patch at offset 40 take it
    // to be 44 bytes long.
    Bytes file = WaveImageOf(0);
    file.insert(file.end(), samples.begin(), samples.end());
    // The RIFF size leaves out the 8 bytes of tag and size field. For 30000 samples it is 44 +
    // 30000 - 8 = 30036.
    uint32_t riff = uint32_t(file.size() - 8), data = uint32_t(samples.size());
    memcpy(&file[4], &riff, 4);
    memcpy(&file[40], &data, 4);
    return file;
}

// Distinct samples, none of them 128 or 127, so every frame is recognised.
Bytes Numbered(size_t count, int seed = 0) {
    Bytes samples(count);
    // Values fall in 130..249, never 128 (what silence reads as) or 127 (the stream padding). The
    // i / 97 term breaks the period of 120, so a frame in the wrong place is seen at once. With
    // seed 0, frame 0 is 130 and frame 1 is 137.
    for (size_t i = 0; i < count; ++i) samples[i] = uint8_t(130 + (i * 7 + size_t(seed) * 13 + i / 97) % 120);
    return samples;
}

// The PCM alone, after the 44-byte header.
Bytes PcmOf(const Bytes& wave) { return Bytes(wave.begin() + 44, wave.end()); }

// The left channel of what the mixer made, as the 8-bit samples it came from.
Bytes LeftAsBytes(const Samples& mixed) {
    Bytes bytes;
    // Undoes the mixer's widening of (b - 128) * 256 on the left channel. For example, 2048
    // becomes 8 + 128 = 136, and 0 becomes 128.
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
    // Bytes per frame: 16-bit stereo gives 4, 8-bit stereo gives 2.
    uint16_t blockAlign = uint16_t(bits / 8 * channels);
    CutWave cut;
    Bytes data;
    // frames + 1 frames are generated. The last one is kept only in part by the resize below, and
    // never goes into the expected output.
    for (uint32_t frame = 0; frame <= frames; ++frame) {
        for (uint16_t channel = 0; channel < channels; ++channel) {
            // Values fall in 5..114, never silence. The 3001 offset per channel and the negated
            // right channel make the two sides differ, so a swap would show.
            int value = int((frame * 7 + channel * 3001 + frame / 97) % 110) + 5;  // never silence
            if (channel == 1) value = -value;
            if (bits == 8) {
                data.push_back(uint8_t(128 + value));
                // An 8-bit sample is stored offset by 128, and the mixer is expected to give value
                // * 256.
                if (frame < frames) cut.mixed.push_back(int16_t(value * 256));
            } else {
                // At most 114 * 211 = 24054, which fits in int16.
                int16_t sample = int16_t(value * 211);
                data.push_back(uint8_t(sample & 0xFF));
                data.push_back(uint8_t(uint16_t(sample) >> 8));
                if (frame < frames) cut.mixed.push_back(sample);
            }
            // A mono frame is expected on both sides, so its sample is repeated for the right.
            if (channels == 1 && frame < frames) cut.mixed.push_back(cut.mixed.back());
        }
    }
    // Keeps the whole frames and partialBytes of the next one. For 16-bit stereo with 3 bytes cut,
    // that is 3 of the last frame's 4 bytes.
    data.resize(size_t(frames) * blockAlign + partialBytes);
    const uint32_t rate = 44100;
    // WAVEFORMATEX fields in order: format tag 1 for PCM, channels, sample rate, byte rate, block
    // align, bits, extra size 0.
    WAVEFORMATEX format{1, channels, rate, rate * blockAlign, blockAlign, bits, 0};
    cut.file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    const auto* formatBytes = reinterpret_cast<const uint8_t*>(&format);
    // Only the first 16 bytes of the struct go in, matching the fmt chunk size of 16 written
    // above.
    cut.file.insert(cut.file.end(), formatBytes, formatBytes + 16);
    // The chunk claims one frame more than the file holds.
    uint32_t stated = (frames + 1) * blockAlign;
    cut.file.insert(cut.file.end(), {'d', 'a', 't', 'a'});
    // The chunk size, written little-endian byte by byte.
    for (int i = 0; i < 4; ++i) cut.file.push_back(uint8_t(stated >> (8 * i)));
    cut.file.insert(cut.file.end(), data.begin(), data.end());
    uint32_t riff = uint32_t(cut.file.size() - 8);
    memcpy(&cut.file[4], &riff, 4);
    return cut;
}

// A PCM wave file of encoded frames (8-bit unsigned or 16-bit signed samples).
Bytes PcmWave(uint16_t bits, uint16_t channels, uint32_t rate, const Bytes& data) {
    uint16_t blockAlign = uint16_t(bits / 8 * channels);
    // The same header as CutWaveOf, but the data chunk size is exactly the bytes given.
    WAVEFORMATEX format{1, channels, rate, rate * blockAlign, blockAlign, bits, 0};
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    const auto* formatBytes = reinterpret_cast<const uint8_t*>(&format);
    file.insert(file.end(), formatBytes, formatBytes + 16);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(data.size() >> (8 * i)));
    file.insert(file.end(), data.begin(), data.end());
    uint32_t riff = uint32_t(file.size() - 8);
    memcpy(&file[4], &riff, 4);
    return file;
}

// `frame` (one 16-bit sample per channel) `count` times.
Bytes Repeated16(std::initializer_list<int16_t> frame, size_t count) {
    // Each 16-bit sample goes in as two bytes, low byte first. For example, {12000, -6000} twice
    // gives 8 bytes.
    Bytes data;
    for (size_t i = 0; i < count; ++i)
        for (int16_t sample : frame) data.insert(data.end(), {uint8_t(sample & 0xFF), uint8_t(uint16_t(sample) >> 8)});
    return data;
}

// A 16-bit mono square wave of `frames` frames: `period` frames a cycle, the
// high half first.
Bytes Square16(int16_t amplitude, uint32_t period, size_t frames) {
    Bytes data;
    for (size_t i = 0; i < frames; ++i) {
        // The first period / 2 frames of each cycle are high and the rest low. A period of 100
        // gives runs of 50.
        int16_t sample = i % period < period / 2 ? amplitude : int16_t(-amplitude);
        data.insert(data.end(), {uint8_t(sample & 0xFF), uint8_t(uint16_t(sample) >> 8)});
    }
    return data;
}

// Sign changes of one channel (0 left, 1 right), zeros skipped.
int CountCrossings(const Samples& mixed, size_t channel) {
    int crossings = 0, last = 0;
    for (size_t i = channel; i < mixed.size(); i += 2) {
        // The sign is -1, 0 or 1. A zero neither counts nor resets the last sign, so a zero
        // between two halves does not add a crossing. A square wave of period P gives about 2N / P
        // crossings over N frames.
        int sign = (mixed[i] > 0) - (mixed[i] < 0);
        if (sign != 0 && last != 0 && sign != last) ++crossings;
        if (sign != 0) last = sign;
    }
    return crossings;
}

// What a sound at `volume` and `pan` under `master` should give each side:
// amplitude volume / 255 and master / 255, and a constant-power pan whose
// centre leaves the sound as recorded.
struct SideGains {
    double left, right;
};
SideGains ExpectedGains(int volume, int pan, int master) {
    // Pan -255 gives angle 0 (left only), 0 gives pi / 4, and 255 gives pi / 2. At the centre,
    // sqrt(2) * cos(pi / 4) = 1, so the sound stays as recorded.
    double angle = (pan + 255) / 510.0 * M_PI / 2;
    // Volume and master multiply. Volume 128 at master 255 gives about 0.502.
    double level = volume / 255.0 * (master / 255.0);
    return {level * std::sqrt(2.0) * std::cos(angle), level * std::sqrt(2.0) * std::sin(angle)};
}

// SDL's own file-writing audio driver in place of a sound card, for one
// library run: everything mixed goes to the file.
class DiskAudio {
public:
    explicit DiskAudio(const fs::path& path) : path_(path.string()) {
        // These must be set before StartLibrary opens SDL's audio. The last argument 1 overwrites
        // any earlier value.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        // Device output, so the library opens a real SDL device instead of the manual output.
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
    }
    ~DiskAudio() {
        // Unset, so tests that follow do not write to this file.
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    // The interleaved stereo samples written, once the library has ended.
    Samples Written() const {
        std::ifstream file(path_, std::ios::binary);
        std::vector<char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Reads native-order 16-bit samples. A trailing odd byte is dropped by the division.
        Samples written(raw.size() / 2);
        memcpy(written.data(), raw.data(), written.size() * 2);
        return written;
    }

private:
    std::string path_;
};

enum class BackEnd { Engine, BufferDevice };

class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        // Window settings are reset and windowed mode chosen before each test starts the library.
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        // One processor: the pump and the tests refill stream sounds.
        Testing::SetLogicalProcessorCount(1);
        Testing::UseAudioOutput(Testing::AudioOutput::Manual);
        // Captures the library's debug output so TakeDebugOutput can read the log lines.
        Testing::CaptureDebugOutput();
    }
    void TearDown() override {
        // Called even when the test already ended the library. Every block the sounds allocated
        // must be freed by then.
        EndLibrary();
        EXPECT_EQ(QueryAllocationTotals().blockCount, 0) << "shutdown frees every block of the sounds";
        Testing::StopCapturingDebugOutput();
        Testing::RestoreAllModulesAndClasses();
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        Testing::SetLogicalProcessorCount(0);
    }

    void Start(BackEnd backEnd = BackEnd::Engine) {
        if (backEnd == BackEnd::BufferDevice) {
            // The module and both engine classes are hidden, the same set as the start-up test's
            // buffer device case, so start-up falls back to the buffer device.
            Testing::HideModule("XAudio2_8.dll");
            Testing::HideClass(Platform::kAudioEngineVersion7Class);
            Testing::HideClass(Platform::kAudioEngineVersion6Class);
        }
        ASSERT_EQ(StartLibrary(), 0);
        // Confirms which back end actually started.
        ASSERT_EQ(IsVoiceEngineInUse(), backEnd == BackEnd::Engine);
        // Throws away whatever was mixed during start-up, so later reads begin when the test
        // starts playing.
        Testing::ReadMixedAudio();
    }

    // Plays `frames` output frames in passes, refilling stream sounds after each.
    static Samples Play(uint32_t frames, uint32_t pass = 441) {
        Samples mixed;
        // Passes of 441 frames, 10 ms at 44100 Hz, with a shorter last pass. For example, 1000
        // frames are played as 441 + 441 + 118.
        for (uint32_t done = 0; done < frames; done += pass) {
            EXPECT_TRUE(Testing::AdvanceAudio(std::min(pass, frames - done)));
            // With one logical processor, the test does the refilling of stream rings here,
            // between passes.
            ServiceSounds();
            Samples more = Testing::ReadMixedAudio();
            mixed.insert(mixed.end(), more.begin(), more.end());
        }
        return mixed;
    }

    // A stream sound made as a load past three minutes makes one.
    static int StreamSound(const Bytes& wave, int shared = -1, int loopCount = 0) {
        // A fresh sound handle gets the whole wave as its single image entry, optionally sharing
        // owner `shared`'s ring. PrepareStreamSound does the ring's first fill.
        int handle = AllocateHandle(kSoundHandle, -1);
        EXPECT_EQ(AddSreamSound(handle, wave.data(), uint32_t(wave.size()), loopCount, kStreamSourceImage, shared),
                  0);
        EXPECT_EQ(PrepareStreamSound(handle), 0);
        return handle;
    }

    TemporaryDirectory temporary_{"sound"};
    // Declared after temporary_, so that object is already built when the reference binds to it.
    const fs::path& folder_ = temporary_.Path();
};

// ---- Start-up --------------------------------------------------------------------------------

TEST_F(SoundTest, StartUpFallsBackThroughEveryBackEndAndGoesOnWithoutSound) {
    struct Case {
        const char* name;
        std::vector<const char*> modules;
        std::vector<Platform::ClassId> classes;
        Testing::AudioOutput output;
        // Each line is searched from where the previous one ended.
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
    // Four pixels make one second of PCM.
    Bytes wave = WaveImageOf(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case hides its modules and classes and picks its output before the library starts.
        for (const char* module : c.modules) Testing::HideModule(module);
        for (const Platform::ClassId& id : c.classes) Testing::HideClass(id);
        Testing::UseAudioOutput(c.output);
        // Discards earlier log lines, so only this start-up's lines are searched.
        Testing::TakeDebugOutput();
        ASSERT_EQ(StartLibrary(), 0) << "start-up goes on whatever sound does";
        std::string log = Testing::TakeDebugOutput();
        // Carriage returns are removed, so the expected lines only need "\n".
        std::erase(log, '\r');
        size_t at = 0;
        for (const std::string& line : c.lines) {
            size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << log;
            // A missing line leaves the search position where it was, so the lines after it are
            // still checked.
            if (found != std::string::npos) at = found + line.size();
        }
        // Loading succeeds only when some back end started.
        int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
        EXPECT_EQ(sound != -1, c.sound);
        if (c.sound) {
            EXPECT_EQ(StartSound(sound, 1, 1), 0);
            // One second plus 441 frames, so the sound plays to its end within the window.
            Bytes played = LeftAsBytes(Play(44100 + 441));
            EXPECT_TRUE(Bytes(played.begin(), played.begin() + 44100) == PcmOf(wave));
            EXPECT_EQ(QuerySoundPlaying(sound), 0);
        } else {
            // Without a back end the handle is -1, and both calls on it are refused.
            EXPECT_EQ(QuerySoundPlaying(sound), -1);
            EXPECT_EQ(StartSound(sound, 1, 1), -1);
        }
        EndLibrary();
        // Each case restores what it hid, so the next case starts from the full set.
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
        // A released handle is no longer a sound.
        EXPECT_EQ(QuerySoundPlaying(handle), -1);
    }
    Bytes garbage(5000, 0x5A);
    // 5000 bytes of 0x5A are not a sound file. The load logs its conversion failure line.
    EXPECT_EQ(LoadSoundFromMemory(garbage.data(), uint32_t(garbage.size()), -1), -1);
    EXPECT_NE(Testing::TakeDebugOutput().find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);
}

// A null image is no sound file, whatever size comes with it.
TEST_F(SoundTest, ANullImageIsRefused) {
    Start();
    // A null image is refused whether or not a size comes with it.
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
    // Starts from a valid 16-bit stereo wave and patches its fmt chunk.
    CutWave wave = CutWaveOf(16, 2, 100, 0);
    const uint16_t floatTag = 3, bits = 32, blockAlign = 8;
    const uint32_t rate = 1u << 30;
    // Offsets 20, 24, 32 and 34 hold the format tag, sample rate, block align and bits. The byte
    // rate at 28 is left alone. A rate of 2^30 times block align 8 is 2^33, which wraps to 0 in 32
    // bits.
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
    // Play type 1 plays once and returns at once. The last argument 1 starts from the first
    // sample.
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 1);
    // Memory sounds need no servicing, so one long advance covers the whole sound and 1000 frames
    // past its end.
    ASSERT_TRUE(Testing::AdvanceAudio(30000 + 1000));
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    Samples mixed = Testing::ReadMixedAudio();
    Bytes played = LeftAsBytes(mixed);
    EXPECT_TRUE(Bytes(played.begin(), played.begin() + 30000) == PcmOf(wave));
    // 1000 frames past the end, times two channels, gives 2000 zero samples.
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
    // Restart flag 0 on a playing memory sound keeps its place, so playing goes on at frame 4410.
    EXPECT_EQ(StartSound(sound, 1, 0), 0);  // playing: nothing changes
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(4410, 4410));
    // Restart flag 1 rewinds even while playing.
    EXPECT_EQ(StartSound(sound, 1, 1), 0);  // from the start
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(0, 4410));
    EXPECT_EQ(HaltSound(sound), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    // A halted sound adds nothing, and silence reads back as 128.
    EXPECT_EQ(LeftAsBytes(Play(882)), Bytes(882, 128));
    EXPECT_EQ(HaltSound(sound), 0) << "halting a halted sound";
    EXPECT_EQ(StartSound(sound, 1, 0), 0);  // resumes where it was halted
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(4410, 4410));
    EXPECT_EQ(ReleaseSound(sound), 0);  // stops it first
    EXPECT_EQ(LeftAsBytes(Play(441)), Bytes(441, 128));
    // After release the handle is gone, so both calls are refused.
    EXPECT_EQ(StartSound(sound, 1, 1), -1);
    EXPECT_EQ(HaltSound(sound), -1);
}

TEST_P(BothBackEnds, LoopingPlaysWithoutAGap) {
    Start(GetParam());
    Bytes pcm = Numbered(10000, 3);
    Bytes wave = WaveOf(pcm);
    int memory = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    // The same wave as a stream sound, so both kinds are held to the same seam.
    int stream = StreamSound(wave);
    for (int sound : {memory, stream}) {
        SCOPED_TRACE(sound == memory ? "memory sound" : "stream sound");
        // Play type 3 loops.
        ASSERT_EQ(StartSound(sound, 3, 1), 0);
        Bytes played = LeftAsBytes(Play(3 * 44100));
        // Three seconds is 13 loops of 10000 frames and part of a 14th. Every frame must match pcm
        // at i % 10000, so each seam joins the end to the start with no gap.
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
    // Counts the frames of byte 127 that come right after the last sample.
    size_t silence = 50000;
    while (silence < played.size() && played[silence] == 127) ++silence;
    EXPECT_GT(silence, 50000u) << "the byte 127 follows the end";
    // The padding lasts less than 44100 / 8 = 5512 frames, an eighth of a second.
    EXPECT_LT(silence, 50000u + 44100 / 8) << "stopped soon after the cursor passed the end";
    // From there on both channels are exactly 0: the sound no longer adds to the mix.
    for (size_t i = silence * 2; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0) << "stopped, output " << i;
    EXPECT_EQ(QuerySoundPlaying(sound), 0);

    // Started again, it plays from its first sample.
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    // Once it has played out, a restart begins at the first sample again.
    EXPECT_TRUE(LeftAsBytes(Play(20000)) == Bytes(pcm.begin(), pcm.begin() + 20000));
}

TEST_P(BothBackEnds, StreamSoundsRestartOnlyWhenAsked) {
    Start(GetParam());
    Bytes pcm = Numbered(3 * 44100, 7);
    int sound = StreamSound(WaveOf(pcm));
    auto from = [&](size_t at, size_t count) { return Bytes(pcm.begin() + at, pcm.begin() + at + count); };

    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(44100)) == from(0, 44100));
    // Unlike a memory sound, a playing stream sound refuses restart flag 0, and playing goes on at
    // frame 44100.
    EXPECT_EQ(StartSound(sound, 1, 0), -1) << "playing: refused, and it goes on";
    EXPECT_TRUE(LeftAsBytes(Play(8820)) == from(44100, 8820));
    EXPECT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(8820)) == from(0, 8820));
    EXPECT_EQ(HaltSound(sound), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    // Halted: 100 ms of silence.
    EXPECT_EQ(LeftAsBytes(Play(4410)), Bytes(4410, 128));
    EXPECT_EQ(StartSound(sound, 1, 0), 0);  // resumes
    // Restart flag 0 resumes at 8820, where it was halted.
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
    // StartSound with play type 0 blocks until the sound ends. Nothing else mixes the manual
    // output, so this thread advances it 441 frames at a time until the call returns.
    std::thread output([&] {
        while (!returned) {
            Testing::AdvanceAudio(441);
            usleep(200);
        }
    });
    // By the time the call returns, the sound has already ended.
    EXPECT_EQ(StartSound(sound, 0, 1), 0);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    returned = true;
    output.join();
    Bytes played = LeftAsBytes(Testing::ReadMixedAudio());
    // Mixing began before StartSound, so the leading 128s are skipped to find the sound's start.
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
    // 30011 frames, so three loops take 90033 frames.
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
            // The memory sound plays once. The stream sound loops, so its ring wraps several
            // times.
            int playType = storage == kMemorySound ? 1 : 3;
            ASSERT_EQ(StartSound(sound, playType, 1), 0);
            // 3 * 30011 + 441 = 90474 frames, enough for every compared frame and a little more.
            Samples mixed = Play(3 * kFrames + 441);
            uint32_t compared = storage == kMemorySound ? kFrames : 3 * kFrames;
            for (uint32_t frame = 0; frame < compared; ++frame) {
                // Output frame f must carry source frame f % 30011, so a partial frame at any seam
                // would shift every frame after it.
                size_t source = frame % kFrames;
                ASSERT_EQ(mixed[2 * frame], cut.mixed[2 * source]) << "frame " << frame;
                ASSERT_EQ(mixed[2 * frame + 1], cut.mixed[2 * source + 1]) << "frame " << frame;
            }
            if (storage == kMemorySound) {
                // After the last whole frame, everything is 0: the partial frame is never played.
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
    // 181 s plus 7 frames, past three minutes, so the load itself makes a stream sound.
    const uint32_t frames = 181 * 44100 + 7;
    CutWave cut = CutWaveOf(16, 2, frames, 3);
    int sound = LoadSoundFromMemory(cut.file.data(), uint32_t(cut.file.size()), -1);
    ASSERT_NE(FindSoundRecord(sound), nullptr);
    ASSERT_EQ(FindSoundRecord(sound)->storage, kStreamSound);
    ASSERT_EQ(StartSound(sound, 3, 1), 0);
    const uint32_t before = frames - 20000, after = 30000;
    // Plays up to 20000 frames before the end, in larger passes, without checking.
    Play(before, 4410);
    // 20000 frames before the seam and 30000 after it.
    Samples mixed = Play(20000 + after);
    for (uint32_t i = 0; i < 20000 + after; ++i) {
        // At i = 20000 the source index wraps to 0.
        size_t source = (before + i) % frames;
        ASSERT_EQ(mixed[2 * i], cut.mixed[2 * source]) << "frame " << before + i;
        ASSERT_EQ(mixed[2 * i + 1], cut.mixed[2 * source + 1]) << "frame " << before + i;
    }
    EXPECT_EQ(ReleaseSound(sound), 0);
    EXPECT_EQ(CheckAllAllocations(), 0) << "no block damaged";
}

// Volume, pan and master volume set while a sound plays are heard in the very
// next pass, on memory sounds (mono and stereo) and stream sounds alike.
TEST_P(BothBackEnds, VolumePanAndMasterVolumeScaleWhatPlays) {
    Start(GetParam());
    // Constant samples: whatever the rate and wherever the loop is, every
    // frame mixes the same values.
    struct Sound {
        const char* name;
        Bytes wave;
        // The mono sound uses the same value on both sides. The stream sound runs 181 s at 1000
        // Hz, long enough to become a stream.
        int left, right;  // the samples of each side
    } sounds[] = {
        {"mono", PcmWave(16, 1, 44100, Repeated16({16000}, 44100)), 16000, 16000},
        {"stereo", PcmWave(16, 2, 44100, Repeated16({12000, -6000}, 44100)), 12000, -6000},
        {"stream", PcmWave(16, 1, 1000, Repeated16({16000}, 181 * 1000)), 16000, 16000},
    };
    struct Case {
        int volume, pan, master;
    } cases[] = {
        {255, 0, 255},   {128, 0, 255},   {64, 0, 255},    {1, 0, 255},     {0, 0, 255},
        {255, -255, 255}, {255, 255, 255}, {255, 128, 255}, {200, -64, 255}, {255, 0, 128},
        {128, 200, 100}, {255, 0, 0},     {255, 0, 255},
    };
    for (const Sound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        int handle = LoadSoundFromMemory(sound.wave.data(), uint32_t(sound.wave.size()), -1);
        ASSERT_NE(FindSoundRecord(handle), nullptr);
        ASSERT_EQ(FindSoundRecord(handle)->storage, std::string(sound.name) == "stream" ? kStreamSound : kMemorySound);
        ASSERT_EQ(StartSound(handle, 3, 1), 0);
        // One pass first, so the sound is already playing when the first setting changes.
        Play(441);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", pan " << c.pan << ", master " << c.master);
            ASSERT_EQ(SetSoundVolume(handle, c.volume), 0);
            ASSERT_EQ(SetSoundPan(handle, c.pan), 0);
            ASSERT_EQ(SetMasterVolume(c.master), 0);
            SideGains gains = ExpectedGains(c.volume, c.pan, c.master);
            // For example, mono 16000 at volume 128, centre, master 255 gives about 16000 * 0.502
            // = 8031 on each side.
            double left = sound.left * gains.left, right = sound.right * gains.right;
            // Levels are kept in hundredths of a decibel: 0.06 % each.
            double leftSlack = 1 + std::abs(left) * 0.0012, rightSlack = 1 + std::abs(right) * 0.0012;
            // The pass right after the changes must already be at the new levels.
            Samples mixed = Play(441);
            for (size_t i = 0; i < mixed.size(); i += 2) {
                ASSERT_NEAR(mixed[i], left, leftSlack) << "frame " << i / 2;
                ASSERT_NEAR(mixed[i + 1], right, rightSlack) << "frame " << i / 2;
            }
        }
        EXPECT_EQ(ReleaseSound(handle), 0);
    }
}

// A playing sound's rate changes its pitch: square waves counted by their
// zero crossings over a second of output, past the engine's old limit of
// twice the sound's rate too.
TEST_P(BothBackEnds, FrequencyChangesThePitchOfAPlayingSound) {
    Start(GetParam());
    struct Sound {
        const char* name;
        Bytes wave;
        // 210 frames at 44100 Hz and 40 at 8000 Hz both make a 210 Hz and a 200 Hz tone at the
        // sound's own rate.
        uint32_t period;  // frames a cycle
        // -1 means the sound's own rate. It comes first and last, so the rate is shown to go back.
        std::vector<int> rates;
    } sounds[] = {
        {"memory", PcmWave(16, 1, 44100, Square16(8000, 210, 210 * 200)), 210, {-1, 22050, 88200, 100000, -1}},
        {"stream", PcmWave(16, 1, 8000, Square16(8000, 40, 8000 * 181)), 40, {-1, 4000, 16000, 100, -1}},
    };
    for (const Sound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        int handle = LoadSoundFromMemory(sound.wave.data(), uint32_t(sound.wave.size()), -1);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(StartSound(handle, 3, 1), 0);
        // The sound's own rate, taken from its record for the -1 cases.
        uint32_t ownRate = FindSoundRecord(handle)->pcmFormat.samplesPerSecond;
        for (int rate : sound.rates) {
            SCOPED_TRACE(rate);
            ASSERT_EQ(SetSoundFrequency(handle, rate), 0);
            // Two crossings per cycle. Over one second, the memory sound at 88200 Hz gives 2 *
            // 88200 / 210 = 840, and the stream sound at 100 Hz gives 2 * 100 / 40 = 5.
            double expected = 2.0 * (rate == -1 ? ownRate : uint32_t(rate)) / sound.period;
            EXPECT_NEAR(CountCrossings(Play(44100), 0), expected, 2.0);
        }
        EXPECT_EQ(ReleaseSound(handle), 0);
    }
}

// The position is what has been heard: a stream sound's ring holds 0.75 s
// decoded ahead, but only what was mixed counts. A seek plays on from its
// place at once when playing, or at the next start with restart 0; a loop
// starts the count again, and a sound played to its end is back at 0.
TEST_P(BothBackEnds, PositionCountsWhatWasHeardAndSeekMovesIt) {
    Start(GetParam());
    // 181 s for the stream sound. The memory sound uses the first 2 s of the same samples.
    Bytes pcm = Numbered(181 * 44100, 5);  // past three minutes: a stream sound
    Bytes twoSeconds(pcm.begin(), pcm.begin() + 2 * 44100);
    struct Sound {
        const char* name;
        Bytes wave;
        int length;  // ms
    } sounds[] = {{"memory", WaveOf(twoSeconds), 2000}, {"stream", WaveOf(pcm), 181000}};
    auto from = [&](int milliseconds, size_t count) {
        // Milliseconds to frames. For example, 1500 ms is frame 66150.
        size_t at = size_t(milliseconds) * 44100 / 1000;
        return Bytes(pcm.begin() + long(at), pcm.begin() + long(at + count));
    };
    for (const Sound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        int handle = LoadSoundFromMemory(sound.wave.data(), uint32_t(sound.wave.size()), -1);
        ASSERT_NE(handle, -1);
        EXPECT_EQ(QuerySoundPosition(handle), 0);
        ASSERT_EQ(StartSound(handle, 1, 1), 0);
        Play(4410);
        // 4410 frames are 100 ms.
        EXPECT_EQ(QuerySoundPosition(handle), 100);

        ASSERT_EQ(SeekSound(handle, 1500), 0);  // playing
        EXPECT_EQ(QuerySoundPosition(handle), 1500);
        EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(1500, 4410));
        // 1500 ms plus the 100 ms just played.
        EXPECT_EQ(QuerySoundPosition(handle), 1600);

        SuspendAllSounds();  // the window was deactivated
        // A seek while suspended takes effect when the sounds resume.
        ASSERT_EQ(SeekSound(handle, 1000), 0);
        ResumeAllSounds();
        EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(1000, 4410));

        EXPECT_EQ(HaltSound(handle), 0);
        ASSERT_EQ(SeekSound(handle, 500), 0);  // halted
        EXPECT_EQ(QuerySoundPosition(handle), 500);
        EXPECT_EQ(LeftAsBytes(Play(441)), Bytes(441, 128)) << "still halted";
        ASSERT_EQ(StartSound(handle, 1, 0), 0);
        EXPECT_TRUE(LeftAsBytes(Play(4410)) == from(500, 4410));
        // 500 ms plus the 100 ms just played.
        EXPECT_EQ(QuerySoundPosition(handle), 600);

        // Round the loop: 50 ms before the end, 100 ms played.
        EXPECT_EQ(HaltSound(handle), 0);
        ASSERT_EQ(SeekSound(handle, sound.length - 50), 0);
        ASSERT_EQ(StartSound(handle, 3, 0), 0);
        // 2205 frames are 50 ms and reach exactly the last frame of either sound, so the next 2205
        // must come from frame 0.
        Bytes expected = from(sound.length - 50, 2205);
        Bytes fromStart = from(0, 2205);
        expected.insert(expected.end(), fromStart.begin(), fromStart.end());
        EXPECT_TRUE(LeftAsBytes(Play(4410)) == expected);
        // The position counts from the loop's start again, so 50 ms have been heard.
        EXPECT_EQ(QuerySoundPosition(handle), 50);

        // To the end without looping.
        EXPECT_EQ(HaltSound(handle), 0);
        ASSERT_EQ(SeekSound(handle, sound.length - 50), 0);
        ASSERT_EQ(StartSound(handle, 1, 0), 0);
        Play(44100);
        EXPECT_EQ(QuerySoundPlaying(handle), 0);
        // Played to its end without looping, the sound stops and its position is back at 0.
        EXPECT_EQ(QuerySoundPosition(handle), 0);
        EXPECT_EQ(ReleaseSound(handle), 0);
    }
}

// Levels, pan and pitch as they come out of SDL's audio path: a full-scale
// square wave looping while its settings change, read back from the disk
// driver's file as runs of one sign, grouped where they stay alike.
TEST_P(BothBackEnds, LevelsPanAndPitchReachTheSdlDiskDriver) {
    DiskAudio disk(folder_ / "levels.raw");
    Start(GetParam());
    // A full-scale square wave, 100 frames a cycle for 441 cycles: half cycles of 50 frames.
    Bytes wave = PcmWave(16, 1, 44100, Square16(32767, 100, 100 * 441));
    int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    ASSERT_EQ(StartSound(sound, 3, 1), 0);
    struct Step {
        std::function<int()> change;
        // Volume 128 gives 32767 * 128 / 255 = 16448. Full pan multiplies that by sqrt(2) on one
        // side: 23261. Master 128 as well gives 8256. Half the rate doubles the half cycle to 100.
        int runLength, left, right;  // the output's half cycle in frames, and each side's level
    } steps[] = {
        {[] { return 0; }, 50, 32767, 32767},
        {[&] { return SetSoundVolume(sound, 128); }, 50, 16448, 16448},  // -6 dB
        {[&] { return SetSoundPan(sound, -255); }, 50, 23261, 0},        // +3 dB on the left alone
        {[&] { return SetSoundPan(sound, 255); }, 50, 0, 23261},
        {[&] { return SetSoundPan(sound, 0); }, 50, 16448, 16448},
        {[&] { return SetMasterVolume(128); }, 50, 8256, 8256},
        {[&] { return SetSoundFrequency(sound, 22050); }, 100, 8256, 8256},
        {[&] { return SetSoundFrequency(sound, -1); }, 50, 8256, 8256},
    };
    for (Step& step : steps) {
        ASSERT_EQ(step.change(), 0);
        // 150 ms of real playback per step, so each setting yields many alike runs.
        usleep(150000);
    }
    EXPECT_EQ(HaltSound(sound), 0);
    usleep(50000);
    // The library is ended before the file is read.
    EndLibrary();

    // Runs of one sign on either side, zeros skipped (a halved rate puts one
    // between the halves); then groups of at least four alike runs.
    struct Run {
        int length, left, right;
    };
    std::vector<Run> runs;
    Samples written = disk.Written();
    int sign = 0;
    for (size_t i = 0; i < written.size(); i += 2) {
        // The two sides are summed, so a run is still seen when pan leaves one side silent.
        int value = written[i] + written[i + 1];
        int now = (value > 0) - (value < 0);
        if (now == 0) continue;
        // A sign change starts a new run. Each run records its length and the peak on each side.
        if (now != sign) runs.push_back({0, 0, 0});
        sign = now;
        runs.back().length++;
        runs.back().left = std::max(runs.back().left, std::abs(int(written[i])));
        runs.back().right = std::max(runs.back().right, std::abs(int(written[i + 1])));
    }
    auto alike = [](const Run& a, const Run& b) {
        // Runs count as alike within 2 frames of length and 40 of level.
        return std::abs(a.length - b.length) <= 2 && std::abs(a.left - b.left) <= 40 && std::abs(a.right - b.right) <= 40;
    };
    std::vector<Run> groups;
    for (size_t i = 0; i < runs.size();) {
        size_t end = i;
        while (end < runs.size() && alike(runs[end], runs[i])) ++end;
        // Only four or more alike runs form a group. The second run stands for the group, since
        // the first may have begun before the change took effect.
        if (end - i >= 4) groups.push_back(runs[i + 1]);
        i = end;
    }
    // One group per step, in the steps' order.
    ASSERT_EQ(groups.size(), std::size(steps));
    for (size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        EXPECT_NEAR(groups[i].length, steps[i].runLength, 1);
        EXPECT_NEAR(groups[i].left, steps[i].left, steps[i].left * 0.0012 + 1);
        EXPECT_NEAR(groups[i].right, steps[i].right, steps[i].right * 0.0012 + 1);
    }
}

// Where a sound starts in the disk driver's file against the position the
// library reported: a marker started between two queries of the position
// lands between them, for a memory sound and for a stream sound whose ring
// runs up to a second ahead of what has been heard.
TEST_P(BothBackEnds, PositionMatchesTheDiskDriversFile) {
    Bytes pcm(181 * 44100);
    // A quiet square: 136 and 120 widen to +2048 and -2048, far below the marker's threshold.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = i % 100 < 50 ? 136 : 120;  // a quiet square wave
    // An amplitude of 20000, above the 10000 threshold below, for 100 ms.
    Bytes marker = PcmWave(16, 1, 44100, Square16(20000, 100, 4410));
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "memory");
        // A separate file and a separate library run for each sound.
        DiskAudio disk(folder_ / (stream ? "stream.raw" : "memory.raw"));
        Start(GetParam());
        Bytes wave = WaveOf(stream ? pcm : Bytes(pcm.begin(), pcm.begin() + 2 * 44100));
        int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
        int mark = LoadSoundFromMemory(marker.data(), uint32_t(marker.size()), -1);
        ASSERT_EQ(FindSoundRecord(sound)->storage, stream ? kStreamSound : kMemorySound);
        ASSERT_EQ(StartSound(sound, 1, 1), 0);
        int before = 0;
        while ((before = QuerySoundPosition(sound)) < 300) {
            // Pumping messages refills the stream ring while the test waits for 300 ms of heard
            // sound.
            PumpWindowMessages();  // refills the stream sound
            usleep(1000);
        }
        // The marker starts between the two position queries, so its place in the file must fall
        // between them.
        ASSERT_EQ(StartSound(mark, 1, 1), 0);
        int after = QuerySoundPosition(sound);
        while (QuerySoundPlaying(mark) == 1) usleep(10000);
        usleep(50000);
        EndLibrary();

        Samples written = disk.Written();
        size_t soundStart = 0, markStart = 0;
        while (soundStart < written.size() && written[soundStart] == 0) ++soundStart;
        markStart = soundStart;
        while (markStart < written.size() && std::abs(written[markStart]) < 10000) ++markStart;
        ASSERT_LT(markStart, written.size()) << "the marker reached the file";
        // Sample indices are interleaved, so halving them gives frames. 13230 frames are 300 ms.
        double heard = double(markStart / 2 - soundStart / 2) * 1000 / 44100;
        EXPECT_GE(heard, before - 1.0) << "reported " << before << " ms before the marker started";
        EXPECT_LE(heard, after + 1.0) << "reported " << after << " ms after it started";
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, BothBackEnds, testing::Values(BackEnd::Engine, BackEnd::BufferDevice),
                         [](const testing::TestParamInfo<BackEnd>& info) {
                             // Names the instances VoiceEngine and BufferDevice.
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
    // The first entry has loop count 1 and plays twice. The second has loop count 0, is added as
    // decoded, and plays once.
    ASSERT_EQ(AddSreamSound(sound, a.data(), uint32_t(a.size()), 1, kStreamSourceImage, -1), 0);
    ASSERT_EQ(AddSreamSound(sound, b.data(), uint32_t(b.size()), 0, kStreamSourceDecoded, -1), 0);
    Bytes stereo = WaveImageOf(0);
    // Offset 22 of the header is the channel count. A second channel makes the third entry's
    // format differ from the entries already added.
    stereo[22] = 2;  // another channel count
    Testing::TakeDebugOutput();
    // An entry of another format is refused with the format-mismatch log line.
    EXPECT_EQ(AddSreamSound(sound, stereo.data(), uint32_t(stereo.size()), 0, kStreamSourceImage, -1), -1);
    EXPECT_NE(Testing::TakeDebugOutput().find("フォーマットの違う音声データは同時に使うことは出来ません"),
              std::string::npos);

    ASSERT_EQ(PrepareStreamSound(sound), 0);
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    // 5000 + 5000 + 7000 = 17000 frames, in that order.
    Bytes expected = first;
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    Bytes played = LeftAsBytes(Play(44100));
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(played[i], expected[i]) << "frame " << i;
    // The stream padding of 127 follows right after the last entry.
    EXPECT_EQ(played[expected.size()], 127);
}

TEST_F(SoundTest, SharedRingsPlayOneSoundAtATime) {
    Start();
    Bytes firstPcm = Numbered(44100, 1), secondPcm = Numbered(44100, 2);
    int owner = StreamSound(WaveOf(firstPcm));
    // The sharer passes the owner's handle, so it uses the owner's ring instead of one of its own.
    int sharer = StreamSound(WaveOf(secondPcm), owner);
    ASSERT_EQ(FindSoundRecord(sharer)->stream.sharedBufferOwner, owner);
    EXPECT_FALSE(FindSoundRecord(sharer)->buffers[0].valid) << "no ring of its own";

    ASSERT_EQ(StartSound(owner, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(firstPcm.begin(), firstPcm.begin() + 4410));
    // Only one sound can play on a shared ring, so starting the sharer stops the owner.
    ASSERT_EQ(StartSound(sharer, 1, 1), 0);  // takes the ring over
    EXPECT_EQ(QuerySoundPlaying(owner), 0);
    EXPECT_EQ(QuerySoundPlaying(sharer), 1);
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(secondPcm.begin(), secondPcm.begin() + 4410));

    // The owner's deletion waits for the sharer.
    EXPECT_EQ(ReleaseSound(owner), 0);
    // The owner's record stays while the sharer still uses its ring, and goes once the sharer is
    // released.
    EXPECT_NE(FindSoundRecord(owner), nullptr);
    EXPECT_EQ(ReleaseSound(sharer), 0);
    EXPECT_EQ(FindSoundRecord(sharer), nullptr);
    EXPECT_EQ(FindSoundRecord(owner), nullptr);
    EXPECT_EQ(LeftAsBytes(Play(441)), Bytes(441, 128));
}

// ---- Buffers ------------------------------------------------------------------------------------------------

TEST_F(SoundTest, EngineBuffersLockInTwoRegionsAndKeepTheirStereoCopy) {
    Start();
    // 8-bit mono at 44100 Hz: byte rate 44100, block align 1.
    WAVEFORMATEX format{1, 1, 44100, 44100, 1, 8, 0};
    SOUND_BUFFER buffer{};
    // The engine back end keeps a two-channel copy of the mono buffer.
    ASSERT_EQ(OpenSoundBuffer(&buffer, {kSoundBufferGlobalStatic, 1000, &format}), 0);
    EXPECT_EQ(buffer.voiceChannels, 2);
    void *first, *second;
    uint32_t firstBytes, secondBytes;
    // Locking 300 bytes at 900 of a 1000-byte buffer wraps: 100 bytes at the end and 200 from the
    // start.
    ASSERT_EQ(LockSoundBuffer(&buffer, 900, 300, &first, &firstBytes, &second, &secondBytes), 0);
    EXPECT_EQ(first, buffer.block->data + 900);
    EXPECT_EQ(firstBytes, 100u);
    EXPECT_EQ(second, buffer.block->data);
    EXPECT_EQ(secondBytes, 200u);
    UnlockSoundBuffer(&buffer, first, firstBytes, second, secondBytes);

    // The stereo copy holds 1000 frames of 2 bytes.
    memset(buffer.block->stereo, 0, 2000);
    ASSERT_EQ(LockSoundBuffer(&buffer, 5, 10, &first, &firstBytes, &second, &secondBytes), 0);
    for (int i = 0; i < 10; ++i) static_cast<uint8_t*>(first)[i] = uint8_t(200 + i);
    // Unlocking copies each locked mono byte to both sides of the stereo copy.
    ASSERT_EQ(UnlockSoundBuffer(&buffer, first, firstBytes, second, secondBytes), 0);
    for (int frame = 0; frame < 20; ++frame) {
        // Only frames 5..14 carry the written values, 200..209. The cleared frames on either side
        // stay 0.
        uint8_t expected = frame >= 5 && frame < 15 ? uint8_t(200 + frame - 5) : 0;
        EXPECT_EQ(buffer.block->stereo[2 * frame], expected) << frame;
        EXPECT_EQ(buffer.block->stereo[2 * frame + 1], expected) << frame;
    }
    EXPECT_EQ(SetSoundBufferVolume(&buffer, 8, 0), -1);
    EXPECT_EQ(SetSoundBufferPan(&buffer, 20000), 0);
    // A pan of 20000 is limited to 10000.
    EXPECT_EQ(buffer.pan, 10000);
    EXPECT_EQ(CloseSoundBuffer(&buffer), 0);
    // After the first close, closing again and playing are both refused.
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
    // Loaded but never started, so suspend and resume must leave it idle.
    int idle = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    ASSERT_EQ(StartSound(memory, 1, 1), 0);
    Play(4410);
    SuspendAllSounds();
    EXPECT_EQ(QuerySoundPlaying(memory), 1) << "suspended, it counts as playing";
    EXPECT_EQ(QuerySoundPlaying(idle), 0);
    // While suspended, the output is silence.
    EXPECT_EQ(LeftAsBytes(Play(4410)), Bytes(4410, 128));
    ResumeAllSounds();
    EXPECT_EQ(QuerySoundPlaying(idle), 0);
    // Resumes at frame 4410, where it was suspended.
    EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(pcm.begin() + 4410, pcm.begin() + 8820));
    SuspendAllSounds();
    EXPECT_EQ(HaltSound(memory), 0);
    EXPECT_EQ(QuerySoundPlaying(memory), 0) << "a halt forgets the suspension";
    ResumeAllSounds();
    // The halted sound stays silent after the resume.
    EXPECT_EQ(LeftAsBytes(Play(441)), Bytes(441, 128));
}

// The same through the window: deactivation and activation arrive as the
// window system sends them, while the pump runs.
TEST_F(SoundTest, DeactivatedWindowPausesSoundsUnlessRunWhenInactive) {
    for (bool runWhenInactive : {false, true}) {
        SCOPED_TRACE(runWhenInactive);
        // Set before Start, for the library run that follows.
        SetRunWhenInactive(runWhenInactive);
        Start();
        Bytes pcm = Numbered(44100, 4);
        Bytes wave = WaveOf(pcm);
        int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
        ASSERT_EQ(StartSound(sound, 1, 1), 0);
        Play(4410);
        // The deactivation is queued, and PumpWindowMessages delivers it as the window system
        // would.
        ASSERT_TRUE(Testing::InjectActivation(false));
        PumpWindowMessages();
        Bytes whileInactive = LeftAsBytes(Play(4410));
        // Silence only when sounds do not run while inactive.
        EXPECT_EQ(whileInactive == Bytes(4410, 128), !runWhenInactive);
        ASSERT_TRUE(Testing::InjectActivation(true));
        PumpWindowMessages();
        // A sound that kept playing is at 8820 by now. A paused one is still at 4410.
        size_t resumedAt = runWhenInactive ? 8820 : 4410;
        EXPECT_TRUE(LeftAsBytes(Play(4410)) == Bytes(pcm.begin() + resumedAt, pcm.begin() + resumedAt + 4410));
        // Each round ends its own library run. TearDown ends it again.
        EndLibrary();
    }
    // Puts the setting back to its default for later tests.
    SetRunWhenInactive(0);
}

TEST_F(SoundTest, WithSeveralProcessorsAThreadRefillsStreamSounds) {
    // Set before Start, so the library refills stream sounds on a thread of its own.
    Testing::SetLogicalProcessorCount(2);
    Start();
    Bytes pcm = Numbered(2 * 44100, 9);
    int sound = StreamSound(WaveOf(pcm));
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    Samples mixed;
    // No ServiceSounds here: 150 passes of 441 frames, 1.5 s, with 3 ms pauses give the thread
    // time to refill.
    for (int pass = 0; pass < 150; ++pass) {
        ASSERT_TRUE(Testing::AdvanceAudio(441));
        usleep(3000);
        Samples more = Testing::ReadMixedAudio();
        mixed.insert(mixed.end(), more.begin(), more.end());
    }
    // 150 * 441 = 66150 frames, all of them matching the PCM.
    EXPECT_TRUE(LeftAsBytes(mixed) == Bytes(pcm.begin(), pcm.begin() + 150 * 441));
}

// SDL's own file-writing driver in place of a sound card.
TEST_F(SoundTest, PlaysThroughTheSdlDiskDriver) {
    DiskAudio disk(folder_ / "disk.raw");
    // StartLibrary directly rather than Start, since ReadMixedAudio applies only to the manual
    // output.
    ASSERT_EQ(StartLibrary(), 0);
    Bytes pcm = Numbered(11025, 6);
    Bytes wave = WaveOf(pcm);
    int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    // Waits at most 5 s, in 10 ms steps, for the sound to end.
    for (int waited = 0; waited < 5000 && QuerySoundPlaying(sound) == 1; waited += 10) usleep(10000);
    EXPECT_EQ(QuerySoundPlaying(sound), 0);
    // A short wait and EndLibrary, so the tail of the sound reaches the file before it is read.
    usleep(100000);
    EndLibrary();

    Samples written = disk.Written();
    // Numbered never gives 128, so the first non-zero sample marks where the sound starts.
    size_t first = 0;
    while (first < written.size() && written[first] == 0) ++first;
    ASSERT_LE(first + pcm.size() * 2, written.size()) << "the whole sound reached the file";
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Widened as (b - 128) * 256. For example, 130 becomes 512.
        ASSERT_EQ(written[first + 2 * i], (pcm[i] - 128) * 256) << "frame " << i;
        ASSERT_EQ(written[first + 2 * i + 1], (pcm[i] - 128) * 256) << "frame " << i;
    }
}


// ---- Sound files ----------------------------------------------------------------------------------------------

// The log lines since the last take, each ending in "\n".
std::string TakeLog() {
    // Carriage returns are removed, so lines can be matched on "\n" alone.
    std::string log = Testing::TakeDebugOutput();
    std::erase(log, '\r');
    return log;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    // Creates missing parent folders first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

Bytes ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Files load through the library's files, archives named after their folder
// first, and play as the same image loaded from memory does; a file that is
// missing or no sound is refused with a line naming it.
TEST_F(SoundTest, SoundFilesLoadThroughTheFilesAndArchives) {
    Bytes pcm = Numbered(22050, 2);
    WriteBytes(folder_ / "loose.wav", WaveOf(pcm));
    WriteBytes(folder_ / "packed" / "inner.wav", WaveOf(pcm));
    // The folder is zipped into PACKED.VKA and then removed, so inner.wav exists only inside the
    // archive. The archive name differs from the folder only in case and its .VKA ending.
    ASSERT_EQ(system(("cd '" + folder_.string() + "' && zip -q -r PACKED.VKA packed && rm -r packed").c_str()), 0);
    // A fixture mp3 from the source tree. It must not be empty.
    Bytes mp3 = ReadBytes(fs::path(VELKOR_SOURCE_DIR) / "tests" / "fixtures" / "codec-mono.mp3");
    ASSERT_FALSE(mp3.empty());
    WriteBytes(folder_ / "tone.mp3", mp3);
    Bytes wave = WaveOf(pcm);
    // Only the first 30 bytes: the header is cut off.
    WriteBytes(folder_ / "damaged.wav", Bytes(wave.begin(), wave.begin() + 30));
    Start();

    // A backslash and a slash in the path both reach the file inside the archive.
    for (const char* path : {"loose.wav", "packed\\inner.wav", "packed/inner.wav"}) {
        SCOPED_TRACE(path);
        int sound = LoadSoundFile(path);
        ASSERT_NE(sound, -1);
        ASSERT_EQ(StartSound(sound, 1, 1), 0);
        EXPECT_TRUE(LeftAsBytes(Play(22050)) == pcm);
        EXPECT_EQ(ReleaseSound(sound), 0);
    }
    Samples played[2];
    for (int fromFile : {0, 1}) {
        int sound = fromFile ? LoadSoundFile("tone.mp3") : LoadSoundFromMemory(mp3.data(), uint32_t(mp3.size()), -1);
        ASSERT_NE(sound, -1);
        ASSERT_EQ(StartSound(sound, 1, 1), 0);
        played[fromFile] = Play(22050);
        EXPECT_EQ(ReleaseSound(sound), 0);
    }
    // The same mp3 gives the same samples from a file as from memory.
    EXPECT_TRUE(played[0] == played[1]) << "the file plays as its image from memory does";
    // More than 1000 samples above 1000 in size, so it did not decode to silence.
    EXPECT_GT(std::count_if(played[1].begin(), played[1].end(), [](int16_t s) { return std::abs(s) > 1000; }), 1000);

    struct Refusal {
        const char* path;
        std::vector<std::string> lines;
    } refusals[] = {
        {"missing.wav", {"LoadSoundFile: \"missing.wav\" cannot be opened\n"}},
        {"damaged.wav",
         {"音声ファイルのＰＣＭへの変換に失敗しました\n",
          "LoadSoundFile: \"damaged.wav\" is no sound this library can read\n"}},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.path);
        Testing::TakeDebugOutput();
        EXPECT_EQ(LoadSoundFile(refusal.path), -1);
        std::string log = TakeLog();
        // The expected lines may appear anywhere in the log.
        for (const std::string& line : refusal.lines) EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// Past three minutes a file becomes a stream sound that plays from the image
// the load read, never copied on the way, and freed with the sound.
TEST_F(SoundTest, ALongSoundFileStreamsFromTheImageItRead) {
    Bytes pcm = Numbered(181 * 44100, 3);
    Bytes wave = WaveOf(pcm);
    WriteBytes(folder_ / "long.wav", wave);
    Start();
    // The allocation totals before the load, compared again after release.
    uint64_t before = QueryAllocationTotals().totalSize;
    SetAllocationTraceSize(int64_t(wave.size()));  // logs each block of the file's size
    TakeLog();
    int sound = LoadSoundFile("long.wav");
    ASSERT_NE(FindSoundRecord(sound), nullptr);
    EXPECT_EQ(FindSoundRecord(sound)->storage, kStreamSound);
    auto count = [](const std::string& log, const std::string& what) {
        size_t found = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++found;
        return found;
    };
    std::string log = TakeLog();
    // One block of the file's size is allocated and none freed during the load, so the image read
    // is the one that streams.
    EXPECT_EQ(count(log, "mem alloc"), 1u) << log;
    EXPECT_EQ(count(log, "mem free"), 0u) << log;
    ASSERT_EQ(StartSound(sound, 1, 1), 0);
    EXPECT_TRUE(LeftAsBytes(Play(44100)) == Bytes(pcm.begin(), pcm.begin() + 44100));
    EXPECT_EQ(ReleaseSound(sound), 0);
    // That block is freed with the sound.
    EXPECT_EQ(count(TakeLog(), "mem free"), 1u);
    SetAllocationTraceSize(0);
    EXPECT_EQ(QueryAllocationTotals().totalSize, before);
}

// ---- Refused calls ---------------------------------------------------------------------------------------------

// Every refused call returns -1 and says in one line what it refused.
TEST_F(SoundTest, RefusedCallsLogOneLineNamingTheValue) {
    struct Case {
        std::function<int(int sound)> call;
        std::string line;
    };
    auto check = [](const std::vector<Case>& cases, int sound) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            Testing::TakeDebugOutput();
            EXPECT_EQ(c.call(sound), -1);
            std::string log = TakeLog();
            // The operation name with its colon, for example "SetSoundVolume:".
            std::string operation = c.line.substr(0, c.line.find(':') + 1);
            size_t at = log.find(c.line + "\n");
            EXPECT_NE(at, std::string::npos) << log;
            // The search starts past the found line, so a second line from the same operation
            // would fail the case.
            EXPECT_EQ(log.find(operation, at + 1), std::string::npos) << "one line\n" << log;
        }
    };
    // Before start-up the log writes nothing yet; the calls are refused all the same.
    EXPECT_EQ(SetMasterVolume(100), -1);
    // Both calls are refused before StartLibrary.
    EXPECT_EQ(LoadSoundFile("a.wav"), -1);

    Start();
    Bytes wave = WaveOf(Numbered(44100));  // one second
    // One second long, so SeekSound accepts 0..999 ms.
    int sound = LoadSoundFromMemory(wave.data(), uint32_t(wave.size()), -1);
    check({{[](int s) { return SetSoundVolume(s, 256); }, "SetSoundVolume: volume 256 is out of 0..255"},
           {[](int s) { return SetSoundVolume(s, -1); }, "SetSoundVolume: volume -1 is out of 0..255"},
           {[](int s) { return SetSoundVolume(s + 1, 100); },
            "SetSoundVolume: " + std::to_string(sound + 1) + " is not a sound handle"},
           {[](int s) { return SetSoundPan(s, -256); }, "SetSoundPan: pan -256 is out of -255..255"},
           {[](int s) { return SetSoundPan(s, 256); }, "SetSoundPan: pan 256 is out of -255..255"},
           {[](int s) { return SetSoundFrequency(s, 99); },
            "SetSoundFrequency: frequency 99 Hz is out of 100..100000 (or -1)"},
           {[](int s) { return SetSoundFrequency(s, 100001); },
            "SetSoundFrequency: frequency 100001 Hz is out of 100..100000 (or -1)"},
           {[](int s) { return SetSoundFrequency(s, 0); },
            "SetSoundFrequency: frequency 0 Hz is out of 100..100000 (or -1)"},
           {[](int) { return SetMasterVolume(256); }, "SetMasterVolume: volume 256 is out of 0..255"},
           {[](int) { return QuerySoundPosition(-1); }, "QuerySoundPosition: -1 is not a sound handle"},
           {[](int s) { return SeekSound(s, 1000); }, "SeekSound: 1000 ms is out of the sound's 1000 ms"},
           {[](int s) { return SeekSound(s, -1); }, "SeekSound: -1 ms is out of the sound's 1000 ms"},
           {[](int) { return LoadSoundFile(nullptr); }, "LoadSoundFile: no path"}},
          sound);
    // 999 ms, the last whole millisecond, is accepted.
    EXPECT_EQ(SeekSound(sound, 999), 0);
    EXPECT_EQ(ReleaseSound(sound), 0);
    // After release, the handle number is named as not a sound handle.
    check({{[](int s) { return SetSoundVolume(s, 100); },
            "SetSoundVolume: " + std::to_string(sound) + " is not a sound handle"}},
          sound);
    EndLibrary();

    Testing::UseAudioOutput(Testing::AudioOutput::Unavailable);
    // With no sound output, StartLibrary still returns 0, but sound calls are refused with a line
    // saying no output is open.
    ASSERT_EQ(StartLibrary(), 0);
    check({{[](int) { return SetMasterVolume(100); }, "SetMasterVolume: no sound output is open"},
           {[](int) { return LoadSoundFile("a.wav"); }, "LoadSoundFile: no sound output is open"}},
          -1);
}

}  // namespace
