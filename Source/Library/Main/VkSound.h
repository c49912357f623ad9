// The sound device and sound handles.
#pragma once

#include "Velkor.h"

namespace Velkor {

int StartSoundDevice();
int EndSoundDevice();

}  // namespace Velkor
