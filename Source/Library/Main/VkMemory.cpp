// Tracked memory: blocks from the heap with a header, two guards and a list
// of every live block, under one lock created by the first caller.
#include "Library/Main/VkMemory.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Library/Main/Velkor.h"

namespace Velkor {
namespace {

// Module name passed with each lock entry; only the lock's tracing uses it, together with the line
// of the entry.
constexpr char kSourceName[] = "Source\\Library\\Main\\VkMemory";
constexpr size_t kNameTail = 15;
// Fills the name bytes beyond the kept characters and their terminating zero.
constexpr unsigned char kNameFill = 0xA5;
// At most this many leading data bytes are shown in a block's description, as characters and as
// hex.
constexpr size_t kShownDataBytes = 16;

// One instance guards every tracked block; all fields are read and changed under `lock`.
struct ALLOCATION_REGISTRY {
    // Head of the list; the sentinel ends it and heads it while it is empty.
    ALLOCATION_HEADER* newest;
    // Sum of the data sizes of the live blocks, without the 144 bytes of overhead each.
    uint64_t totalSize;
    int blockCount;
    // Stamped into each block, then incremented; as a uint16_t it wraps to 0 after 65535.
    uint16_t nextNumber;
    // Starts at 0 because the registry is zero-initialised, so zero-byte blocks are traced until
    // it is set.
    int64_t traceSize;
    TRACED_LOCK lock;
};

// Plain data, zero before any code runs, so allocations from other modules'
// start-up find it ready.
ALLOCATION_REGISTRY registry;
std::once_flag registryCreation;
// Exactly 144 bytes: a zero header at 0, its first guard at 48, and, with size 0, its second guard
// at 96.
alignas(16) unsigned char sentinelBlock[kAllocationOverhead];

// Callers pass the data address, which sits 96 bytes past the header.
ALLOCATION_HEADER* HeaderOf(const void* address) {
    return reinterpret_cast<ALLOCATION_HEADER*>(const_cast<unsigned char*>(
        static_cast<const unsigned char*>(address) - kAllocationDataOffset));
}
unsigned char* BytesOf(const ALLOCATION_HEADER* header) {
    return reinterpret_cast<unsigned char*>(const_cast<ALLOCATION_HEADER*>(header));
}
unsigned char* DataOf(const ALLOCATION_HEADER* header) { return BytesOf(header) + kAllocationDataOffset; }
unsigned char* FirstGuardOf(const ALLOCATION_HEADER* header) {
    return BytesOf(header) + kAllocationHeaderSize;
}
// Follows the data directly, so it is aligned only when `size` is a multiple of 16.
unsigned char* SecondGuardOf(const ALLOCATION_HEADER* header) { return DataOf(header) + header->size; }
ALLOCATION_HEADER* Sentinel() { return reinterpret_cast<ALLOCATION_HEADER*>(sentinelBlock); }

// Both guards copy the whole header, links included, so any header change must be followed by this
// call or the next check fails.
void WriteGuards(ALLOCATION_HEADER* header) {
    memcpy(FirstGuardOf(header), header, kAllocationHeaderSize);
    memcpy(SecondGuardOf(header), header, kAllocationHeaderSize);
}

// The sentinel ends the list, so every real block has a non-null `next` and the unlinking code
// never tests for it.
void CreateRegistryOnce() {
    std::call_once(registryCreation, [] {
        InitTracedLock(&registry.lock);
        ALLOCATION_HEADER* sentinel = Sentinel();
        memset(sentinel, 0, kAllocationHeaderSize);
        WriteGuards(sentinel);
        registry.newest = sentinel;
    });
}

void EnterRegistry(int line) {
    CreateRegistryOnce();
    EnterTracedLock(&registry.lock, kSourceName, line);
}

void LeaveRegistry() { LeaveTracedLock(&registry.lock); }

// Keeps the tail of the name: a 30-character name keeps its last 15 characters, and a 2-character
// name keeps 2, with name[2] = 0 and the rest 0xA5. A null name keeps none. The line is cut to 16
// bits.
void StampBlock(ALLOCATION_HEADER* header, const char* sourceFile, int line) {
    memset(header->name, kNameFill, sizeof header->name);
    size_t length = sourceFile ? strlen(sourceFile) : 0;
    size_t kept = std::min(length, kNameTail);
    memcpy(header->name, sourceFile ? sourceFile + length - kept : "", kept);
    header->name[kept] = '\0';
    header->line = uint16_t(line);
    header->number = registry.nextNumber++;
}

int CheckBlock(const ALLOCATION_HEADER* header);

// A neighbour's guards are checked before its link changes and they are
// stamped again: an overrun into them would otherwise be wiped unseen.
void CheckNeighbour(const ALLOCATION_HEADER* neighbour) {
    if (neighbour) CheckBlock(neighbour);
}

// `oldNewest` is at least the sentinel, so it is never null here; the sentinel's guards are
// rewritten too.
void LinkAsNewest(ALLOCATION_HEADER* header) {
    ALLOCATION_HEADER* oldNewest = registry.newest;
    CheckNeighbour(oldNewest);
    header->next = oldNewest;
    header->previous = nullptr;
    oldNewest->previous = header;
    registry.newest = header;
    WriteGuards(header);
    WriteGuards(oldNewest);
}

// The neighbours point to `header` again (it may have moved).
void RelinkNeighbours(ALLOCATION_HEADER* header) {
    CheckNeighbour(header->previous);
    CheckNeighbour(header->next);
    if (header->previous) {
        header->previous->next = header;
        WriteGuards(header->previous);
    } else {
        registry.newest = header;
    }
    header->next->previous = header;
    WriteGuards(header->next);
}

// The block's own links are left as they are; it is freed right after, so nothing reads them
// again.
void Unlink(ALLOCATION_HEADER* header) {
    CheckNeighbour(header->previous);
    CheckNeighbour(header->next);
    if (header->previous) {
        header->previous->next = header->next;
        WriteGuards(header->previous);
    } else {
        registry.newest = header->next;
    }
    header->next->previous = header->previous;
    WriteGuards(header->next);
}

void Trace(const char* prefix, const ALLOCATION_HEADER* header) {
    // Only blocks whose data size equals the trace size exactly are logged; -1 never matches.
    if (registry.traceSize < 0 || header->size != uint64_t(registry.traceSize)) return;
    char line[kAllocationTextCapacity];
    FormatAllocationDescription(line, sizeof line, header, /*withData=*/true);
    AddLogText(prefix);
    AddLogText(line);
}

// The heap block for `size` data bytes; null when the size cannot be had.
ALLOCATION_HEADER* TakeFromHeap(ALLOCATION_HEADER* oldBlock, size_t size) {
    // Refuses sizes whose 144-byte overhead would wrap size_t instead of asking realloc for a tiny
    // block.
    if (size > SIZE_MAX - kAllocationOverhead) return nullptr;
    // With a null `oldBlock` this acts as malloc. On failure realloc leaves the old block in
    // place, so the caller still owns it.
    return static_cast<ALLOCATION_HEADER*>(realloc(oldBlock, size + kAllocationOverhead));
}

// Where to look for the second guard. A damaged header's size cannot be
// trusted: of its size and the first guard's, the smaller stays inside the
// block as long as either is right.
const unsigned char* SecondGuardForCheck(const ALLOCATION_HEADER* header) {
    // Copied, because the guard's bytes are not read in place as a header.
    ALLOCATION_HEADER guard;
    memcpy(&guard, FirstGuardOf(header), sizeof guard);
    return DataOf(header) + std::min(header->size, guard.size);
}

bool IsIntact(const ALLOCATION_HEADER* header) {
    return memcmp(header, FirstGuardOf(header), kAllocationHeaderSize) == 0 &&
           memcmp(header, SecondGuardForCheck(header), kAllocationHeaderSize) == 0;
}

// Reports the damage and ends the process: nothing may run on over
// bookkeeping that can no longer be trusted.
int CheckBlock(const ALLOCATION_HEADER* header) {
    // Returns only 0; std::_Exit ends the process without running exit handlers.
    if (IsIntact(header)) return 0;
    WriteAllocationDamage(DataOf(header), AddLogText);
    std::_Exit(-1);
}

// The caller holds the registry lock.
void* AllocateLocked(size_t size, const char* sourceFile, int line, bool zeroed) {
    ALLOCATION_HEADER* header = TakeFromHeap(nullptr, size);
    if (!header) {
        WriteAllocationDump(AddLogText);
        CheckAllAllocations();
        return nullptr;
    }
    // The block is stamped and zeroed before linking, because LinkAsNewest writes the guards from
    // the finished header.
    header->unused = 0;
    header->size = size;
    StampBlock(header, sourceFile, line);
    if (zeroed) memset(DataOf(header), 0, size);
    LinkAsNewest(header);
    registry.totalSize += size;
    ++registry.blockCount;
    Trace("mem alloc  ", header);
    return DataOf(header);
}

void* Allocate(size_t size, const char* sourceFile, int line, bool zeroed) {
    EnterRegistry(__LINE__);
    void* data = AllocateLocked(size, sourceFile, line, zeroed);
    LeaveRegistry();
    return data;
}

// The caller holds the lock. `header` is a live block, not null.
void* ReallocateLocked(ALLOCATION_HEADER* header, size_t size, const char* sourceFile, int line) {
    // Rewriting the guards of a damaged block would hide the damage for good.
    CheckBlock(header);
    // Kept to adjust the total and to know where the zero-fill of growth starts.
    uint64_t oldSize = header->size;
    if (size != oldSize) {
        ALLOCATION_HEADER* resized = TakeFromHeap(header, size);
        if (!resized) {
            WriteAllocationDump(AddLogText);
            return nullptr;
        }
        header = resized;
        // Only the new tail is cleared: growing from 10 to 16 bytes zeroes data bytes 10 to 15.
        if (size > oldSize) memset(DataOf(header) + oldSize, 0, size - oldSize);
    }
    // The block gets a new number and the caller's name and line even when its size is unchanged.
    StampBlock(header, sourceFile, line);
    header->size = size;
    registry.totalSize = registry.totalSize - oldSize + size;
    // Rewritten before relinking, because RelinkNeighbours may check this block as the `previous`
    // link of its neighbours.
    WriteGuards(header);
    RelinkNeighbours(header);
    Trace("mem realloc  ", header);
    return DataOf(header);
}

// Appends to a text that may already fill the buffer; gives the new length.
int Append(char* buffer, size_t capacity, int length, const char* text) {
    // `length` may be negative after an snprintf error, or at least `capacity` after truncation.
    // Either way it is returned unchanged, so a chain of appends keeps reporting the would-be
    // length.
    if (length < 0 || size_t(length) >= capacity) return length;
    return length + snprintf(buffer + length, capacity - size_t(length), "%s", text);
}

int AppendHex(char* buffer, size_t capacity, int length, unsigned char value, const char* after) {
    // Room for two hex digits, a separator of up to five characters, and the zero.
    char text[8];
    snprintf(text, sizeof text, "%02x%s", value, after);
    return Append(buffer, capacity, length, text);
}

}  // namespace

void* AllocateMemory(size_t size, const char* sourceFile, int line) {
    return Allocate(size, sourceFile, line, /*zeroed=*/false);
}

void* AllocateZeroedMemory(size_t size, const char* sourceFile, int line) {
    return Allocate(size, sourceFile, line, /*zeroed=*/true);
}

void* ReallocateMemory(void* address, size_t size, const char* sourceFile, int line) {
    if (!address) return AllocateMemory(size, sourceFile, line);
    EnterRegistry(__LINE__);
    void* data = ReallocateLocked(HeaderOf(address), size, sourceFile, line);
    LeaveRegistry();
    return data;
}

// The block is checked before its size is subtracted or its links are followed, so a damaged
// header never feeds the totals or the list.
void FreeMemory(void* address) {
    if (!address) return;
    EnterRegistry(__LINE__);
    ALLOCATION_HEADER* header = HeaderOf(address);
    CheckBlock(header);
    registry.totalSize -= header->size;
    --registry.blockCount;
    Unlink(header);
    Trace("mem free  ", header);
    free(header);
    LeaveRegistry();
}

int DumpAllocations() {
    WriteAllocationDump(AddLogText);
    return 0;
}

// The address is not looked up in the list; any address is taken as a block's data.
int CheckAllocation(const void* address) {
    EnterRegistry(__LINE__);
    int result = CheckBlock(HeaderOf(address));
    LeaveRegistry();
    return result;
}

int CheckAllAllocations() {
    EnterRegistry(__LINE__);
    // Walks from newest to oldest. The first damaged block ends the process, so later ones are not
    // reported.
    for (ALLOCATION_HEADER* header = registry.newest; header != Sentinel(); header = header->next)
        CheckBlock(header);
    LeaveRegistry();
    return 0;
}

void SetAllocationTraceSize(int64_t size) {
    EnterRegistry(__LINE__);
    registry.traceSize = size;
    LeaveRegistry();
}

// Does no lookup or check; it only steps back 96 bytes.
const ALLOCATION_HEADER* FindAllocationHeader(const void* address) {
    return address ? HeaderOf(address) : nullptr;
}

ALLOCATION_TOTALS QueryAllocationTotals() {
    EnterRegistry(__LINE__);
    ALLOCATION_TOTALS totals{registry.totalSize, registry.blockCount};
    LeaveRegistry();
    return totals;
}

// Creates the registry first, so the lock is initialised even when nothing has been allocated yet.
const TRACED_LOCK* QueryAllocationLock() {
    CreateRegistryOnce();
    return &registry.lock;
}

int FormatAllocationDescription(char* buffer, size_t capacity, const void* block, bool withData) {
    ALLOCATION_HEADER header;
    // Copied, because `block` may be the second guard, whose address need not be aligned for a
    // header.
    memcpy(&header, block, sizeof header);
    const unsigned char* data = static_cast<const unsigned char*>(block) + kAllocationDataOffset;
    int nameLength = int(strnlen(header.name, sizeof header.name));
    int length = snprintf(buffer, capacity,
                          "\tsize:%10" PRIu64 "(%10.3fkb)  file:%-26.*s  line:%-5d  ID:%-5d  addr:%08" PRIxPTR,
                          header.size, double(header.size) / 1024.0, nameLength, header.name,
                          int(header.line), int(header.number), uintptr_t(data));
    if (!withData) return Append(buffer, capacity, length, "\n");

    // A block of 3 data bytes 'A', 0, 0xFF shows "A.." and [41 00 ff]; any byte below 32 or at or
    // above 128 prints as '.'.
    size_t shown = size_t(std::min<uint64_t>(header.size, kShownDataBytes));
    char characters[kShownDataBytes + 1];
    for (size_t i = 0; i < shown; ++i) characters[i] = data[i] < 32 || data[i] >= 128 ? '.' : char(data[i]);
    characters[shown] = '\0';
    length = Append(buffer, capacity, length, "  data:<");
    length = Append(buffer, capacity, length, characters);
    length = Append(buffer, capacity, length, "> [");
    for (size_t i = 0; i < shown; ++i) length = AppendHex(buffer, capacity, length, data[i], i + 1 < shown ? " " : "");
    return Append(buffer, capacity, length, "]\n");
}

int FormatAllocationBytes(char* buffer, size_t capacity, const char* label, const void* bytes) {
    const unsigned char* values = static_cast<const unsigned char*>(bytes);
    int length = snprintf(buffer, capacity, "%s", label);
    for (size_t i = 0; i < kAllocationHeaderSize; ++i) {
        // Byte 24 of 48 gets a four-space gap and the other fourth bytes get two spaces, which
        // shows the two halves of the header.
        if (i > 0 && i % 4 == 0)
            length = Append(buffer, capacity, length, i == kAllocationHeaderSize / 2 ? "    " : "  ");
        length = AppendHex(buffer, capacity, length, values[i], "");
    }
    return Append(buffer, capacity, length, "\n");
}

void WriteAllocationDump(LogTextWriter write) {
    // Takes the lock itself, so callers must not rely on it being free of other locking.
    EnterRegistry(__LINE__);
    char line[kAllocationTextCapacity];
    write("\n");
    write("Alloc memory dump\n");
    for (ALLOCATION_HEADER* header = registry.newest; header != Sentinel(); header = header->next) {
        FormatAllocationDescription(line, sizeof line, header, /*withData=*/true);
        write(line);
    }
    snprintf(line, sizeof line, "\tTotal size:%" PRIu64 "(%.3fkb)  Alloc num:%d\n", registry.totalSize,
             double(registry.totalSize) / 1024.0, registry.blockCount);
    write(line);
    write("\n");
    LeaveRegistry();
}

void WriteAllocationDamage(const void* address, LogTextWriter write) {
    const ALLOCATION_HEADER* header = HeaderOf(address);
    // Found the same way CheckBlock looked for it, so the report shows the bytes that failed the
    // comparison.
    const unsigned char* secondGuard = SecondGuardForCheck(header);
    char line[kAllocationTextCapacity];
    // A fixed heading, followed by three rows of raw bytes (header, first guard, second guard) and
    // then their three descriptions.
    write("以下のメモリ確保情報が破損しました、強制終了します\n");
    FormatAllocationBytes(line, sizeof line, "HEAD  BASE:", header);
    write(line);
    FormatAllocationBytes(line, sizeof line, "HEAD TEMP1:", FirstGuardOf(header));
    write(line);
    FormatAllocationBytes(line, sizeof line, "HEAD TEMP2:", secondGuard);
    write(line);
    FormatAllocationDescription(line, sizeof line, header, /*withData=*/true);
    write(line);
    FormatAllocationDescription(line, sizeof line, FirstGuardOf(header), /*withData=*/false);
    write(line);
    FormatAllocationDescription(line, sizeof line, secondGuard, /*withData=*/false);
    write(line);
}

}  // namespace Velkor
