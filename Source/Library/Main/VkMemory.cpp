// Placeholder of tracked memory until it is built: blocks come straight from
// the heap and nothing is tracked, so there is nothing to dump.
#include "VkMemory.h"

#include <cstdlib>

namespace Velkor {

void* AllocateMemory(size_t size, const char*, int) { return malloc(size ? size : 1); }
void* AllocateZeroedMemory(size_t size, const char*, int) { return calloc(1, size ? size : 1); }
void* ReallocateMemory(void* address, size_t size, const char*, int) {
    return realloc(address, size ? size : 1);
}
void FreeMemory(void* address) { free(address); }
int DumpAllocations() { return 0; }

}  // namespace Velkor
