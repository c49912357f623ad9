// The sound device and sound handles.
#pragma once

#include "Velkor.h"

namespace Velkor {

int StartSoundDevice();
int EndSoundDevice();

// Deactivation of the main window stops what plays; activation restarts it.
int SuspendAllSounds();
int ResumeAllSounds();
// Refills the stream sounds (the message pump calls it on one-processor
// machines).
int ServiceSounds();

}  // namespace Velkor
