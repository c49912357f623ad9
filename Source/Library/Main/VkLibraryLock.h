// The library lock: re-entrant, with a first-come queue of waiting threads.
// Taken by StartLibrary, EndLibrary and the message pump, and nothing else.
#pragma once

namespace Velkor {

inline constexpr int kLibraryLockQueueSize = 4096;

void EnterLibraryLock();
void LeaveLibraryLock();
// Closes the queue's events and the guard once shutdown is over; the next
// entry makes them again.
void DestroyLibraryLock();

// Threads waiting in the queue (those sleeping beyond it not counted).
int CountLibraryLockWaiters();

}  // namespace Velkor
