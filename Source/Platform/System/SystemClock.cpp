// Clocks of the system piece, with the manual clock tests switch to.
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "Platform/System/System.h"
#include "Platform/Testing.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Platform {
namespace {

// Shared by every thread: while inUse is set, MillisecondCount reports milliseconds instead of the
// monotonic clock, and Sleep calls on the owner thread add to it instead of blocking, so a test on
// that thread sees time pass without waiting.
struct ManualClock {
    std::atomic<bool> inUse{false};
    std::atomic<uint32_t> milliseconds{0};
    std::atomic<std::thread::id> owner{};
};
ManualClock manualClock;

// Monotonic, so the count never steps back when the wall clock is set; seconds and nanoseconds are
// folded into one signed 64-bit nanosecond count.
int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

uint32_t MillisecondCount() {
    if (manualClock.inUse.load()) return manualClock.milliseconds.load();
    // Truncating to 32 bits gives the wrap at 2^32 milliseconds (about 49.7 days).
    return uint32_t(MonotonicNanoseconds() / 1000000);
}

int64_t PerformanceCounter() {
    // Under the manual clock both the counter and the frequency read 0, which the header defines
    // as the counter not being available.
    if (manualClock.inUse.load()) return 0;
    return MonotonicNanoseconds();
}

int64_t PerformanceFrequency() {
    // Ticks are nanoseconds, matching MonotonicNanoseconds.
    return manualClock.inUse.load() ? 0 : 1000000000;
}

uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

void Sleep(uint32_t milliseconds) {
    // Only the owner's sleeps become clock advances; other threads still sleep for real while the
    // manual clock is in use, and the yield lets them run.
    if (manualClock.inUse.load() && manualClock.owner.load() == std::this_thread::get_id()) {
        manualClock.milliseconds.fetch_add(milliseconds);
        std::this_thread::yield();
        return;
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The kernel's timers are fine-grained already: there is nothing to raise.
uint32_t TimerMinimumPeriod() { return 1; }
int BeginTimerPeriod(uint32_t) { return 0; }
int EndTimerPeriod(uint32_t) { return 0; }

LocalDateTime ReadLocalDateTime() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec};
}

namespace Testing {

// owner and milliseconds are stored before inUse, so a thread that sees inUse set also sees the
// start value and the owner.
void UseManualClock(uint32_t startMilliseconds) {
    manualClock.milliseconds.store(startMilliseconds);
    manualClock.owner.store(std::this_thread::get_id());
    manualClock.inUse.store(true);
}

void AdvanceClock(uint32_t milliseconds) { manualClock.milliseconds.fetch_add(milliseconds); }

void UseRealClock() { manualClock.inUse.store(false); }

}  // namespace Testing
}  // namespace Platform
