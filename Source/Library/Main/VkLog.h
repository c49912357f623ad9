// The file log "Log.txt" and the on-screen log.
#pragma once

#include "Velkor.h"

namespace Velkor {

void SetLogDirectory(const char* directory);
int OpenLogFile();
int SetUpScreenLog();
int EndScreenLog();

}  // namespace Velkor
