// The main window: settings kept across start-up, the window class and
// window, the window procedure, the message pump, the drop list, the
// character buffer and the mouse position.
#pragma once

#include "Library/Main/Velkor.h"
#include "Library/Main/VkLibraryState.h"

namespace Platform {
struct Window;
}

namespace Velkor {

// ---- Hooks of the subsystems above ------------------------------------------------------
//
// What activation changes, paints and the pump ask of the subsystems above
// the window. Each subsystem sets its hooks when it starts; they stay until
// start-up clears the window state again. The window calls them at its own
// fixed steps, whatever the order they were set in, and skips a hook that
// is not set.
enum class WindowHook {
    ScreenActivated,      // activation: the graphics device checked or rebuilt
    ScreenDeactivated,    // full-screen deactivation: the device let go
    ShowLastFrame,        // a repaint from the last presented frame
    RestoreScreen,        // a display change the screen can follow
    ScreenForWindowMode,  // the window mode changed while the library runs
    SuspendSounds,
    ResumeSounds,
    ReacquireInput,       // activation changes, after sounds
    ActivationApplied,    // every activation change, after the repaint
    // Every pump, in this order; the first two also on each paused pass.
    ServiceSounds,
    ServeRequests,        // not while quitting, except on paused passes
    RefreshInput,
    ServiceEffects,
    Count
};
using WindowHookFunction = int (*)();
void SetWindowHook(WindowHook hook, WindowHookFunction function);

bool IsWindowMode();
// Whether the main window exists (what the on-screen log needs).
bool HasMainWindow();
bool IsQuitFlagSet();
void SetQuitFlag();
bool IsRunWhenInactive();
bool IsMainWindowActive();
bool IsMainWindowMinimized();
bool IsClosePending();  // a close was asked for or posted by the library
Platform::Window* QueryMainWindow();

// Steps of the window side of start-up and shutdown.
void ResetWindowState();
void ResolveWindowClassName();
DESKTOP_MODE QueryDesktopSize();
void DisableScreenSaver();
void EnableScreenSaver();
bool ExistsWindowOfClass();
int CreateMainWindow();
void BringMainWindowToFront();
void CloseMainWindow();
void DestroyRemainingWindow();

// Graphics re-lays the window out after a screen-mode change and tells it
// again whether it takes dropped files.
void LayOutMainWindow();
void ApplyFileDropSetting();

// What tests and other modules read of the window state.
struct WHEEL_TOTALS {
    int vertical, horizontal;
};
WHEEL_TOTALS QueryWheelTotals();
// The presses (key repeats left out) and releases of each virtual key that
// the window handled since the last take, for the key edges of input.
struct KEY_TRANSITIONS {
    uint8_t presses[256], releases[256];  // at most 255 each
};
KEY_TRANSITIONS TakeKeyTransitions();
// Characters waiting in the character buffer, oldest first.
int CountBufferedCharacters();
const char* QueryWindowClassName();
const char* QueryWindowCaption();
// Puts the settings kept across start-up back to a fresh program's.
void RestoreDefaultWindowSettings();

}  // namespace Velkor
