// The handle manager: typed integer handles over per-type slot tables of
// records that all begin with HANDLE_HEADER, and the lists those records
// live in.
//
// A handle is a non-negative 32-bit value: bits 26-30 the type, bits 16-25
// the check value of the record in the slot, bits 0-15 the slot index.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "Library/Main/VkTracedLock.h"

namespace Velkor {

// ---- Handle lists ------------------------------------------------------------

// A doubly linked list between a head and a tail node whose handles are -1.
struct HANDLE_LIST_NODE {
    int handle;
    void* data;
    HANDLE_LIST_NODE* previous;
    HANDLE_LIST_NODE* next;
};

void InitHandleList(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* tail);
// Inserts the node right after the head.
void AddToHandleList(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* node, int handle, void* data);
void RemoveFromHandleList(HANDLE_LIST_NODE* node);

// ---- Handle values -------------------------------------------------------------

inline constexpr int kHandleTypeCount = 32;
inline constexpr int kMaximumHandleSlots = 65536;
// Check values run 0..1022.
inline constexpr int kCheckValueLimit = 1023;

constexpr int HandleTypeOf(int handle) { return (handle >> 26) & 0x1F; }
constexpr int HandleCheckValueOf(int handle) { return (handle >> 16) & 0x3FF; }
constexpr int HandleSlotOf(int handle) { return handle & 0xFFFF; }
constexpr int MakeHandle(int type, int checkValue, int slot) {
    return (checkValue << 16) + (type << 26) + slot;
}

// Handle type numbers; 10 belongs to networking and is never registered.
inline constexpr int kGraphicHandle = 1;
inline constexpr int kSoftImageHandle = 2;
inline constexpr int kSoundHandle = 3;
inline constexpr int kSoftSoundHandle = 4;
inline constexpr int kMusicHandle = 5;
inline constexpr int kMovieHandle = 6;
inline constexpr int kMaskHandle = 7;
inline constexpr int kFontHandle = 8;
inline constexpr int kNetworkHandle = 10;
inline constexpr int kShaderHandle = 12;
inline constexpr int kModelBaseHandle = 13;
inline constexpr int kModelHandle = 14;
inline constexpr int kVertexBufferHandle = 15;
inline constexpr int kIndexBufferHandle = 16;
inline constexpr int kFileHandle = 17;
inline constexpr int kShadowMapHandle = 18;

// ---- Records and types -----------------------------------------------------------

// The start of every handle record. A type's record derives from it:
//   struct SOUND_RECORD : HANDLE_HEADER { ... };
// Records are allocated zero-filled and never constructed, so they must stay
// plain data (no virtual functions, no members with constructors).
struct HANDLE_HEADER {
    int checkValue;
    int handle;
    int recordSize;
    // Receives -1 when the handle is deleted.
    int* deletionWatch;
    // Loads of this handle queued or running; non-zero means still loading.
    // Touched by the loader's workers: read it through ReadLoadCount.
    int asyncLoadCount;
    int asyncLoadIndex;
    HANDLE_LIST_NODE listNode;
};

inline int ReadLoadCount(const HANDLE_HEADER* record) {
    return std::atomic_ref<int>(const_cast<int&>(record->asyncLoadCount)).load(std::memory_order_acquire);
}

// Called after a record is created (result ignored) and before it is freed
// (result 1 keeps the record).
using HandleCallback = int (*)(HANDLE_HEADER* record);
// For DeleteAllHandles: records for which it returns 0 are deleted.
using HandleFilter = int (*)(HANDLE_HEADER* record);

struct HANDLE_TYPE_INFO {
    bool registered;
    HANDLE_HEADER** slots;
    HANDLE_LIST_NODE liveHead, liveTail;  // newest first
    int typeBits;
    int recordSize;
    int maximumCount;
    int count;
    int lowestSlot, highestSlot;
    int nextCheckValue;  // survives unregistering
    TRACED_LOCK lock;
    HandleCallback createCallback;
    HandleCallback deleteCallback;
    char name[64];
};

// What deleting a record that is still loading asks of the asynchronous
// loader, which hands these in when it makes its lock. Before that nothing
// can be loading, and a wait only sleeps.
struct PENDING_LOAD_OPS {
    // 0 dropped, -1 no load in the slot, -2 the load is running.
    int (*dropLoad)(int slot, bool onlyIfWaiting);
    // Whether the calling thread is a worker running a load of the handle.
    bool (*isRunningLoadOfHandle)(int handle);
    void (*waitForLoadProgress)();
};

struct HANDLE_MANAGER {
    HANDLE_TYPE_INFO types[kHandleTypeCount];
    PENDING_LOAD_OPS pendingLoads;
};

namespace HandleManagerDetail {
// The handle manager's one record. Outside VkHandle.cpp only the validity
// test below reads it.
extern HANDLE_MANAGER state;
}  // namespace HandleManagerDetail

// ---- The validity test -------------------------------------------------------------

enum class HandleUse {
    Ready,             // refuse a record that is still loading
    EvenWhileLoading,  // for the loader itself and for deletion
};

// The record of `handle` when it is a live handle of `type`, else null. Every
// operation that takes a handle starts with it, without a lock:
//   SOUND_RECORD* sound = FindValidRecord<SOUND_RECORD>(handle, kSoundHandle);
//   if (!sound) return -1;
template <class RECORD = HANDLE_HEADER>
inline RECORD* FindValidRecord(int handle, int type, HandleUse use = HandleUse::Ready) {
    static_assert(std::is_base_of_v<HANDLE_HEADER, RECORD> && !std::is_polymorphic_v<RECORD>,
                  "a handle record derives from HANDLE_HEADER and stays plain data");
    if (handle < 0 || type < 0 || type >= kHandleTypeCount || HandleTypeOf(handle) != type)
        return nullptr;
    const HANDLE_TYPE_INFO& info = HandleManagerDetail::state.types[type];
    if (!info.registered) return nullptr;
    int slot = HandleSlotOf(handle);
    if (slot >= info.maximumCount) return nullptr;
    HANDLE_HEADER* record = info.slots[slot];
    if (!record || record->checkValue != HandleCheckValueOf(handle)) return nullptr;
    if (use == HandleUse::Ready && ReadLoadCount(record) != 0) return nullptr;
    return static_cast<RECORD*>(record);
}

// ---- Operations ------------------------------------------------------------------------

// -1 when the type is registered already, out of 0-31, has no slots or more
// than 65536, a record smaller than the header, or the slot table cannot be
// allocated.
int RegisterHandleType(int type, int recordSize, int maximumCount, HandleCallback createCallback,
                       HandleCallback deleteCallback, const char* name);
int UnregisterHandleType(int type);
// wantedHandle -1 for any slot; else its slot (when free) and check value
// are used again.
int AllocateHandle(int type, int wantedHandle);
int DeleteHandle(int handle);
int ResizeHandleRecord(int handle, int newSize);
// filter null deletes every record of the type.
int DeleteAllHandles(int type, HandleFilter filter);
// The validity test without the loading check; the type comes from the handle.
HANDLE_HEADER* FindHandleRecord(int handle);
// The live handle of `type` in the lowest occupied slot after the slot of
// `handle` (-1 starts at the first); -1 when none follows. Walks a type in
// slot order while its records come and go.
int NextHandleInSlotOrder(int type, int handle);
// 1 while loading, 0 when not, -1 for an invalid handle.
int IsHandleLoading(int handle);
// Kept by the loader: QueueAsyncLoad raises the count, and it is lowered
// when the load has run, is dropped, or is left over when the pool closes.
int IncreaseLoadCount(int handle, int loadIndex);
int DecreaseLoadCount(int handle);
int WatchHandleDeletion(int handle, int* watch);
void SetPendingLoadOps(const PENDING_LOAD_OPS& ops);

}  // namespace Velkor
