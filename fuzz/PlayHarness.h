// Loads a block of bytes as a sound and plays it through the manual audio
// output: as a memory sound or as a stream sound (whole or decoded first,
// with repeats), once or looping, halted and resumed on the way, its rate,
// pan and volume changed and sought back while it plays, and every block
// checked afterwards. The first byte chooses how; the rest is the
// sound file. Shared by the play fuzz target and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkSound.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"

namespace FuzzHarness {

// The library on the headless window system and the manual output, started
// once for the whole run; the pump and ServiceSounds refill stream sounds.
inline bool StartPlayingLibrary() {
    static const bool started = [] {
        namespace Testing = Platform::Testing;
        if (!Testing::UseHeadlessWindowSystem()) return false;
        Velkor::SetLogFileEnabled(0);
        Velkor::ChangeWindowMode(1);
        Testing::SetLogicalProcessorCount(1);
        Testing::UseAudioOutput(Testing::AudioOutput::Manual);
        return Velkor::StartLibrary() == 0 && Velkor::IsSoundDeviceStarted();
    }();
    return started;
}

inline void PlayFor(uint32_t frames) {
    for (uint32_t done = 0; done < frames; done += 1500) {
        Platform::Testing::AdvanceAudio(1500);
        Velkor::ServiceSounds();
    }
    Platform::Testing::ReadMixedAudio();
}

inline int LoadAsStream(const uint8_t* data, size_t size, uint8_t how) {
    int sound = Velkor::AllocateHandle(Velkor::kSoundHandle, -1);
    int sourceType = (how & 4) ? Velkor::kStreamSourceDecoded : Velkor::kStreamSourceImage;
    int loopCount = (how >> 3) % 3 == 2 ? -1 : (how >> 3) % 3;
    bool added = Velkor::AddSreamSound(sound, data, uint32_t(size), loopCount, sourceType, -1) == 0;
    if (added && (how & 16)) Velkor::AddSreamSound(sound, data, uint32_t(size), 0, Velkor::kStreamSourceImage, -1);
    if (!added || Velkor::PrepareStreamSound(sound) != 0) {
        Velkor::DeleteHandle(sound);
        return -1;
    }
    return sound;
}

// 0 when the bytes loaded as a sound, -1 when they did not.
inline int RunPlay(const uint8_t* data, size_t size) {
    if (size < 1 || !StartPlayingLibrary()) return -1;
    uint8_t how = data[0];
    ++data;
    --size;
    int sound = (how & 1) ? LoadAsStream(data, size, how)
                          : Velkor::LoadSoundFromMemory(data, uint32_t(size), -1);
    if (sound != -1) {
        int playType = (how & 2) ? 3 : 1;
        Velkor::StartSound(sound, playType, 1);
        PlayFor(30000);
        Velkor::HaltSound(sound);
        Velkor::StartSound(sound, playType, 0);
        PlayFor(60000);
        // Settings and a seek while it plays, back into the middle of what was heard.
        Velkor::SetSoundFrequency(sound, 100 + how * 390);
        Velkor::SetSoundPan(sound, how - 128);
        Velkor::SetSoundVolume(sound, how);
        Velkor::SeekSound(sound, Velkor::QuerySoundPosition(sound) / 2);
        PlayFor(20000);
        Velkor::StartSound(sound, playType, 1);
        PlayFor(20000);
        Velkor::QuerySoundPlaying(sound);
        Velkor::ReleaseSound(sound);
    }
    Velkor::CheckAllAllocations();
    return sound != -1 ? 0 : -1;
}

}  // namespace FuzzHarness
