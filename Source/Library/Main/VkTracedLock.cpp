// Traced locks over the platform's critical sections.
#include "Library/Main/VkTracedLock.h"

#include <cstring>

namespace Velkor {

void InitTracedLock(TRACED_LOCK* lock) {
    *lock = TRACED_LOCK{};
    lock->section = new Platform::CriticalSection;
}

void EnterTracedLock(TRACED_LOCK* lock, const char* sourceFile, int line) {
    // The thread id costs a system call: each thread asks once.
    thread_local uint32_t threadId = Platform::CurrentThreadId();
    lock->section->Enter();
    size_t length = sourceFile ? strnlen(sourceFile, sizeof lock->ownerFile - 1) : 0;
    memcpy(lock->ownerFile, sourceFile ? sourceFile : "", length);
    lock->ownerFile[length] = '\0';
    lock->ownerLine = line;
    lock->ownerThreadId = threadId;
}

void LeaveTracedLock(TRACED_LOCK* lock) { lock->section->Leave(); }

void DeleteTracedLock(TRACED_LOCK* lock) {
    delete lock->section;
    lock->section = nullptr;
}

}  // namespace Velkor
