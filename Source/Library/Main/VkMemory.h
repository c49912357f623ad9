// Tracked memory: every block the library takes carries the caller's module
// name and line, an allocation number and its size, is chained into one list
// of live blocks and guarded by two copies of its header, so that leaks are
// dumped at shutdown and damaged bookkeeping ends the process.
//
// Block: header (48 bytes), first guard (a copy of the header), the caller's
// data at offset 96 (16-byte aligned), second guard after the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/VkTracedLock.h"

namespace Velkor {

// sourceFile is the caller's module name ("Source\\Library\\Main\\VkHandle");
// only its last 15 characters are kept.
void* AllocateMemory(size_t size, const char* sourceFile, int line);
void* AllocateZeroedMemory(size_t size, const char* sourceFile, int line);
// A null address allocates; growth is zero-filled; on failure the old block
// stays as it was and the result is null.
void* ReallocateMemory(void* address, size_t size, const char* sourceFile, int line);
// A null address is ignored.
void FreeMemory(void* address);
// Logs every live block, newest first, and the totals.
int DumpAllocations();
// 0 when the block's guards match its header; else logs the damage and ends
// the process at once. Takes the data address.
int CheckAllocation(const void* address);
int CheckAllAllocations();
// Blocks whose data size equals it are logged when allocated, reallocated or
// freed; 0 at first. -1 logs none.
void SetAllocationTraceSize(int64_t size);

// ---- Diagnostics ------------------------------------------------------------------

inline constexpr size_t kAllocationHeaderSize = 48;
inline constexpr size_t kAllocationDataOffset = 96;
inline constexpr size_t kAllocationOverhead = 144;

struct ALLOCATION_HEADER {
    // 0xA5-filled, then the last 15 characters of the module name and a zero.
    char name[16];
    uint16_t number;
    uint16_t line;
    uint32_t unused;
    uint64_t size;
    ALLOCATION_HEADER* next;      // allocated before this one
    ALLOCATION_HEADER* previous;  // allocated after this one; null for the newest
};
static_assert(sizeof(ALLOCATION_HEADER) == kAllocationHeaderSize);

const ALLOCATION_HEADER* FindAllocationHeader(const void* address);

struct ALLOCATION_TOTALS {
    uint64_t totalSize;
    int blockCount;
};
ALLOCATION_TOTALS QueryAllocationTotals();
const TRACED_LOCK* QueryAllocationLock();

// The texts of the dump and of the damage report, written piece by piece
// through `write` (AddLogText for the log).
using LogTextWriter = int (*)(const char* text);
inline constexpr size_t kAllocationTextCapacity = 256;
// The description line of the block at `block` (a header, or a guard taken
// as one), with or without its first data bytes. Gives the length.
int FormatAllocationDescription(char* buffer, size_t capacity, const void* block, bool withData);
// One row of the damage report: the label, then the 48 header bytes in hex.
int FormatAllocationBytes(char* buffer, size_t capacity, const char* label, const void* bytes);
void WriteAllocationDump(LogTextWriter write);
void WriteAllocationDamage(const void* address, LogTextWriter write);

}  // namespace Velkor
