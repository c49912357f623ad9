// The library's clocks: the millisecond count, the microsecond count from
// the performance counter (while the timer test keeps it) and the date.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"

namespace Velkor {

// Start-up step 8: a non-zero counter frequency marks the counter present
// and in use.
void ChoosePerformanceCounter();
bool IsPerformanceCounterInUse();
int64_t QueryPerformanceCounterFrequency();
// The timer test found the millisecond count the finer clock.
void StopUsingPerformanceCounter();

// counter x 1000000 / frequency through a 128-bit product, so that no counter
// value overflows.
int64_t CounterToMicroseconds(int64_t counter, int64_t frequency);

}  // namespace Velkor
