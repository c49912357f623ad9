// Joypads: XInput-class pads and controller devices found at input start-up,
// their ranges, dead zones and force-feedback effects, and the vibration
// service of the message pump.
#pragma once

#include "Platform/Input/Input.h"

namespace Velkor {

inline constexpr int kMostJoypads = 16;

struct JOYPAD_ENTRY {
    int xinputIndex;  // 0-3, or -1 for a controller device
    Platform::PadState lastXInputState;
    Platform::InputDevice* device;
    Platform::InputEffect* constantForce;
    Platform::InputEffect* sine;
    Platform::Event* event;
    Platform::JoystickState state;
    int vibrationOn;
    int vibrationPower;  // 0-10000
    int vibrationTime;   // milliseconds, -1 without limit
    int vibrationElapsed;
    int vibrationLastTime;
    int firstMotorPlaying, secondMotorPlaying;
    char instanceName[260];
    char productName[260];
    int deadZone;  // of 65536
};

int SetUpJoypads();
int ReleaseJoypads();
int ServiceJoypadEffects();
int ApplyJoypadEffects();
int HaltPadVibration(int padInputNumber);
// Joypad devices again at the cooperative level that fits the window's
// activation.
int ReacquireJoypads(bool windowActive);

int QueryJoypadCount();
const JOYPAD_ENTRY* QueryJoypad(int index);

}  // namespace Velkor
