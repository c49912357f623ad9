// The graphics device, screen settings and display modes.
#pragma once

#include <cstdint>

#include "Velkor.h"

namespace Velkor {

inline constexpr int kBackBuffer = -2;
inline constexpr int kFrontBuffer = -4;

struct SCREEN_MODE {
    int width, height, colourBits;
};
SCREEN_MODE QueryRequestedScreenMode();
void SetRequestedColourBits(int colourBits);
bool HasDisplayMode(int width, int height, int colourBits);
void InstallDefaultRestoreHandler();
int StartGraphics();
int EndGraphics();

// The display-mode list: modes of at least 16 bits; an index outside it
// gives -1 in every field.
struct DISPLAY_MODE {
    int width, height, colourBits, refreshRate;
};
int QueryDisplayModeCount();
DISPLAY_MODE QueryDisplayMode(int index);

// What the main window asks of graphics.
bool HasGraphicsRestoreHandler();
uint32_t QueryBackgroundColour();  // 0x00RRGGBB
// Activation in window mode: rebuild the device when it was lost.
int CheckGraphicsDeviceOnActivation();
// Full screen: the device does not outlive a deactivation.
int RestoreGraphicsDevice();
int ReleaseGraphicsOnDeactivation();
// Shows the last presented frame again (paint, pauses).
void ShowBackBufferAgain();
// The screen set up again after the window mode changed.
int SetUpScreenForWindowMode();

}  // namespace Velkor
