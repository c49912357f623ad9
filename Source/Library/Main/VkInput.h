// Keyboard state and mouse buttons, and the input devices the joypads share.
#pragma once

#include "Library/Main/Velkor.h"
#include "Platform/Input/Input.h"

namespace Velkor {

int StartInput();
int EndInput();
// Reads the keyboard (at most once a millisecond on the keyboard-state path);
// with pumpFirst the message pump runs first. 1 when the state was read.
int RefreshKeyboardState(int pumpFirst);
// Called when the main window's activation changes.
int ReacquireInputDevices();

// What the joypads take from input.
bool IsInputStarted();
// An input-system object obtained and in use.
bool IsDirectInputInUse();
bool IsDirectInput8();
Platform::InputSystem* QueryDirectInput();
Platform::PadGetStateEntry QueryPadGetState();
Platform::PadSetStateEntry QueryPadSetState();

// Key codes the first pad reads from the keyboard: down, left, right, up (two
// keys each), then its first ten buttons.
struct PAD_KEY_ASSIGNMENT {
    int directions[4][2];
    int buttons[10];
};
const PAD_KEY_ASSIGNMENT& QueryFirstPadKeyAssignment();
// The key state as last read, by keyboard code (bit 7 while down).
const uint8_t* QueryKeyState();

// Forgets that the input-system object was found missing, as a fresh program.
void RestoreDefaultInputSettings();

}  // namespace Velkor
