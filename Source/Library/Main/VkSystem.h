// Start-up and shutdown of the whole library, its process-wide state, the
// fatal exit and the character-set rule shared by every text walker.
#pragma once

#include <cstdint>

#include "Velkor.h"

namespace Velkor {

// OS version codes of the system information.
inline constexpr int kOsVersionNt40 = 261;

int QueryOsVersionCode();
int QueryLogicalProcessorCount();
uint32_t QueryMainThreadId();
// The end request: set with the quit flag by every fatal path.
void SetEndRequest();

bool IsLibraryStarted();
bool IsLibraryStarting();
bool IsLibraryShuttingDown();

// Desktop noted by the window side of start-up.
struct DESKTOP_MODE {
    int width, height, colourBits;
};
DESKTOP_MODE QueryDesktopMode();

// Double-byte text: whether a byte starts a two-byte character under the
// character set chosen at start-up.
enum class CharacterSet { Japanese, SimplifiedChinese, Korean, TraditionalChinese };
CharacterSet QueryCharacterSet();
bool IsLeadByte(unsigned char byte);

// The performance counter chosen by the timer test, or not.
bool IsPerformanceCounterInUse();

}  // namespace Velkor
