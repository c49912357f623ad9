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

}  // namespace Velkor
