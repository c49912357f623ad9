// Tracked memory: every block the library takes carries its source and a
// guard, and the blocks still open are dumped at shutdown.
#pragma once

#include <cstddef>

namespace Velkor {

void* AllocateMemory(size_t size, const char* sourceFile, int line);
void* AllocateZeroedMemory(size_t size, const char* sourceFile, int line);
void* ReallocateMemory(void* address, size_t size, const char* sourceFile, int line);
void FreeMemory(void* address);
int DumpAllocations();

}  // namespace Velkor
