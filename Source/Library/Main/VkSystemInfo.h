// System information and the timer test.
#pragma once

#include <cstdint>

namespace Velkor {

struct SYSTEM_INFORMATION {
    int osVersionCode;
    int logicalProcessors;
    int cpuFeatureLevel;  // 0 no CPUID, 1 no MMX, 3 MMX, 4 and SSE, 5 and SSE2
    double cpuClockMhz;
};

SYSTEM_INFORMATION LogSystemInformation();
void LogMemoryStatus(int osVersionCode);
// Compares how often the millisecond count and the performance counter
// change, and keeps the counter only when it changes at least as often.
void RunTimerTest(uint32_t timerPeriod);

}  // namespace Velkor
