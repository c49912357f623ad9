// The millisecond count from the run-time loaded timer library, the
// microsecond count and the local date and time.
#include "Library/Main/VkClock.h"

#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

// counterPresent records a non-zero frequency; counterInUse starts equal to it, and only
// StopUsingPerformanceCounter clears it, which sends ReadMicrosecondCount to the millisecond
// count.
struct CLOCK_STATE {
    bool counterPresent = false;
    bool counterInUse = false;
    int64_t counterFrequency = 0;
};
CLOCK_STATE clockState;

}  // namespace

void ChoosePerformanceCounter() {
    clockState.counterFrequency = Platform::PerformanceFrequency();
    clockState.counterPresent = clockState.counterFrequency != 0;
    clockState.counterInUse = clockState.counterPresent;
}

bool IsPerformanceCounterInUse() { return clockState.counterInUse; }
int64_t QueryPerformanceCounterFrequency() { return clockState.counterFrequency; }
void StopUsingPerformanceCounter() { clockState.counterInUse = false; }

int ReadMillisecondCount() {
    auto timeGetTime = TimeGetTimeFunction();
    if (!timeGetTime) return -1;
    // Clearing the top bit keeps the count non-negative, so -1 stays free to mean failure; the
    // count wraps back to 0 after 2^31 milliseconds.
    return int(timeGetTime() & 0x7FFFFFFFu);
}

int64_t ReadMicrosecondCount() {
    if (clockState.counterInUse)
        return CounterToMicroseconds(Platform::PerformanceCounter(), clockState.counterFrequency);
    int milliseconds = ReadMillisecondCount();
    if (milliseconds == -1) return -1;
    // The fallback is only millisecond-fine: 1234 ms gives 1234000 µs.
    return int64_t(milliseconds) * 1000;
}

int64_t CounterToMicroseconds(int64_t counter, int64_t frequency) {
    // The product needs 128 bits: a counter of 10^13 at 10^7 Hz gives 10^19, past the int64
    // maximum of about 9.2 x 10^18. ReadMicrosecondCount calls this only while counterInUse, which
    // needs a non-zero frequency.
    return int64_t(__int128(counter) * 1000000 / frequency);
}

int ReadDateTime(DATE_TIME* record) {
    Platform::LocalDateTime now = Platform::ReadLocalDateTime();
    // A null record still reads the time and returns 0.
    if (record) *record = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    return 0;
}

}  // namespace Velkor
