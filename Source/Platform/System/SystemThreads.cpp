// Threads that can start suspended and suspend themselves, events, and
// re-entrant locks of the system piece.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/System/System.h"

namespace Platform {

// The kernel's id for this thread, the same number SetThreadPriority later passes to setpriority.
uint32_t CurrentThreadId() { return uint32_t(syscall(SYS_gettid)); }

// ---- Events -------------------------------------------------------------------

struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;
};

Event* CreateEvent(bool manualReset, bool initiallySignalled) {
    Event* event = new Event;
    event->manualReset = manualReset;
    event->signalled = initiallySignalled;
    return event;
}

// notify_all runs after the lock is released; every waiter wakes, but with auto-reset the first to
// retake the lock clears signalled, and the rest find it false and wait again.
void SetEvent(Event* event) {
    {
        std::lock_guard lock(event->mutex);
        event->signalled = true;
    }
    event->changed.notify_all();
}

void ResetEvent(Event* event) {
    std::lock_guard lock(event->mutex);
    event->signalled = false;
}

// kInfinite waits without limit; a timeout returns false and leaves the signal as it was, while a
// successful wait on an auto-reset event consumes it.
bool WaitForEvent(Event* event, uint32_t milliseconds) {
    std::unique_lock lock(event->mutex);
    auto isSignalled = [event] { return event->signalled; };
    if (milliseconds == kInfinite) {
        event->changed.wait(lock, isSignalled);
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled)) {
        return false;
    }
    if (!event->manualReset) event->signalled = false;
    return true;
}

void CloseEvent(Event* event) { delete event; }

// ---- Threads --------------------------------------------------------------------

namespace {

// The handle and the running thread share it, so either can outlive the other, and CloseThread
// frees only the handle. While suspendCount is above zero the thread waits, both before its
// function runs and inside SuspendCurrentThread.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t suspendCount = 0;
    uint32_t threadId = 0;
    bool idPublished = false;
    bool finished = false;
    ThreadFunction function = nullptr;
    void* argument = nullptr;
};

thread_local ThreadState* currentThreadState = nullptr;

void WaitWhileSuspended(ThreadState& state, std::unique_lock<std::mutex>& lock) {
    state.changed.wait(lock, [&state] { return state.suspendCount == 0; });
}

void RunThread(std::shared_ptr<ThreadState> state) {
    currentThreadState = state.get();
    {
        std::unique_lock lock(state->mutex);
        // The id is published before the suspension wait, so CreateThread can return it even for a
        // thread created suspended.
        state->threadId = CurrentThreadId();
        state->idPublished = true;
        state->changed.notify_all();
        WaitWhileSuspended(*state, lock);
    }
    // The function runs without the mutex held, so ResumeThread and WaitForThread do not block on
    // it.
    state->function(state->argument);
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
}

}  // namespace

struct Thread {
    std::shared_ptr<ThreadState> state;
};

Thread* CreateThread(ThreadFunction function, void* argument, bool suspended, uint32_t* threadId) {
    auto state = std::make_shared<ThreadState>();
    state->function = function;
    state->argument = argument;
    state->suspendCount = suspended ? 1 : 0;
    try {
        // If the thread cannot start, std::thread throws system_error and no handle is made.
        std::thread(RunThread, state).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock lock(state->mutex);
    // Waits until RunThread has stored the id, so threadId and later SetThreadPriority calls get
    // the real one.
    state->changed.wait(lock, [&state] { return state->idPublished; });
    if (threadId) *threadId = state->threadId;
    return new Thread{state};
}

// Returns the count before the call; a count of 0 stays 0, and the thread wakes only when the
// count reaches 0. Example: suspended twice, the first resume returns 2 and the second returns 1
// and releases it.
uint32_t ResumeThread(Thread* thread) {
    ThreadState& state = *thread->state;
    std::lock_guard lock(state.mutex);
    uint32_t previous = state.suspendCount;
    if (previous > 0 && --state.suspendCount == 0) state.changed.notify_all();
    return previous;
}

// Raises the count by one and returns once ResumeThread brings it back to zero.
void SuspendCurrentThread() {
    ThreadState* state = currentThreadState;
    if (!state) return;  // not one of ours: nobody could resume it
    std::unique_lock lock(state->mutex);
    ++state->suspendCount;
    WaitWhileSuspended(*state, lock);
}

bool SetThreadPriority(Thread* thread, ThreadPriority priority) {
    int niceness = 0;
    switch (priority) {
        // Nice values: 19 is the lowest priority, 0 normal and -10 higher than normal.
        case ThreadPriority::Lowest: niceness = 19; break;
        case ThreadPriority::Normal: niceness = 0; break;
        case ThreadPriority::Highest: niceness = -10; break;
    }
    // Raising a priority needs privileges an ordinary user lacks; the thread
    // then keeps the priority it has.
    return setpriority(PRIO_PROCESS, thread->state->threadId, niceness) == 0;
}

bool WaitForThread(Thread* thread, uint32_t milliseconds) {
    ThreadState& state = *thread->state;
    std::unique_lock lock(state.mutex);
    auto hasFinished = [&state] { return state.finished; };
    if (milliseconds == kInfinite) {
        state.changed.wait(lock, hasFinished);
        return true;
    }
    return state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), hasFinished);
}

void CloseThread(Thread* thread) { delete thread; }

// ---- Critical sections --------------------------------------------------------------

struct CriticalSection::State {
    std::recursive_mutex mutex;
};

CriticalSection::CriticalSection() : state_(new State) {}
CriticalSection::~CriticalSection() { delete state_; }
// A recursive mutex: the owning thread may Enter again and must Leave once for each Enter.
void CriticalSection::Enter() { state_->mutex.lock(); }
void CriticalSection::Leave() { state_->mutex.unlock(); }

}  // namespace Platform
