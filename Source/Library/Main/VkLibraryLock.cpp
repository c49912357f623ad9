// The library lock: one owner at a time, re-entrant, waiting threads served
// in arrival order, each woken through its own event.
#include "Library/Main/VkLibraryLock.h"

#include <atomic>
#include <mutex>

#include "Platform/System/System.h"

namespace Velkor {
namespace {

struct QUEUE_ENTRY {
    uint32_t threadId;
    Platform::Event* event;
};

struct LIBRARY_LOCK {
    int depth = 0;
    bool locked = false;
    uint32_t owner = uint32_t(-1);
    QUEUE_ENTRY queue[kLibraryLockQueueSize] = {};
    int queueLength = 0;
    Platform::CriticalSection* guard = nullptr;
};

LIBRARY_LOCK libraryLock;
// Creation and destruction of the events and guard, and the count of
// threads inside EnterLibraryLock or LeaveLibraryLock (counted under this
// mutex when they come in, so a teardown holding it sees every one of them).
std::mutex creationMutex;
std::atomic<int> threadsInside{0};

// Makes the objects on the first entry (or the first after a teardown) and
// counts the calling thread in.
void EnterLockObjects() {
    std::lock_guard lock(creationMutex);
    threadsInside.fetch_add(1);
    if (libraryLock.guard) return;
    for (QUEUE_ENTRY& entry : libraryLock.queue)
        entry.event = Platform::CreateEvent(/*manualReset=*/true, /*initiallySignalled=*/false);
    libraryLock.guard = new Platform::CriticalSection;
}

// Counts the calling thread out on every path of EnterLibraryLock and
// LeaveLibraryLock.
struct InsideLock {
    ~InsideLock() { threadsInside.fetch_sub(1); }
};

// No thread owns the lock, waits for it or is inside its operations.
bool IsLockIdle() {
    libraryLock.guard->Enter();
    bool idle = !libraryLock.locked && libraryLock.queueLength == 0 && threadsInside.load() == 0;
    libraryLock.guard->Leave();
    return idle;
}

// Takes the head of the queue out: the later entries move up, and the
// head's event goes to the last used slot so every slot keeps one.
void RemoveQueueHead() {
    Platform::Event* headEvent = libraryLock.queue[0].event;
    int last = libraryLock.queueLength - 1;
    for (int i = 0; i < last; ++i) libraryLock.queue[i] = libraryLock.queue[i + 1];
    libraryLock.queue[last] = {0, headEvent};
    --libraryLock.queueLength;
}

void Acquire(uint32_t self) {
    ++libraryLock.depth;
    libraryLock.locked = true;
    libraryLock.owner = self;
    libraryLock.guard->Leave();
}

}  // namespace

void EnterLibraryLock() {
    EnterLockObjects();
    InsideLock inside;
    uint32_t self = Platform::CurrentThreadId();
    for (;;) {
        libraryLock.guard->Enter();
        if (!libraryLock.locked) {
            if (libraryLock.queueLength == 0) return Acquire(self);
            if (libraryLock.queue[0].threadId == self) {
                RemoveQueueHead();
                return Acquire(self);
            }
        } else if (libraryLock.owner == self) {
            return Acquire(self);
        }
        if (libraryLock.queueLength == kLibraryLockQueueSize) {
            libraryLock.guard->Leave();
            Platform::Sleep(1);
            continue;
        }
        QUEUE_ENTRY& slot = libraryLock.queue[libraryLock.queueLength++];
        slot.threadId = self;
        Platform::Event* event = slot.event;
        libraryLock.guard->Leave();
        Platform::WaitForEvent(event, Platform::kInfinite);
        Platform::ResetEvent(event);
    }
}

void LeaveLibraryLock() {
    threadsInside.fetch_add(1);  // the caller owns the lock: no teardown is under way
    InsideLock inside;
    libraryLock.guard->Enter();
    Platform::Event* wake = nullptr;
    if (libraryLock.depth == 1) {
        libraryLock.locked = false;
        libraryLock.owner = uint32_t(-1);
        if (libraryLock.queueLength > 0) wake = libraryLock.queue[0].event;
    }
    --libraryLock.depth;
    libraryLock.guard->Leave();
    if (wake) {
        Platform::SetEvent(wake);
        Platform::Sleep(0);
    }
}

void DestroyLibraryLock() {
    // Holding the mutex keeps new threads out; those already queued or
    // inside finish with the objects first.
    std::lock_guard lock(creationMutex);
    if (!libraryLock.guard) return;
    while (!IsLockIdle()) Platform::Sleep(1);
    for (QUEUE_ENTRY& entry : libraryLock.queue) {
        Platform::CloseEvent(entry.event);
        entry = {};
    }
    delete libraryLock.guard;
    libraryLock = LIBRARY_LOCK{};
}

int CountLibraryLockWaiters() {
    if (!libraryLock.guard) return 0;
    libraryLock.guard->Enter();
    int waiters = libraryLock.queueLength;
    libraryLock.guard->Leave();
    return waiters;
}

}  // namespace Velkor
