// Graphics start-up and shutdown, device loss and rebuilding, and
// screen-mode changes.
#pragma once

#include <cstdint>

#include "Velkor.h"
#include "VkGraphicsDevice.h"
#include "VkScreenSettings.h"

namespace Velkor {

int StartGraphics();
int EndGraphics();
int RestoreGraphicsDevice();
int ChangeScreenMode(int width, int height, int colourBits, int refreshRate);
// What the main window asks of graphics.
// Activation in window mode: rebuild the device when it was lost.
int CheckGraphicsDeviceOnActivation();
// Full screen: the device does not outlive a deactivation.
int ReleaseGraphicsOnDeactivation();
// The screen set up again after the window mode changed.
int SetUpScreenForWindowMode();

}  // namespace Velkor
