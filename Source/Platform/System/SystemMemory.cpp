// Large blocks of the system piece: anonymous mappings advised to use large
// pages.
#include <sys/mman.h>

#include "System.h"

namespace Platform {

void* AllocateLargeBlock(size_t size) {
    if (size == 0) return nullptr;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // Only advice: without large pages the block works the same, just slower
    // to touch the first time.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void FreeLargeBlock(void* block, size_t size) {
    if (block) munmap(block, size);
}

}  // namespace Platform
