// Graphics start-up and shutdown, device loss and rebuilding, and
// screen-mode changes.
#pragma once

#include "Library/Main/Velkor.h"
// The device and the screen settings graphics sits on; its includers read
// them through this header as well.
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkScreenSettings.h"

namespace Velkor {

int StartGraphics();
int EndGraphics();
int RestoreGraphicsDevice();
int ChangeScreenMode(int width, int height, int colourBits, int refreshRate);

}  // namespace Velkor
