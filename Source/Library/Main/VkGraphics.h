// The graphics device, screen settings and display modes.
#pragma once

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

}  // namespace Velkor
