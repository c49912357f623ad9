// Frame pacing: the frame rate PresentFrame keeps to, by deadlines on the
// library's clock, and the time between presentations.
#pragma once

#include "Library/Main/Velkor.h"

namespace Velkor {

// Before a presentation of the program's: waits for the frame's deadline
// when a rate is set.
void WaitForFrameDeadline();
// After it: notes the time, for QueryFrameSeconds.
void NoteFramePresented();
// Start-up: the deadlines and the frame times start anew (the rate stays).
void ResetFramePacing();

}  // namespace Velkor
