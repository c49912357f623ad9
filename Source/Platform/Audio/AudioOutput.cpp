// Where the mixer's frames go: an SDL audio device (the real output), a
// silent output paced by the millisecond clock, or a manual output that
// tests advance and read back. Each runs the mixer on its own thread, the
// engine thread of the voice callbacks.
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <utility>

#include "Platform/Audio/AudioMixer.h"
#include "Platform/Testing.h"

namespace Platform {
namespace AudioMixing {
namespace {

// Shared by every output and the test hooks and guarded by its own mutex. kind is read when an
// output starts or is listed. captured grows on the manual output's thread and is drained by
// ReadMixedAudio. missingDeviceReported limits the no-device message to the first refusal, since
// nothing here resets it.
struct OutputChoice {
    std::mutex mutex;
    Testing::AudioOutput kind = Testing::AudioOutput::Device;
    std::vector<int16_t> captured;  // what the manual output mixed, not yet read
    bool missingDeviceReported = false;
};
OutputChoice choice;

// Copies the kind under the mutex, so a switch made by UseAudioOutput takes effect at the next
// StartOutput or ListOutputs, not on an output already running.
Testing::AudioOutput SelectedKind() {
    std::lock_guard guard(choice.mutex);
    return choice.kind;
}

// ~12 ms per callback; with the device's own second period the buffering
// stays under 30 ms.
constexpr uint16_t kDeviceBufferFrames = 512;

class DeviceOutput : public Output {
public:
    // On success, the subsystem reference taken here is held until the destructor quits it. If the
    // device fails, the reference is quit at once; a failed init has nothing to undo.
    static std::unique_ptr<Output> Open(AudioResult* result) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Refuse(result);
        SDL_AudioSpec wanted{};
        wanted.freq = int(kAudioOutputRate);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = uint8_t(kAudioOutputChannels);
        wanted.samples = kDeviceBufferFrames;
        wanted.callback = &DeviceOutput::Fill;
        SDL_AudioSpec obtained{};
        // No changes allowed: SDL converts to whatever the hardware takes.
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return Refuse(result);
        }
        SDL_PauseAudioDevice(device, 0);
        return std::unique_ptr<Output>(new DeviceOutput(device));
    }

    ~DeviceOutput() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    explicit DeviceOutput(SDL_AudioDeviceID device) : device_(device) {}

    // Frames are bytes over 4, two 16-bit samples each, so a 2048-byte request mixes 512 frames.
    // This holds because Open allows no changes to the format it asks for.
    static void Fill(void*, Uint8* stream, int bytes) {
        RenderFrames(reinterpret_cast<int16_t*>(stream), uint32_t(bytes) / 4);
    }

    // Sets the result on every refusal but prints the error text only the first time.
    static std::unique_ptr<Output> Refuse(AudioResult* result) {
        std::lock_guard guard(choice.mutex);
        if (!choice.missingDeviceReported) {
            fprintf(stderr, "audio: no sound device could be opened (%s)\n", SDL_GetError());
            choice.missingDeviceReported = true;
        }
        *result = kAudioErrorNoDevice;
        return nullptr;
    }

    SDL_AudioDeviceID device_;
};

// Mixes what the clock says has been played since the output opened, and
// throws it away.
class ClockOutput : public Output {
public:
    // The count starts here, on the opening thread, so no tick is missed.
    ClockOutput() : last_(MillisecondCount()), thread_([this] { Run(); }) {}
    ~ClockOutput() override {
        stop_ = true;
        thread_.join();
    }

private:
    // Elapsed time is summed in 64 bits and the frames due are worked out from that total, so no
    // fraction of a frame is lost between turns. At 48000 frames a second, 1000 elapsed
    // milliseconds make 48000 frames due, however those milliseconds were split.
    void Run() {
        int16_t scratch[kAudioPassFrames * 2];
        uint64_t elapsedMilliseconds = 0, rendered = 0;
        while (!stop_) {
            uint32_t now = MillisecondCount();
            // Unsigned subtraction gives the right step even when the millisecond count wraps past
            // zero.
            elapsedMilliseconds += uint32_t(now - last_);
            last_ = now;
            uint64_t due = elapsedMilliseconds * kAudioOutputRate / 1000;
            while (rendered < due && !stop_) {
                uint32_t frames = uint32_t(std::min<uint64_t>(due - rendered, kAudioPassFrames));
                RenderFrames(scratch, frames);
                rendered += frames;
            }
            Sleep(5);
        }
    }

    uint32_t last_;
    std::atomic<bool> stop_{false};
    // Declared last: members start in declaration order, so last_ and stop_ are set before the
    // thread runs Run.
    std::thread thread_;
};

// Mixes only on request. AdvanceByHand hands a frame count to the thread and blocks until the
// thread has mixed it and appended it to choice.captured for ReadMixedAudio.
class ManualOutput : public Output {
public:
    ManualOutput() : thread_([this] { Run(); }) {}
    // stop_ is set under mutex_ so the thread cannot check its wait condition, miss the flag and
    // sleep through the notify.
    ~ManualOutput() override {
        {
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Returns only once pending_ is back to 0. A count of 0 satisfies the wait at once, so nothing
    // is mixed.
    bool AdvanceByHand(uint32_t frames) override {
        std::unique_lock guard(mutex_);
        pending_ = frames;
        changed_.notify_all();
        changed_.wait(guard, [this] { return pending_ == 0; });
        return true;
    }

private:
    // mutex_ stays held while mixing and is released only inside the wait, so AdvanceByHand cannot
    // see pending_ reach 0 before the frames are captured.
    void Run() {
        std::vector<int16_t> mixed;
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [this] { return stop_ || pending_ > 0; });
            if (stop_) return;
            mixed.resize(size_t(pending_) * 2);
            RenderFrames(mixed.data(), pending_);
            {
                std::lock_guard captureGuard(choice.mutex);
                choice.captured.insert(choice.captured.end(), mixed.begin(), mixed.end());
            }
            pending_ = 0;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t pending_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// The description of the default output, which every kind lists first.
const char kDefaultOutputName[] = "Default sound output";

// The default entry has an empty module, and each device entry carries the current driver's name.
// A name that is missing or fails the code page 932 conversion becomes a placeholder numbered from
// 1. If the subsystem will not start, the list is empty, without even the default entry.
std::vector<OutputDescription> ListDevices() {
    std::vector<OutputDescription> list;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return list;
    std::string driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    list.push_back({kDefaultOutputName, ""});
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        std::string description;
        if (!name || !Utf8ToCp932(name, &description)) description = "Sound output " + std::to_string(i + 1);
        list.push_back({description, driver});
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return list;
}

}  // namespace

// Unavailable, like a device that cannot be opened, gives null with kAudioErrorNoDevice.
std::unique_ptr<Output> StartOutput(AudioResult* result) {
    switch (SelectedKind()) {
        case Testing::AudioOutput::Device: return DeviceOutput::Open(result);
        case Testing::AudioOutput::Null: return std::make_unique<ClockOutput>();
        case Testing::AudioOutput::Manual: return std::make_unique<ManualOutput>();
        case Testing::AudioOutput::Unavailable: break;
    }
    *result = kAudioErrorNoDevice;
    return nullptr;
}

std::vector<OutputDescription> ListOutputs() {
    switch (SelectedKind()) {
        case Testing::AudioOutput::Device: return ListDevices();
        case Testing::AudioOutput::Null: return {{kDefaultOutputName, ""}, {"Silent output paced by the clock", "null"}};
        case Testing::AudioOutput::Manual: return {{kDefaultOutputName, ""}, {"Test output advanced by hand", "manual"}};
        case Testing::AudioOutput::Unavailable: break;
    }
    return {};
}

}  // namespace AudioMixing

namespace Testing {

// Also drops any captured audio, so the next ReadMixedAudio returns only what is mixed after the
// switch.
void UseAudioOutput(AudioOutput output) {
    std::lock_guard guard(AudioMixing::choice.mutex);
    AudioMixing::choice.kind = output;
    AudioMixing::choice.captured.clear();
}

// Hands over everything captured since the last read and leaves the store empty.
std::vector<int16_t> ReadMixedAudio() {
    std::lock_guard guard(AudioMixing::choice.mutex);
    return std::exchange(AudioMixing::choice.captured, {});
}

}  // namespace Testing
}  // namespace Platform
