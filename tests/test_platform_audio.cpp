// The audio piece of the platform layer: the voice engine and the buffer
// device mixed by one mixer, read back through the manual output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Audio/Audio.h"
#include "Platform/System/System.h"
#include "Platform/Testing.h"

namespace {

using namespace Platform;

WaveFormat Pcm(uint16_t bits, uint16_t channels, uint32_t rate) {
    // The block size is bytes per frame: 16-bit stereo gives 16 / 8 * 2 = 4 bytes, so the average
    // byte rate at 44100 Hz is 44100 * 4 = 176400.
    uint16_t block = uint16_t(bits / 8 * channels);
    return {kWaveFormatPcm, channels, rate, rate * block, block, bits, 0};
}

// Samples as stored: 8-bit ones unsigned, 16-bit ones signed.
std::vector<uint8_t> Encode(const std::vector<int>& samples, uint16_t bits) {
    std::vector<uint8_t> bytes;
    for (int s : samples) {
        // For 8-bit samples the int is cut to one byte, so callers pass values from 0 to 255,
        // where 128 is silence.
        if (bits == 8) {
            bytes.push_back(uint8_t(s));
        } else {
            // 16-bit samples go low byte first. A negative value is cut to its two's-complement
            // bytes, so -1 becomes FF FF and -32768 becomes 00 80.
            bytes.push_back(uint8_t(s & 0xFF));
            bytes.push_back(uint8_t((s >> 8) & 0xFF));
        }
    }
    return bytes;
}

// What the mixer makes of one stored sample at full level.
int Mixed(int stored, uint16_t bits) { return bits == 8 ? (stored - 128) * 256 : stored; }

std::vector<int16_t> Mix(uint32_t frames) {
    // The advance fails the test when no output can be advanced; with the Unavailable output
    // AdvanceAudio returns false.
    EXPECT_TRUE(Testing::AdvanceAudio(frames));
    // The tests read the result as interleaved left/right pairs, two int16 values for each frame
    // advanced.
    return Testing::ReadMixedAudio();
}

// 16-bit mono ramp: base + slope * frame.
struct Ramp {
    // The base is nonzero, so even the first frame differs from silence. The disk-driver test
    // relies on this to find where the sound starts.
    int base = 1000, slope = 10;
    uint32_t frames = 3000;
    std::vector<int> Samples() const {
        std::vector<int> s(frames);
        for (uint32_t i = 0; i < frames; ++i) s[i] = base + slope * int(i);
        return s;
    }
    // Gives the exact value at a fractional frame, which is what linear interpolation between
    // neighbouring frames yields on a straight line. The resampling checks therefore hold to
    // within 1.
    double At(double position) const { return base + slope * position; }
};

// Collects the voice callbacks for later checks. The engine calls them on its own thread, so every
// record is made under the mutex, and the test takes the same mutex before reading.
struct Recorder : VoiceCallback {
    std::mutex mutex;
    std::vector<std::string> events;
    // The byte count passed to each pass-start call, in call order.
    std::vector<uint32_t> required;
    // Ids of every thread a callback ran on. A set, so repeated calls from one thread count once.
    std::set<uint32_t> threads;
    std::function<void(uint32_t)> feed;  // runs on each pass start

    void Note(const std::string& event) {
        std::lock_guard guard(mutex);
        events.push_back(event);
        threads.insert(CurrentThreadId());
    }
    // Prints a context pointer as its integer value, so Context(7) shows up as "7" in the event
    // list.
    static std::string Tag(void* context) { return std::to_string(reinterpret_cast<uintptr_t>(context)); }

    void OnVoiceProcessingPassStart(uint32_t bytes) override {
        {
            std::lock_guard guard(mutex);
            required.push_back(bytes);
            threads.insert(CurrentThreadId());
        }
        // Runs after the guard's scope ends, so the mutex is not held while feed submits buffers
        // to the voice.
        if (feed) feed(bytes);
    }
    void OnVoiceProcessingPassEnd() override {}
    // Each event string carries the buffer's context tag. The tests compare the full sequence, so
    // both order and count matter.
    void OnStreamEnd() override { Note("stream end"); }
    void OnBufferStart(void* context) override { Note("start " + Tag(context)); }
    void OnBufferEnd(void* context) override { Note("end " + Tag(context)); }
    void OnLoopEnd(void* context) override { Note("loop " + Tag(context)); }
    void OnVoiceError(void* context, AudioResult) override { Note("error " + Tag(context)); }
};

// Real time, whichever clock the platform uses.
void WaitMilliseconds(int milliseconds) { usleep(useconds_t(milliseconds) * 1000); }

// Turns a small integer into a pointer that is only used as a label and never dereferenced.
void* Context(uintptr_t n) { return reinterpret_cast<void*>(n); }

AudioBuffer Whole(const std::vector<uint8_t>& bytes, void* context = nullptr, uint32_t flags = 0) {
    AudioBuffer buffer;
    buffer.flags = flags;
    buffer.audioBytes = uint32_t(bytes.size());
    // Whole stores only a pointer into the vector. The vector must stay alive and unchanged for as
    // long as the buffer may be read.
    buffer.audioData = bytes.data();
    buffer.context = context;
    return buffer;
}

// ---- The engine -------------------------------------------------------------------------------

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        // With the manual output, audio moves only when a test calls AdvanceAudio, which makes
        // every mix deterministic.
        Testing::UseAudioOutput(Testing::AudioOutput::Manual);
        Module* module = LoadModule("XAudio2_8.dll");
        ASSERT_NE(module, nullptr);
        // The engine is reached by module name and entry point, the same path a caller of the
        // loaded module would take.
        auto create = reinterpret_cast<AudioEngineCreateEntry>(FindEntryPoint(module, "XAudio2Create"));
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(&engine_, 0, 0xFFFFFFFF), kAudioOk);
        // Without a mastering voice, source voices have nothing to mix into, so every test needs
        // one.
        ASSERT_EQ(engine_->CreateMasteringVoice(&master_, 0, kAudioOutputRate, 0, 0), kAudioOk);
    }
    void TearDown() override {
        if (engine_) engine_->Release();
        // Restores the default output so later tests that do not set one are unaffected.
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
    }

    SourceVoice* Voice(const WaveFormat& format, VoiceCallback* callback = nullptr) {
        SourceVoice* voice = nullptr;
        // Failure is recorded but not fatal, so the caller may receive a null voice.
        EXPECT_EQ(engine_->CreateSourceVoice(&voice, &format, 0, 2.0f, callback), kAudioOk);
        return voice;
    }

    AudioEngine* engine_ = nullptr;
    MasteringVoice* master_ = nullptr;
};

TEST_F(EngineTest, MixesPcmExactlyAtUnityRateAndLevel) {
    struct Case {
        uint16_t bits, channels;
        std::vector<int> samples;
    } cases[] = {
        {16, 2, {1000, -1000, 32767, -32768, 5, -7, 0, 12345}},
        {16, 1, {-32768, 32767, 1, -1, 300}},
        {8, 2, {0, 255, 128, 129, 10, 200}},
        {8, 1, {0, 255, 127, 128, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channel(s)");
        std::vector<uint8_t> bytes = Encode(c.samples, c.bits);
        SourceVoice* voice = Voice(Pcm(c.bits, c.channels, 44100));
        AudioBuffer buffer = Whole(bytes);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kAudioOk);
        ASSERT_EQ(voice->Start(), kAudioOk);
        // Frames are samples divided by channels: 8 samples in stereo make 4 frames, and 5 in mono
        // make 5.
        size_t frames = c.samples.size() / c.channels;
        // Three extra frames check that the output turns silent once the only buffer is used up.
        std::vector<int16_t> out = Mix(uint32_t(frames + 3));
        for (size_t f = 0; f < frames; ++f) {
            int left = Mixed(c.samples[f * c.channels], c.bits);
            // The right channel uses the last channel of the frame, so mono input must appear
            // equally on both sides.
            int right = Mixed(c.samples[f * c.channels + c.channels - 1], c.bits);
            EXPECT_EQ(out[2 * f], left) << "frame " << f;
            EXPECT_EQ(out[2 * f + 1], right) << "frame " << f;
        }
        // Everything after the source frames must be exactly zero, with no tail or repeated
        // sample.
        for (size_t i = frames * 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0);
        // Destroying each voice keeps one case's sound out of the next case's mix.
        voice->DestroyVoice();
    }
}

// A library-like feeder: on each pass it submits what the engine asks for,
// in chunks of at most 735 frames, and stops the voice once the data is gone.
struct Feeder {
    SourceVoice* voice = nullptr;
    const std::vector<uint8_t>* data = nullptr;
    uint32_t blockAlign = 2;
    uint32_t submitted = 0;

    void operator()(uint32_t required) {
        // Counts whole frames in the data. `given` is the number of bytes submitted during this
        // pass, compared against the bytes the engine asked for.
        uint32_t frames = uint32_t(data->size() / blockAlign), given = 0;
        while (given < required) {
            // The voice is stopped only when the engine asks for more and nothing is left. A pass
            // that asks for 0 bytes never reaches this point.
            if (submitted == frames) {
                voice->Stop();
                return;
            }
            uint32_t chunk = std::min(735u, frames - submitted);
            // A chunk never exceeds the request. With 423 frames (846 bytes) required, 735 frames
            // would be 1470 bytes, so the chunk drops to 846 / 2 = 423 frames.
            if (chunk * blockAlign > required) chunk = required / blockAlign;
            AudioBuffer buffer;
            buffer.audioBytes = chunk * blockAlign;
            buffer.audioData = data->data() + submitted * blockAlign;
            ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kAudioOk);
            // `submitted` persists across passes, so each pass continues where the previous one
            // stopped.
            submitted += chunk;
            given += chunk * blockAlign;
        }
    }
};

TEST_F(EngineTest, ResamplesARampExactlyWhateverTheBuffering) {
    struct Rate {
        uint32_t rate;
        float ratio;
    } rates[] = {{44100, 2.0f}, {44100, 1.5f}, {22050, 1.0f}, {32000, 1.37f}, {11025, 2.0f}};
    enum Buffering { OneBuffer, UnevenPieces, FedOnDemand };
    const Ramp ramp;
    std::vector<uint8_t> bytes = Encode(ramp.Samples(), 16);
    // The pieces add up to exactly 3000 frames (1+2+50+97+3+700+1000+147+1000), so the outer loop
    // runs once and the last piece ends at the ramp's final frame.
    const uint32_t pieces[] = {1, 2, 50, 97, 3, 700, 1000, 147, 1000};
    for (const Rate& r : rates) {
        for (Buffering buffering : {OneBuffer, UnevenPieces, FedOnDemand}) {
            SCOPED_TRACE(testing::Message() << r.rate << " Hz at " << r.ratio << ", buffering " << buffering);
            Recorder recorder;
            SourceVoice* voice = Voice(Pcm(16, 1, r.rate), &recorder);
            ASSERT_EQ(voice->SetFrequencyRatio(r.ratio), kAudioOk);
            Feeder feeder{voice, &bytes};
            // std::ref keeps one Feeder shared between the test and the callback. A copied Feeder
            // would not carry its `submitted` count back to the test.
            if (buffering == FedOnDemand) recorder.feed = std::ref(feeder);
            if (buffering == OneBuffer) {
                AudioBuffer buffer = Whole(bytes);
                ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kAudioOk);
            }
            for (uint32_t offset = 0; buffering == UnevenPieces && offset < ramp.frames;) {
                for (uint32_t piece : pieces) {
                    AudioBuffer buffer;
                    buffer.audioBytes = piece * 2;
                    buffer.audioData = bytes.data() + offset * 2;
                    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kAudioOk);
                    offset += piece;
                }
            }
            voice->Start();
            // Source frames consumed per output frame. For 22050 Hz at ratio 1.0 the step is 0.5,
            // and for 32000 Hz at 1.37 it is about 0.994.
            double step = double(r.ratio) * r.rate / 44100.0;
            // Output frames the ramp should last: ceil(3000 / 0.5) = 6000 for the half-rate case.
            auto expectedFrames = size_t(std::ceil(ramp.frames / step));
            // 500 frames beyond the end confirm that nothing is played once the data runs out.
            std::vector<int16_t> out = Mix(uint32_t(expectedFrames + 500));
            for (size_t k = 0; k < out.size() / 2; ++k) {
                double position = double(k) * step;
                if (k >= expectedFrames) {
                    ASSERT_EQ(out[2 * k], 0) << "output frame " << k << " after the end";
                } else if (position <= ramp.frames - 1) {
                    ASSERT_NEAR(out[2 * k], ramp.At(position), 1.0) << "output frame " << k;
                    ASSERT_EQ(out[2 * k + 1], out[2 * k]);
                } else {
                    ASSERT_NE(out[2 * k], 0) << "output frame " << k << " before the end";
                }
            }
            if (buffering == FedOnDemand) {
                VoiceState state;
                voice->GetState(&state);
                EXPECT_EQ(state.buffersQueued, 0u);
                size_t passes = recorder.required.size();
                // One more pass after the end: if the feeder's Stop took effect, the voice is no
                // longer processed and no further pass-start call is recorded.
                Mix(kAudioPassFrames);
                EXPECT_EQ(recorder.required.size(), passes) << "the feeder stopped the voice at the end";
            }
            voice->DestroyVoice();
        }
    }
}

TEST_F(EngineTest, AppliesVolumesMatrixAndMasterLevelThenClips) {
    struct Case {
        const char* name;
        float voiceVolume;
        std::vector<float> channelVolumes, matrix;
        float masterVolume;
        int left, right;
    } cases[] = {
        {"defaults", 1, {}, {}, 1, 8000, -4000},
        {"voice volume", 0.5f, {}, {}, 1, 4000, -2000},
        {"channel volumes", 1, {0.5f, 0.25f}, {}, 1, 4000, -1000},
        {"swapped sides", 1, {}, {0, 1, 1, 0}, 1, -4000, 8000},
        {"both to both", 1, {}, {0.5f, 0.5f, 0.5f, 0.5f}, 1, 2000, 2000},
        {"master volume", 1, {}, {}, 0.25f, 2000, -1000},
        {"clipped", 1, {}, {}, 8.0f, 32767, -32000},
    };
    // Three stereo frames of left 8000 and right -4000 give every case easy arithmetic, for
    // example 8000 * 0.5 = 4000.
    std::vector<uint8_t> bytes = Encode({8000, -4000, 8000, -4000, 8000, -4000}, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceVoice* voice = Voice(Pcm(16, 2, 44100));
        ASSERT_EQ(voice->SetVolume(c.voiceVolume), kAudioOk);
        if (!c.channelVolumes.empty()) {
            ASSERT_EQ(voice->SetChannelVolumes(2, c.channelVolumes.data()), kAudioOk);
        }
        if (!c.matrix.empty()) {
            ASSERT_EQ(voice->SetOutputMatrix(2, 2, c.matrix.data()), kAudioOk);
        }
        // The master volume is set in every case, so a value from an earlier case cannot carry
        // over.
        ASSERT_EQ(master_->SetVolume(c.masterVolume), kAudioOk);
        AudioBuffer buffer = Whole(bytes);
        voice->SubmitSourceBuffer(&buffer);
        voice->Start();
        // In the clipped case 8000 * 8 = 64000 saturates to 32767, while -4000 * 8 = -32000 still
        // fits.
        std::vector<int16_t> out = Mix(3);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(out[2 * f], c.left);
            EXPECT_EQ(out[2 * f + 1], c.right);
        }
        voice->DestroyVoice();
    }
    SourceVoice* voice = Voice(Pcm(16, 2, 44100));
    const float volumes[] = {1, 1, 1};
    // A stereo voice accepts exactly two channel volumes. A matrix must also match the voice's 2
    // source channels, so 1 source channel is rejected.
    EXPECT_EQ(voice->SetChannelVolumes(3, volumes), kAudioErrorInvalidCall);
    EXPECT_EQ(voice->SetOutputMatrix(1, 2, volumes), kAudioErrorInvalidCall);
}

TEST_F(EngineTest, CallsBackOnTheEngineThreadOncePerBuffer) {
    Recorder recorder;
    SourceVoice* voice = Voice(Pcm(16, 2, 44100), &recorder);
    // 300 frames of 4 bytes each. The three buffers hold 900 frames in total.
    std::vector<uint8_t> block(300 * 4, 0x11);
    for (uintptr_t n = 1; n <= 3; ++n) {
        // Only the last buffer carries the end-of-stream flag, so a single "stream end" should
        // follow its end call.
        AudioBuffer buffer = Whole(block, Context(n), n == 3 ? kAudioEndOfStream : 0);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kAudioOk);
    }
    voice->Start();
    Mix(kAudioPassFrames);
    VoiceState state;
    voice->GetState(&state);
    // After one pass of 441 frames, buffer 1 (300 frames) has ended and buffer 2 plays, so buffers
    // 2 and 3 still count as queued.
    EXPECT_EQ(state.buffersQueued, 2u);
    EXPECT_EQ(state.samplesPlayed, kAudioPassFrames);
    EXPECT_EQ(state.currentBufferContext, Context(2));
    // Two further passes consume the remaining 459 frames and then run into empty queue space.
    Mix(2 * kAudioPassFrames);
    std::lock_guard guard(recorder.mutex);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3",
                                                         "stream end"}));
    // 900 frames queued: the third pass lacks 441 - 18 frames of 4 bytes.
    EXPECT_EQ(recorder.required, (std::vector<uint32_t>{0, 0, (441 - 18) * 4}));
    // Every callback ran on one thread, and the test thread is not that thread.
    ASSERT_EQ(recorder.threads.size(), 1u);
    EXPECT_NE(*recorder.threads.begin(), CurrentThreadId());
}

TEST_F(EngineTest, StopHoldsThePlaceAndFlushDropsWhatIsQueued) {
    const Ramp ramp;
    std::vector<uint8_t> bytes = Encode(ramp.Samples(), 16);
    Recorder recorder;
    SourceVoice* voice = Voice(Pcm(16, 1, 44100), &recorder);
    AudioBuffer first = Whole(bytes, Context(1));
    AudioBuffer second = Whole(bytes, Context(2));
    voice->SubmitSourceBuffer(&first);
    voice->SubmitSourceBuffer(&second);
    voice->Start();
    // The mix covers 100 frames, so the held place is frame 100, whose expected value is
    // ramp.At(100) = 2000.
    Mix(100);
    voice->Stop();
    std::vector<int16_t> silent = Mix(100);
    // A stopped voice adds nothing: 100 frames give 200 zero samples.
    EXPECT_EQ(silent, std::vector<int16_t>(200, 0));
    voice->Start();
    std::vector<int16_t> resumed = Mix(1);
    // The resumed output starts exactly where Stop left off, not at the start of the buffer.
    EXPECT_EQ(resumed[0], ramp.At(100));

    // Started: the buffer that plays stays, the other goes with its end call.
    voice->FlushSourceBuffers();
    VoiceState state;
    voice->GetState(&state);
    EXPECT_EQ(state.buffersQueued, 1u);
    // Once the voice is stopped, a flush also removes the buffer that was playing, which produces
    // the final "end 1".
    voice->Stop();
    voice->FlushSourceBuffers();
    voice->GetState(&state);
    EXPECT_EQ(state.buffersQueued, 0u);
    Mix(10);
    std::lock_guard guard(recorder.mutex);
    // Buffer 2 never started, so it gets an end call without a start call.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start 1", "end 2", "end 1"}));
}

TEST_F(EngineTest, PlaysRegionsAndLoops) {
    std::vector<uint8_t> bytes = Encode({10, 20, 30, 40, 50, 60}, 16);
    Recorder recorder;
    SourceVoice* voice = Voice(Pcm(16, 1, 44100), &recorder);
    AudioBuffer buffer = Whole(bytes, Context(7));
    // Frames are counted from 0, so frames 1 to 4 of the six play.
    buffer.playBegin = 1;
    buffer.playLength = 4;  // 20 30 40 50
    buffer.loopBegin = 2;
    buffer.loopLength = 2;  // 30 40
    // Two extra passes through the loop region: 20, then 30 40 three times, then 50, for 8 frames,
    // followed by silence in the last two of the 10.
    buffer.loopCount = 2;
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kAudioOk);
    voice->Start();
    std::vector<int16_t> out = Mix(10);
    std::vector<int> left;
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    // Only the left channel is checked. The mono source appears on both sides, as the first engine
    // test shows.
    EXPECT_EQ(left, (std::vector<int>{20, 30, 40, 30, 40, 30, 40, 50, 0, 0}));
    std::lock_guard guard(recorder.mutex);
    // One loop event for each return to the loop start, and one end event after the last frame.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start 7", "loop 7", "loop 7", "end 7"}));

    AudioBuffer bad = Whole(bytes);
    // A play start equal to the frame count (6) lies past the data and is rejected.
    bad.playBegin = 6;
    EXPECT_EQ(voice->SubmitSourceBuffer(&bad), kAudioErrorInvalidArgument);
    bad = Whole(bytes);
    // Five bytes is not a whole number of 2-byte frames.
    bad.audioBytes = 5;  // not whole frames
    EXPECT_EQ(voice->SubmitSourceBuffer(&bad), kAudioErrorInvalidArgument);
}

TEST(AudioEngineClasses, NeedInitializingAndReportTheirDevice) {
    Testing::UseAudioOutput(Testing::AudioOutput::Manual);
    for (const ClassId& id : {kAudioEngineVersion7Class, kAudioEngineVersion6Class}) {
        // Engines created by class id, unlike those from the create entry point, start
        // uninitialized.
        auto* engine = static_cast<AudioEngine*>(CreateClassInstance(id));
        ASSERT_NE(engine, nullptr);
        MasteringVoice* master = nullptr;
        // Creating a mastering voice before Initialize is an invalid call, and so is a second
        // Initialize.
        EXPECT_EQ(engine->CreateMasteringVoice(&master, 0, 44100, 0, 0), kAudioErrorInvalidCall);
        ASSERT_EQ(engine->Initialize(0, 0xFFFFFFFF), kAudioOk);
        EXPECT_EQ(engine->Initialize(0, 0xFFFFFFFF), kAudioErrorInvalidCall);
        uint32_t count = 0;
        ASSERT_EQ(engine->GetDeviceCount(&count), kAudioOk);
        // The manual output reports one device, the default one, as 16-bit stereo at 44100 Hz.
        EXPECT_EQ(count, 1u);
        AudioDeviceDetails details;
        ASSERT_EQ(engine->GetDeviceDetails(0, &details), kAudioOk);
        EXPECT_STREQ(details.displayName, "Default sound output");
        EXPECT_EQ(details.outputFormat.channels, 2);
        EXPECT_EQ(details.outputFormat.samplesPerSecond, 44100u);
        EXPECT_EQ(details.outputFormat.bitsPerSample, 16);
        ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 44100, 0, 0), kAudioOk);
        uint32_t mask = 0;
        master->GetChannelMask(&mask);
        // The channel mask names exactly front left and front right, matching the stereo mixer.
        EXPECT_EQ(mask, kSpeakerFrontLeft | kSpeakerFrontRight);
        auto initialize = reinterpret_cast<SpatialAudioInitializeEntry>(
            FindEntryPoint(LoadModule("X3DAudio1_7.dll"), "X3DAudioInitialize"));
        ASSERT_NE(initialize, nullptr);
        SpatialAudioHandle handle{};
        ASSERT_EQ(initialize(mask, 343.5f, &handle), kAudioOk);
        // The spatial handle derives its channel count from the mask: two bits set give 2.
        EXPECT_EQ(handle.channelCount, 2u);
        engine->Release();
    }
    Testing::UseAudioOutput(Testing::AudioOutput::Device);
}

// ---- The buffer device ----------------------------------------------------------------------

class DeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // Manual output, as in the engine tests, so the cursors move only with AdvanceAudio.
        Testing::UseAudioOutput(Testing::AudioOutput::Manual);
        device_ = static_cast<SoundDevice*>(CreateClassInstance(kSoundDeviceClass));
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->Initialize(0), kAudioOk);
        ASSERT_EQ(device_->SetCooperativeLevel(nullptr, kSoundCooperationPriority), kAudioOk);
    }
    void TearDown() override {
        // Buffers are released before the device that created them.
        for (SoundBuffer* buffer : buffers_) buffer->Release();
        if (device_) device_->Release();
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
    }

    // Static, plus frequency, pan and volume controls. Buffers created without these flags reject
    // the matching setters.
    static constexpr uint32_t kControls =
        kSoundBufferStatic | kSoundBufferControlFrequency | kSoundBufferControlPan | kSoundBufferControlVolume;

    SoundBuffer* Buffer(const WaveFormat& format, const std::vector<uint8_t>& bytes, uint32_t flags = kControls) {
        SoundBufferDescription description{flags, uint32_t(bytes.size()), &format};
        SoundBuffer* buffer = nullptr;
        EXPECT_EQ(device_->CreateSoundBuffer(&description, &buffer), kAudioOk);
        if (!buffer) return nullptr;
        buffers_.push_back(buffer);
        // Data is written after creation through Lock and Unlock, which is the only way the device
        // receives sample bytes.
        Write(buffer, 0, bytes);
        return buffer;
    }

    static void Write(SoundBuffer* buffer, uint32_t offset, const std::vector<uint8_t>& bytes) {
        void *first, *second;
        uint32_t firstBytes, secondBytes;
        // A lock that crosses the end of the buffer returns two regions. The second one starts at
        // offset 0.
        ASSERT_EQ(buffer->Lock(offset, uint32_t(bytes.size()), &first, &firstBytes, &second, &secondBytes, 0),
                  kAudioOk);
        std::copy_n(bytes.data(), firstBytes, static_cast<uint8_t*>(first));
        // The second region continues the source bytes right after those copied into the first.
        if (second) std::copy_n(bytes.data() + firstBytes, secondBytes, static_cast<uint8_t*>(second));
        ASSERT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), kAudioOk);
    }

    static uint32_t PlayCursor(SoundBuffer* buffer) {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), kAudioOk);
        return play;
    }

    SoundDevice* device_ = nullptr;
    std::vector<SoundBuffer*> buffers_;
};

TEST_F(DeviceTest, LoopingPlayWrapsAndTheCursorFollowsTheFramesMixed) {
    Ramp ramp;
    ramp.frames = 1000;
    SoundBuffer* buffer = Buffer(Pcm(16, 1, 44100), Encode(ramp.Samples(), 16));
    // Looping play wraps to offset 0 at the end of the buffer instead of stopping.
    ASSERT_EQ(buffer->Play(kSoundPlayLooping), kAudioOk);
    std::vector<int16_t> out = Mix(300);
    uint32_t play = 0, write = 0;
    buffer->GetCurrentPosition(&play, &write);
    // The play cursor is in bytes: 300 mono 16-bit frames are 600 bytes.
    EXPECT_EQ(play, 300u * 2);
    // The write cursor runs one mixing pass ahead of the play cursor.
    EXPECT_EQ(write, (300u + kAudioPassFrames) * 2);
    std::vector<int16_t> more = Mix(800);
    out.insert(out.end(), more.begin(), more.end());
    // 300 + 800 = 1100 frames mixed, which wraps to frame 1100 % 1000 = 100, or 200 bytes.
    EXPECT_EQ(PlayCursor(buffer), 100u * 2);
    // Every output frame matches the ramp at its frame number modulo 1000, so the wrap neither
    // drops nor repeats a frame.
    for (uint32_t k = 0; k < 1100; ++k) ASSERT_EQ(out[2 * k], ramp.At(k % 1000)) << "output frame " << k;
    uint32_t status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, kSoundStatusPlaying | kSoundStatusLooping);
}

TEST_F(DeviceTest, LocksInTwoRegionsAtTheWrap) {
    SoundBuffer* buffer = Buffer(Pcm(8, 1, 44100), std::vector<uint8_t>(1000, 0x80));
    // Expected result and regions for each lock on a 1000-byte buffer. Offset 900 with 300 bytes
    // gives 100 bytes at the end plus 200 from the start. With the whole-buffer flag the byte
    // count is ignored, so offset 500 gives 500 + 500 bytes.
    struct Case {
        uint32_t offset, bytes, flags;
        AudioResult result;
        uint32_t firstOffset, firstBytes, secondBytes;
    } cases[] = {
        {900, 300, 0, kAudioOk, 900, 100, 200},
        {0, 1000, 0, kAudioOk, 0, 1000, 0},
        {5, 10, 0, kAudioOk, 5, 10, 0},
        {500, 0, kSoundLockEntireBuffer, kAudioOk, 500, 500, 500},
        {999, 1001, 0, kAudioErrorInvalidArgument, 0, 0, 0},
        {1000, 1, 0, kAudioErrorInvalidArgument, 0, 0, 0},
    };
    uint8_t* start = nullptr;
    {
        void *first, *second;
        uint32_t firstBytes, secondBytes;
        // Locking one byte at offset 0 yields the buffer's base address, which every later region
        // is compared against.
        ASSERT_EQ(buffer->Lock(0, 1, &first, &firstBytes, &second, &secondBytes, 0), kAudioOk);
        start = static_cast<uint8_t*>(first);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes);
        void *first = nullptr, *second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        ASSERT_EQ(buffer->Lock(c.offset, c.bytes, &first, &firstBytes, &second, &secondBytes, c.flags), c.result);
        if (c.result != kAudioOk) continue;
        EXPECT_EQ(first, start + c.firstOffset);
        EXPECT_EQ(firstBytes, c.firstBytes);
        // When no second region is needed, its pointer comes back null.
        EXPECT_EQ(second, c.secondBytes ? start : nullptr);
        EXPECT_EQ(secondBytes, c.secondBytes);
        EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), kAudioOk);
    }
    int outside = 0;
    // Unlocking a pointer that did not come from Lock is rejected.
    EXPECT_EQ(buffer->Unlock(&outside, 4, nullptr, 0), kAudioErrorInvalidArgument);
}

TEST_F(DeviceTest, OneShotPlayStopsByItselfAtTheEnd) {
    Ramp ramp;
    ramp.frames = 500;
    SoundBuffer* buffer = Buffer(Pcm(16, 1, 44100), Encode(ramp.Samples(), 16));
    // A play flag of 0 means one-shot.
    ASSERT_EQ(buffer->Play(0), kAudioOk);
    std::vector<int16_t> out = Mix(441);
    uint32_t status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, kSoundStatusPlaying);
    // After 441 frames of 500 the buffer still plays, and its cursor stands at 882 bytes.
    EXPECT_EQ(PlayCursor(buffer), 441u * 2);
    std::vector<int16_t> rest = Mix(441);
    out.insert(out.end(), rest.begin(), rest.end());
    buffer->GetStatus(&status);
    // By 882 frames the data has run out: status drops to 0 and the remaining 382 output frames
    // are silent.
    EXPECT_EQ(status, 0u);
    // Reaching the end of a one-shot play resets the cursor, unlike Stop.
    EXPECT_EQ(PlayCursor(buffer), 0u) << "the next play starts over";
    for (uint32_t k = 0; k < 882; ++k) ASSERT_EQ(out[2 * k], k < 500 ? ramp.At(k) : 0.0) << "output frame " << k;

    // Stop keeps the place; a new play goes on from it.
    buffer->SetCurrentPosition(0);
    buffer->Play(0);
    Mix(100);
    buffer->Stop();
    Mix(100);
    // 100 mono 16-bit frames were mixed before Stop. The 100 frames after it did not move the
    // cursor, which stays at 200 bytes.
    EXPECT_EQ(PlayCursor(buffer), 200u);
    buffer->Play(0);
    EXPECT_EQ(Mix(1)[0], ramp.At(100));
}

TEST_F(DeviceTest, FrequencyResamples) {
    const Ramp ramp;
    SoundBuffer* buffer = Buffer(Pcm(16, 1, 44100), Encode(ramp.Samples(), 16));
    // 0 selects the format's own rate, so its step is 1, as the fallback in the step computation
    // below shows.
    for (uint32_t frequency : {22050u, 88200u, 30000u, 0u}) {
        SCOPED_TRACE(frequency);
        ASSERT_EQ(buffer->SetFrequency(frequency), kAudioOk);
        // Each frequency replays from the start, so every check begins at ramp frame 0.
        buffer->SetCurrentPosition(0);
        buffer->Play(0);
        std::vector<int16_t> out = Mix(1000);
        // The step is the source frames per output frame: 22050 Hz gives 0.5, and 88200 Hz gives
        // 2.
        double step = (frequency ? frequency : 44100) / 44100.0;
        // Only frames within the ramp are checked. At 88200 Hz the data lasts 1500 output frames,
        // more than the 1000 mixed.
        for (uint32_t k = 0; k < 1000 && k * step <= ramp.frames - 1; ++k)
            ASSERT_NEAR(out[2 * k], ramp.At(k * step), 1.0) << "output frame " << k;
        buffer->Stop();
    }
    uint32_t frequency = 0;
    buffer->GetFrequency(&frequency);
    // After SetFrequency(0) the reported frequency is the format's 44100, not 0.
    EXPECT_EQ(frequency, 44100u);
    // Frequencies just outside 100 to 200000 are rejected.
    EXPECT_EQ(buffer->SetFrequency(99), kAudioErrorInvalidArgument);
    EXPECT_EQ(buffer->SetFrequency(200001), kAudioErrorInvalidArgument);
}

TEST_F(DeviceTest, VolumeAndPanAttenuate) {
    // Volume and pan are in hundredths of a decibel. -600 gives 10^(-6/20) ≈ 0.501187, and pan
    // 2000 cuts the left side by 20 dB to 0.1. At the extremes -10000 and 10000 the output is
    // treated as silent.
    struct Case {
        int32_t volume, pan;
        double left, right;
    } cases[] = {
        {0, 0, 1, 1},      {-600, 0, 0.501187, 0.501187}, {0, 2000, 0.1, 1},
        {0, -2000, 1, 0.1}, {-10000, 0, 0, 0},             {0, 10000, 0, 1},
    };
    // A constant 16000 makes each output sample 16000 times the expected gain.
    std::vector<int> frames(200, 16000);
    SoundBuffer* buffer = Buffer(Pcm(16, 1, 44100), Encode(frames, 16));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", pan " << c.pan);
        ASSERT_EQ(buffer->SetVolume(c.volume), kAudioOk);
        ASSERT_EQ(buffer->SetPan(c.pan), kAudioOk);
        buffer->SetCurrentPosition(0);
        buffer->Play(0);
        std::vector<int16_t> out = Mix(2);
        EXPECT_NEAR(out[0], 16000 * c.left, 1.0);
        EXPECT_NEAR(out[1], 16000 * c.right, 1.0);
        buffer->Stop();
    }
    // Volume is at most 0, and pan lies within ±10000.
    EXPECT_EQ(buffer->SetVolume(1), kAudioErrorInvalidArgument);
    EXPECT_EQ(buffer->SetPan(10001), kAudioErrorInvalidArgument);
    SoundBuffer* plain = Buffer(Pcm(16, 1, 44100), Encode(frames, 16), kSoundBufferStatic);
    // A buffer created without control flags refuses all three setters as unsupported.
    EXPECT_EQ(plain->SetVolume(0), kAudioErrorUnsupported);
    EXPECT_EQ(plain->SetPan(0), kAudioErrorUnsupported);
    EXPECT_EQ(plain->SetFrequency(0), kAudioErrorUnsupported);
}

// Output gains multiply what volume and pan leave, side by side, and may lift
// a side above full level; a duplicate starts with its original's.
TEST_F(DeviceTest, OutputGainsScaleEachSideAfterVolumeAndPan) {
    // Each expected value is the sample times the volume and pan gain times the output gain.
    // Volume -600 with gain 2 gives 8000 * 0.501187 * 2 ≈ 8019. With pan -2000 the right side
    // gives -4000 * 0.501187 * 0.1 * 2 ≈ -400.95.
    struct Case {
        uint16_t channels;
        int32_t volume, pan;
        float leftGain, rightGain;
        double left, right;  // of the samples 8000 (left) and -4000 (right; mono: 8000)
    } cases[] = {
        {1, 0, 0, 1.0f, 1.0f, 8000, 8000},          {1, 0, 0, 1.5f, 0.0f, 12000, 0},
        {1, -600, 0, 1.0f, 2.0f, 4009.5, 8019},     {1, 0, 2000, 1.0f, 1.5f, 800, 12000},
        {2, 0, 0, 0.25f, 1.25f, 2000, -5000},       {2, -600, -2000, 2.0f, 2.0f, 8019, -400.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, volume " << c.volume << ", pan " << c.pan
                                        << ", gains " << c.leftGain << " " << c.rightGain);
        std::vector<int> frames;
        for (int i = 0; i < 100; ++i) {
            frames.push_back(8000);
            if (c.channels == 2) frames.push_back(-4000);
        }
        SoundBuffer* buffer = Buffer(Pcm(16, c.channels, 44100), Encode(frames, 16));
        ASSERT_EQ(buffer->SetVolume(c.volume), kAudioOk);
        ASSERT_EQ(buffer->SetPan(c.pan), kAudioOk);
        ASSERT_EQ(buffer->SetOutputGains(c.leftGain, c.rightGain), kAudioOk);
        SoundBuffer* duplicate = nullptr;
        // The duplicate is made after the gains are set, so it must reproduce them without its own
        // setter calls.
        ASSERT_EQ(device_->DuplicateSoundBuffer(buffer, &duplicate), kAudioOk);
        buffers_.push_back(duplicate);
        // Each buffer plays alone and is stopped before the next, so the two never add up in one
        // mix.
        for (SoundBuffer* played : {buffer, duplicate}) {
            played->Play(0);
            std::vector<int16_t> out = Mix(2);
            EXPECT_NEAR(out[0], c.left, 1.0);
            EXPECT_NEAR(out[1], c.right, 1.0);
            played->Stop();
        }
    }
    SoundBuffer* buffer = buffers_.front();
    // Negative and NaN gains are rejected.
    EXPECT_EQ(buffer->SetOutputGains(-1.0f, 1.0f), kAudioErrorInvalidArgument);
    EXPECT_EQ(buffer->SetOutputGains(1.0f, std::nanf("")), kAudioErrorInvalidArgument);
    SoundBuffer* plain = Buffer(Pcm(16, 1, 44100), Encode({0, 0}, 16), kSoundBufferStatic);
    EXPECT_EQ(plain->SetOutputGains(1.0f, 1.0f), kAudioErrorUnsupported);
}

TEST_F(DeviceTest, DuplicateSharesDataButNotTheCursor) {
    SoundBuffer* original = Buffer(Pcm(8, 2, 44100), std::vector<uint8_t>(400, 0x80));
    SoundBuffer* duplicate = nullptr;
    ASSERT_EQ(device_->DuplicateSoundBuffer(original, &duplicate), kAudioOk);
    buffers_.push_back(duplicate);
    // This write happens after duplication but still reaches the duplicate, which shows the sample
    // bytes are shared.
    Write(original, 0, {0x90, 0x70});
    original->Play(0);
    Mix(50);
    // 50 stereo 8-bit frames are 100 bytes on the original, while the duplicate's cursor stays at
    // 0.
    EXPECT_EQ(PlayCursor(original), 100u);
    EXPECT_EQ(PlayCursor(duplicate), 0u);
    original->Stop();
    duplicate->Play(0);
    std::vector<int16_t> out = Mix(1);
    // 0x90 and 0x70 sit 16 above and 16 below the 8-bit centre, so they mix to ±16 * 256.
    EXPECT_EQ(out[0], 16 * 256);
    EXPECT_EQ(out[1], -16 * 256);
}

TEST_F(DeviceTest, PrimaryBufferKeepsTheFormatAndCapsDescribeTheMixer) {
    // A primary buffer takes no size and no format at creation.
    SoundBufferDescription description{kSoundBufferPrimary, 0, nullptr};
    SoundBuffer* primary = nullptr;
    ASSERT_EQ(device_->CreateSoundBuffer(&description, &primary), kAudioOk);
    buffers_.push_back(primary);
    SoundDeviceCaps caps;
    ASSERT_EQ(device_->GetCaps(&caps), kAudioOk);
    // The caps describe the 16-bit stereo mixer and a secondary rate limit of at least 44100.
    EXPECT_TRUE(caps.flags & kSoundCapsPrimaryStereo);
    EXPECT_TRUE(caps.flags & kSoundCapsPrimary16Bit);
    EXPECT_GE(caps.maxSecondarySampleRate, 44100u);
    WaveFormat format = Pcm(16, 2, 44100);
    ASSERT_EQ(primary->SetFormat(&format), kAudioOk);
    WaveFormat kept{};
    primary->GetFormat(&kept);
    // The format read back is byte for byte the one that was set.
    EXPECT_EQ(memcmp(&kept, &format, sizeof format), 0);
    void *region, *other;
    uint32_t bytes, otherBytes;
    // The primary buffer holds no sample data, so Lock is an invalid call.
    EXPECT_EQ(primary->Lock(0, 4, &region, &bytes, &other, &otherBytes, 0), kAudioErrorInvalidCall);
}

struct Listed {
    std::vector<std::string> descriptions, modules;
};

// Records each device the enumerator reports, through the Listed object passed as context. It
// always returns true.
bool ListOne(uint32_t, const char* description, const char* module, void* context) {
    static_cast<Listed*>(context)->descriptions.push_back(description);
    static_cast<Listed*>(context)->modules.push_back(module);
    return true;
}

TEST(AudioDeviceEnumeration, ListsTheDefaultOutputFirst) {
    // The entry point is found before the output is switched, so the list reflects the output that
    // is current at call time.
    auto enumerate = reinterpret_cast<SoundDeviceEnumerateEntry>(
        FindEntryPoint(LoadModule("DSOUND.DLL"), "DirectSoundEnumerateA"));
    ASSERT_NE(enumerate, nullptr);
    Testing::UseAudioOutput(Testing::AudioOutput::Manual);
    Listed listed;
    ASSERT_EQ(enumerate(&ListOne, &listed), kAudioOk);
    // The default output comes first with an empty module name, followed by the manual output.
    EXPECT_EQ(listed.descriptions, (std::vector<std::string>{"Default sound output", "Test output advanced by hand"}));
    EXPECT_EQ(listed.modules, (std::vector<std::string>{"", "manual"}));
    // With no output available, enumeration still succeeds and reports nothing.
    Testing::UseAudioOutput(Testing::AudioOutput::Unavailable);
    Listed none;
    ASSERT_EQ(enumerate(&ListOne, &none), kAudioOk);
    EXPECT_TRUE(none.descriptions.empty());
    Testing::UseAudioOutput(Testing::AudioOutput::Device);
}

// ---- Outputs and names -----------------------------------------------------------------------

TEST(AudioOutputs, WithoutADeviceNothingOpens) {
    Testing::UseAudioOutput(Testing::AudioOutput::Unavailable);
    AudioEngine* engine = nullptr;
    // Creating the engine succeeds without a device. The failure only shows when a mastering voice
    // is requested.
    ASSERT_EQ(CreateAudioEngine(&engine, 0, 0), kAudioOk);
    MasteringVoice* master = nullptr;
    // A failed mastering voice leaves the out pointer null.
    EXPECT_EQ(engine->CreateMasteringVoice(&master, 0, 44100, 0, 0), kAudioErrorNoDevice);
    EXPECT_EQ(master, nullptr);
    engine->Release();
    auto* device = static_cast<SoundDevice*>(CreateSoundDevice());
    EXPECT_EQ(device->Initialize(0), kAudioErrorNoDevice);
    device->Release();
    // With no output there is nothing to advance, so AdvanceAudio reports false.
    EXPECT_FALSE(Testing::AdvanceAudio(100));
    Testing::UseAudioOutput(Testing::AudioOutput::Device);
}

TEST(AudioOutputs, NullOutputPlaysAtTheClocksPace) {
    // The manual clock stays at its starting value until AdvanceClock moves it.
    Testing::UseManualClock(5000);
    Testing::UseAudioOutput(Testing::AudioOutput::Null);
    auto* device = static_cast<SoundDevice*>(CreateSoundDevice());
    ASSERT_EQ(device->Initialize(0), kAudioOk);
    WaveFormat format = Pcm(16, 2, 44100);
    SoundBufferDescription description{kSoundBufferStatic, 44100 * 4, &format};
    SoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&description, &buffer), kAudioOk);
    buffer->Play(kSoundPlayLooping);
    // 100 clock units give 4410 frames at 44100 Hz, so the null output reads the clock in
    // milliseconds. That is 4410 * 4 = 17640 bytes of 16-bit stereo.
    Testing::AdvanceClock(100);
    uint32_t play = 0;
    // The null output moves on its own thread, so the test polls for up to 200 * 5 ms of real time
    // until the cursor arrives.
    for (int tries = 0; tries < 200 && play != 4410 * 4; ++tries) {
        WaitMilliseconds(5);
        buffer->GetCurrentPosition(&play, nullptr);
    }
    EXPECT_EQ(play, 4410u * 4);
    // 30 ms of real time pass while the manual clock stands still, and the cursor must not move.
    WaitMilliseconds(30);
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 4410u * 4) << "no frames without the clock moving";
    buffer->Release();
    device->Release();
    Testing::UseAudioOutput(Testing::AudioOutput::Device);
    Testing::UseRealClock();
}

TEST(AudioNames, ResolveToThisPieceUnlessHidden) {
    // The engine module is listed twice: the spatial entry point must also be reachable through
    // it.
    struct Entry {
        const char* module;
        const char* entryPoint;
    } entries[] = {{"XAudio2_8.dll", "XAudio2Create"},
                   {"XAudio2_8.dll", "X3DAudioInitialize"},
                   {"X3DAudio1_7.dll", "X3DAudioInitialize"},
                   {"DSOUND.DLL", "DirectSoundEnumerateA"}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.module);
        EXPECT_NE(FindEntryPoint(LoadModule(e.module), e.entryPoint), nullptr);
        // A hidden module fails to load until the next restore.
        Testing::HideModule(e.module);
        EXPECT_EQ(LoadModule(e.module), nullptr);
        // Each restore undoes the hiding, so every entry starts from the default state.
        Testing::RestoreAllModulesAndClasses();
    }
    for (const ClassId& id : {kAudioEngineVersion7Class, kAudioEngineVersion6Class, kSoundDeviceClass}) {
        void* object = CreateClassInstance(id);
        ASSERT_NE(object, nullptr);
        // Each object is released through the interface it was created as.
        if (id == kSoundDeviceClass)
            static_cast<SoundDevice*>(object)->Release();
        else
            static_cast<AudioEngine*>(object)->Release();
        Testing::HideClass(id);
        // A hidden class id makes instance creation return null.
        EXPECT_EQ(CreateClassInstance(id), nullptr);
        Testing::RestoreAllModulesAndClasses();
    }
}

// SDL's own file-writing driver stands in for a sound card.
TEST(AudioOutputs, PlaysThroughTheSdlDiskDriver) {
    std::string path = testing::TempDir() + "velkor_audio_disk.raw";
    // The environment variables are set before the Device output is chosen, so that output picks
    // the disk driver and the chosen file.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    Testing::UseAudioOutput(Testing::AudioOutput::Device);

    const Ramp ramp;
    std::vector<int> samples;
    // Stereo frames of the ramp on the left and its negation on the right, so a swapped or dropped
    // channel would show.
    for (int s : ramp.Samples()) {
        samples.push_back(s);
        samples.push_back(-s);
    }
    std::vector<uint8_t> bytes = Encode(samples, 16);
    // OnStreamEnd is overridden with an atomic flag, because the engine thread sets it while the
    // test thread polls it.
    struct EndWatcher final : Recorder {
        std::atomic<bool> ended{false};
        void OnStreamEnd() override { ended = true; }
    } watcher;
    AudioEngine* engine = nullptr;
    ASSERT_EQ(CreateAudioEngine(&engine, 0, 0), kAudioOk);
    MasteringVoice* master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 44100, 0, 0), kAudioOk);
    SourceVoice* voice = nullptr;
    WaveFormat format = Pcm(16, 2, 44100);
    ASSERT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 2.0f, &watcher), kAudioOk);
    AudioBuffer buffer = Whole(bytes, nullptr, kAudioEndOfStream);
    voice->SubmitSourceBuffer(&buffer);
    voice->Start();
    // Real time passes here, up to 5000 ms in 10 ms steps, since a real driver sets the pace.
    for (int waited = 0; waited < 5000 && !watcher.ended; waited += 10)
        WaitMilliseconds(10);
    EXPECT_TRUE(watcher.ended);
    // The engine is released before the file is read.
    engine->Release();

    std::ifstream file(path, std::ios::binary);
    // The whole file is read as raw bytes.
    std::vector<char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The bytes are read as native-order int16 values. An odd trailing byte is ignored.
    std::vector<int16_t> written(raw.size() / 2);
    memcpy(written.data(), raw.data(), written.size() * 2);
    // Silence may precede the sound in the file. Because the ramp's first sample is 1000, skipping
    // leading zeros stops exactly at the sound.
    size_t first = 0;
    while (first < written.size() && written[first] == 0) ++first;
    // Enough samples must follow the first nonzero one to hold the whole sound.
    ASSERT_LE(first + samples.size(), written.size()) << "the whole sound reached the file";
    // Every sample matches exactly, since the file receives the mix unscaled at unity level.
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(written[first + i], samples[i]) << "sample " << i;
    // The file and the environment variables are removed, so other tests see the default driver.
    remove(path.c_str());
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
