// Keyboard state and mouse buttons.
#pragma once

#include "Velkor.h"

namespace Velkor {

int StartInput();
int EndInput();

}  // namespace Velkor
