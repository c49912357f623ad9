// Sound effects and looping music, with volume and pan.
//
// The music loops from the start; Space plays a beep over it, M stops and
// starts the music, Up and Down set its volume, Left and Right move it
// between the speakers. The dot shows where the music sits and how loud it
// is. Escape quits.
#include <Velkor/Velkor.h>

#include <algorithm>

using namespace Velkor;

namespace {
constexpr int kVolumeStep = 5, kPanStep = 15;
}  // namespace

int main() {
    SetLogFileEnabled(0);
    SetWindowCaption("Sound");
    ChangeWindowMode(1);
    SetFrameRate(60);
    if (StartLibrary() == -1) return 1;
    SelectDrawTarget(DrawTarget::BackBuffer);

    // A sound is loaded once and played as often as needed. Without a sound
    // output the loads give -1, and the program runs on silently.
    int beep = LoadSoundFile("assets/beep.wav");
    int music = LoadSoundFile("assets/music.wav");
    int dot = LoadGraphicFile("assets/glow.png", 0);
    // Loop plays the music again from its start each time it ends, until
    // it is halted.
    StartSound(music, PlayType::Loop, 1);

    int volume = 255, pan = 0;  // 255 is as recorded; pan -255 left ... 255 right
    while (PumpWindowMessages() == 0 && !IsKeyPressed(Key::Escape)) {
        // Background returns at once; restart 1 plays the beep from its start
        // even if the last one is still sounding.
        if (IsKeyPressed(Key::Space)) StartSound(beep, PlayType::Background, 1);
        if (IsKeyPressed(Key::M)) {
            // Restart 0 continues the music from where it was halted.
            if (QuerySoundPlaying(music) == 1)
                HaltSound(music);
            else
                StartSound(music, PlayType::Loop, 0);
        }
        int newVolume = std::clamp(volume + (IsKeyDown(Key::Up) - IsKeyDown(Key::Down)) * kVolumeStep, 0, 255);
        int newPan = std::clamp(pan + (IsKeyDown(Key::Right) - IsKeyDown(Key::Left)) * kPanStep, -255, 255);
        // Each setting is heard from the next moment the sound is mixed.
        if (newVolume != volume) SetSoundVolume(music, volume = newVolume);
        if (newPan != pan) SetSoundPan(music, pan = newPan);

        ClearDrawTarget(nullptr);
        DrawGraphicRotated(320 + pan * 240 / 255, 260, 0.2 + 0.8 * volume / 255, 0.0, dot, 1, 0);
        DrawTextLine(8, 8, "Space: beep  M: music on/off  Up/Down: volume  Left/Right: pan", Colour::White, 0);
        DrawTextFormatted(8, 440, Colour::White, "music %s  volume %d  pan %d",
                          music == -1                      ? "(no sound output)"
                          : QuerySoundPlaying(music) == 1 ? "playing"
                                                          : "halted",
                          volume, pan);
        PresentFrame();
    }
    // EndLibrary stops and frees every sound too.
    EndLibrary();
    return 0;
}
