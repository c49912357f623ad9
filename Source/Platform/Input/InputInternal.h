// The attached pads as the input piece's devices and pad interface see
// them: the real ones from SDL and the fakes of the tests.
#pragma once

#include <string>
#include <vector>

#include "Platform/Input/Input.h"

struct _SDL_Joystick;

namespace Platform {

struct PadSource {
    Guid instance{};
    std::string name, productName;  // CP932, as the controller device reports them
    bool xinputClass = false;
    int userIndex = -1;  // pad slot, -1 when not served through the pad interface
    int fakeIndex = -1;  // index among the fakes, or -1 for a real pad
    int sdlIndex = -1;   // SDL device index of a real pad
};

// Every attached pad in device order, real ones first.
std::vector<PadSource> AttachedPads();
bool FindPad(const Guid& instance, PadSource* pad);

// Fake pads' behaviour and book-keeping.
struct FakePadBehaviour {
    bool forceFeedback = true;
    bool failsCreation = false;
    bool refusesDataFormat = false;
    bool refusesEventNotification = false;
};
FakePadBehaviour FakeBehaviour(int fakeIndex);
void NoteFakeDeviceOpen(int change);
void NoteFakeEffectPlaying(int change);
bool KeyboardDeviceFails();

// Real pads: SDL runs the joystick, controller and haptic subsystems only
// when the window system is SDL.
bool UsesSdlInput();
_SDL_Joystick* OpenSdlJoystick(int sdlIndex);

}  // namespace Platform
