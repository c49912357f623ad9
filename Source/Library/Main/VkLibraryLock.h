// The library lock: re-entrant, with a first-come queue of waiting threads.
// Taken by StartLibrary, EndLibrary and the message pump, and nothing else.
#pragma once

namespace Velkor {

inline constexpr int kLibraryLockQueueSize = 4096;

void EnterLibraryLock();
void LeaveLibraryLock();
// Closes the queue's events and the guard once shutdown is over, after
// waiting until no other thread owns the lock, waits for it or is inside
// its operations; the next entry makes them again.
void DestroyLibraryLock();

// Threads waiting in the queue (those sleeping beyond it not counted).
int CountLibraryLockWaiters();

}  // namespace Velkor
