// Deterministic control of the platform layer for tests. Production code
// never includes this header.
#pragma once

#include <cstdint>
#include <string>

#include "System.h"

namespace Platform::Testing {

// ---- Clock ------------------------------------------------------------------

// Replaces the real clocks with a manual one starting at the given count.
// Under it the performance counter reports frequency 0 (absent), and Sleep
// called on the thread that switched the clock on advances it instead of
// sleeping; other threads sleep for real.
void UseManualClock(uint32_t startMilliseconds);
void AdvanceClock(uint32_t milliseconds);
void UseRealClock();

// ---- Modules and classes ----------------------------------------------------

// A hidden module cannot be loaded; a hidden entry point is not found; a
// hidden class cannot be created. RestoreAll brings every one of them back.
void HideModule(const char* name);
void HideEntryPoint(const char* module, const char* entryPoint);
void HideClass(const ClassId& id);
void RestoreAllModulesAndClasses();

// ---- Processors ---------------------------------------------------------------

// Reported logical processor count; 0 returns to the real one.
void SetLogicalProcessorCount(int count);

// ---- Debugger output ------------------------------------------------------------

// Starts collecting what the library writes to the debugger output.
void CaptureDebugOutput();
// Everything collected since the capture started or was last taken.
std::string TakeDebugOutput();
void StopCapturingDebugOutput();

// ---- Message box ----------------------------------------------------------------

// Forces the headless message box (one line on standard output, no wait).
void UseHeadlessMessageBox();
// The last message box's text and caption (CP932), empty when none was shown.
std::string LastMessageBoxText();
std::string LastMessageBoxCaption();

// ---- Codec ------------------------------------------------------------------------

// Conversion streams opened and not yet closed ("msacm32.dll"); the modules
// themselves are hidden like any other.
int OpenCodecStreamCount();

}  // namespace Platform::Testing
