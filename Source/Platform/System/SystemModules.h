// The entry points of the system modules of this piece ("winmm.dll",
// "ole32.dll"), as the library finds them with FindEntryPoint.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/System/System.h"

namespace Platform {

// "winmm.dll"
using TimeGetTimeEntry = uint32_t (*)();
using TimePeriodEntry = int (*)(uint32_t milliseconds);  // timeBeginPeriod, timeEndPeriod
using TimeGetDevCapsEntry = uint32_t (*)();              // the minimum period

// "ole32.dll"
using CoInitializeExEntry = int (*)();  // 0 on success
using CoUninitializeEntry = void (*)();
using CoCreateInstanceEntry = void* (*)(const ClassId& id);
using CoTaskMemAllocEntry = void* (*)(size_t size);
using CoTaskMemFreeEntry = void (*)(void* block);

int InitializeComponents();
void ReleaseComponents();

}  // namespace Platform
