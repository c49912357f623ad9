// Run-time loading of the optional system libraries. Each library is loaded
// once at start-up and its entry points looked up by name; a missing library
// or function leaves its pointer empty, and every caller checks it.
#pragma once

#include "Platform/System/SystemModules.h"

namespace Velkor {

int LoadSystemLibraries();
int ReleaseSystemLibraries();

// Any entry point of the table by library and name; null when absent.
void* FindSystemEntry(const char* library, const char* name);

template <typename Entry>
Entry FindSystemEntryAs(const char* library, const char* name) {
    return reinterpret_cast<Entry>(FindSystemEntry(library, name));
}

// The entry points the library calls.
Platform::TimeGetTimeEntry TimeGetTimeFunction();
Platform::TimePeriodEntry TimeBeginPeriodFunction();
Platform::TimePeriodEntry TimeEndPeriodFunction();
Platform::TimeGetDevCapsEntry TimeGetDevCapsFunction();
Platform::CoInitializeExEntry CoInitializeExFunction();
Platform::CoUninitializeEntry CoUninitializeFunction();
Platform::CoCreateInstanceEntry CoCreateInstanceFunction();

}  // namespace Velkor
