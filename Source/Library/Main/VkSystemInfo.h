// System information, the timer test and the library's clocks.
#pragma once

#include <cstdint>

namespace Velkor {

struct SYSTEM_INFORMATION {
    int osVersionCode;
    int logicalProcessors;
    int cpuFeatureLevel;  // 0 no CPUID, 1 no MMX, 3 MMX, 4 and SSE, 5 and SSE2
    double cpuClockMhz;
};

// Start-up step 8: a non-zero counter frequency marks the counter present.
void ChoosePerformanceCounter();
SYSTEM_INFORMATION LogSystemInformation();
void LogMemoryStatus(int osVersionCode);
// Compares how often the millisecond count and the performance counter
// change, and keeps the counter only when it changes at least as often.
void RunTimerTest(uint32_t timerPeriod);

// counter x 1000000 / frequency through a 128-bit product, so that no counter
// value overflows.
int64_t CounterToMicroseconds(int64_t counter, int64_t frequency);

}  // namespace Velkor
