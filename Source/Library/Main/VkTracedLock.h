// The traced locks every library lock is made of.
#pragma once

#include <cstdint>

#include "Platform/System/System.h"

namespace Velkor {

// A re-entrant lock that remembers who entered it last, for finding out who
// holds it when something hangs.
struct TRACED_LOCK {
    Platform::CriticalSection* section;
    char ownerFile[256];
    int ownerLine;
    uint32_t ownerThreadId;
};

void InitTracedLock(TRACED_LOCK* lock);
// sourceFile is the caller's module name ("Source\\Library\\Main\\VkSound").
void EnterTracedLock(TRACED_LOCK* lock, const char* sourceFile, int line);
void LeaveTracedLock(TRACED_LOCK* lock);
void DeleteTracedLock(TRACED_LOCK* lock);

}  // namespace Velkor
