// The on-screen log: text a program adds (AddScreenLogText, ClearScreenLog
// in Velkor.h) drawn over every presented frame once it is set up.
#pragma once

#include "Library/Main/Velkor.h"

namespace Velkor {

// Needs the main window; -1 without one.
int SetUpScreenLog();
int EndScreenLog();

}  // namespace Velkor
