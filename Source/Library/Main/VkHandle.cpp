// The handle manager: per-type slot tables, handle values with check values,
// the live lists of records, and the cooperation with the asynchronous loader
// so that a record is never freed under a running load.
#include "Library/Main/VkHandle.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkMemory.h"

namespace Velkor {

namespace HandleManagerDetail {
// The handle manager's only state: every type's slot table, lists and counters, plus the loader's
// callbacks. FindValidRecord in the header reads it with no lock.
HANDLE_MANAGER state;
}  // namespace HandleManagerDetail

namespace {

// Passed with a line number to the traced locks and to the allocator, so that each lock and each
// allocation can be traced back to its place here.
constexpr char kSourceName[] = "Source\\Library\\Main\\VkHandle";

// The entry guard of every type-level operation: it gives null for a type outside 0-31 and for one
// that is not registered.
HANDLE_TYPE_INFO* RegisteredType(int type) {
    if (type < 0 || type >= kHandleTypeCount) return nullptr;
    HANDLE_TYPE_INFO* info = &HandleManagerDetail::state.types[type];
    return info->registered ? info : nullptr;
}

void EnterTypeLock(HANDLE_TYPE_INFO& info, int line) { EnterTracedLock(&info.lock, kSourceName, line); }
void LeaveTypeLock(HANDLE_TYPE_INFO& info) { LeaveTracedLock(&info.lock); }

// Wiping the whole record also drops the slot table pointer, the lock and the lists. Only the
// check-value counter is kept, so a type registered again does not start its check values over at
// the same number.
void ClearTypeKeepingCheckValue(HANDLE_TYPE_INFO& info) {
    int nextCheckValue = info.nextCheckValue;
    info = HANDLE_TYPE_INFO{};
    info.nextCheckValue = nextCheckValue;
}

// The wanted handle's slot when free; else slot 0 for an empty type, past the
// highest used, before the lowest used, or the first free one.
int ChooseSlot(const HANDLE_TYPE_INFO& info, int wantedHandle) {
    // A wanted slot is taken only when it is in range and empty. When it is not, a slot is chosen
    // as for a new handle, and AllocateHandle still reuses the wanted check value. For example,
    // with lowest 3 and highest 9 out of 100 slots, the choice is 10; with highest 99, it is 2.
    if (wantedHandle >= 0) {
        int wanted = HandleSlotOf(wantedHandle);
        if (wanted < info.maximumCount && !info.slots[wanted]) return wanted;
    }
    if (info.count == 0) return 0;
    if (info.highestSlot + 1 < info.maximumCount) return info.highestSlot + 1;
    if (info.lowestSlot > 0) return info.lowestSlot - 1;
    // This linear scan is reached only when both ends are taken. It stops inside the table because
    // AllocateHandle has already refused a full type.
    int slot = 0;
    while (info.slots[slot]) ++slot;
    return slot;
}

int NextCheckValue(HANDLE_TYPE_INFO& info) {
    // The counter wraps from 1022 to 0, so values stay within 0..1022. A freshly zeroed type hands
    // out 1 first.
    info.nextCheckValue = info.nextCheckValue + 1 >= kCheckValueLimit ? 0 : info.nextCheckValue + 1;
    return info.nextCheckValue;
}

void NoteSlotUsed(HANDLE_TYPE_INFO& info, int slot) {
    // The lowest and highest fields bound the occupied slots, which keeps the table scans short.
    // The first record sets both bounds to its slot.
    ++info.count;
    if (info.count == 1) {
        info.lowestSlot = info.highestSlot = slot;
    } else {
        info.lowestSlot = std::min(info.lowestSlot, slot);
        info.highestSlot = std::max(info.highestSlot, slot);
    }
}

void NoteSlotFreed(HANDLE_TYPE_INFO& info, int slot) {
    // This must run after the slot is cleared. The walk inward from the freed end stops at the
    // next occupied slot; one must exist, because count is still above zero.
    --info.count;
    if (info.count == 0) {
        info.lowestSlot = info.highestSlot = 0;
    } else if (slot == info.highestSlot) {
        while (!info.slots[info.highestSlot]) --info.highestSlot;
    } else if (slot == info.lowestSlot) {
        while (!info.slots[info.lowestSlot]) ++info.lowestSlot;
    }
}

void FreeRecord(HANDLE_TYPE_INFO& info, HANDLE_HEADER* record) {
    // The order matters: unlink the record, clear its slot, free it, and only then adjust the
    // bounds, because NoteSlotFreed expects the slot to read null already.
    int slot = HandleSlotOf(record->handle);
    RemoveFromHandleList(&record->listNode);
    info.slots[slot] = nullptr;
    FreeMemory(record);
    NoteSlotFreed(info, slot);
}

// A queued load of the record is dropped (the loader lowers the count).
void DropQueuedLoad(HANDLE_HEADER* record) {
    // Nothing happens until the loader has handed in its callbacks. onlyIfWaiting leaves a load
    // that is already running alone, and the result code is ignored.
    const PENDING_LOAD_OPS& loads = HandleManagerDetail::state.pendingLoads;
    if (ReadLoadCount(record) != 0 && loads.dropLoad)
        loads.dropLoad(record->asyncLoadIndex, /*onlyIfWaiting=*/true);
}

// This is false until the loader has handed in its callbacks.
bool IsRunningLoadOn(int handle) {
    const PENDING_LOAD_OPS& loads = HandleManagerDetail::state.pendingLoads;
    return loads.isRunningLoadOfHandle && loads.isRunningLoadOfHandle(handle);
}

// Without the loader's callback, each round of waiting is just a Platform::Sleep(1).
void WaitForLoadProgress() {
    const PENDING_LOAD_OPS& loads = HandleManagerDetail::state.pendingLoads;
    if (loads.waitForLoadProgress)
        loads.waitForLoadProgress();
    else
        Platform::Sleep(1);
}

// Called with the type's lock held and a loading record. Drops a queued load;
// loads still running are waited for with the lock released, so that they
// can take it. A load of the handle running on this very thread (one that
// deletes its own handle) is not waited for. Gives the record again, or null
// when another thread deleted the handle meanwhile.
HANDLE_HEADER* SettlePendingLoads(HANDLE_TYPE_INFO& info, int handle, HANDLE_HEADER* record) {
    DropQueuedLoad(record);
    // A load of this handle running on this same thread cannot finish while we wait, so it is
    // subtracted from the threshold. For example, with a count of 2 and one load of our own,
    // waiting ends at a count of 1.
    int ownLoads = IsRunningLoadOn(handle) ? 1 : 0;
    if (ReadLoadCount(record) <= ownLoads) return record;
    int type = HandleTypeOf(handle);
    LeaveTypeLock(info);
    for (;;) {
        // The record is looked up again on each round, because another thread may delete the
        // handle while the lock is released. A lookup that finds nothing ends the wait.
        HANDLE_HEADER* waited = FindValidRecord(handle, type, HandleUse::EvenWhileLoading);
        if (!waited || ReadLoadCount(waited) <= ownLoads) break;
        WaitForLoadProgress();
    }
    // The lock is taken again and the record looked up once more. The caller must treat null as
    // already deleted.
    EnterTypeLock(info, __LINE__);
    return FindValidRecord(handle, type, HandleUse::EvenWhileLoading);
}

// A null filter accepts every record. Otherwise a record is accepted only when the filter returns
// 0.
bool Accepts(HandleFilter filter, HANDLE_HEADER* record) { return !filter || filter(record) == 0; }

}  // namespace

// ---- Handle lists ------------------------------------------------------------

void InitHandleList(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* tail) {
    *head = {-1, nullptr, nullptr, tail};
    *tail = {-1, nullptr, head, nullptr};
}

// The list must have been set up by InitHandleList. Inserting right after the head keeps the list
// newest first.
void AddToHandleList(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* node, int handle, void* data) {
    node->handle = handle;
    node->data = data;
    node->previous = head;
    node->next = head->next;
    head->next->previous = node;
    head->next = node;
}

// The node must be linked. Its own pointers are cleared once its neighbours are joined.
void RemoveFromHandleList(HANDLE_LIST_NODE* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->previous = node->next = nullptr;
}

// ---- Types -------------------------------------------------------------------

int RegisterHandleType(int type, int recordSize, int maximumCount, HandleCallback createCallback,
                       HandleCallback deleteCallback, const char* name) {
    if (type < 0 || type >= kHandleTypeCount || maximumCount <= 0 ||
        maximumCount > kMaximumHandleSlots || recordSize < int(sizeof(HANDLE_HEADER)))
        return -1;
    HANDLE_TYPE_INFO& info = HandleManagerDetail::state.types[type];
    if (info.registered) return -1;
    ClearTypeKeepingCheckValue(info);
    info.recordSize = recordSize;
    info.createCallback = createCallback;
    info.deleteCallback = deleteCallback;
    // This puts the type into bits 26-30, the same place MakeHandle uses.
    info.typeBits = type << 26;
    info.maximumCount = maximumCount;
    if (name) {
        // A name longer than 63 characters is cut and always terminated. A null name leaves the
        // name empty, since the record was just wiped.
        size_t length = strnlen(name, sizeof info.name - 1);
        memcpy(info.name, name, length);
        info.name[length] = '\0';
    }
    info.slots = static_cast<HANDLE_HEADER**>(
        AllocateZeroedMemory(size_t(maximumCount) * sizeof(HANDLE_HEADER*), kSourceName, __LINE__));
    // On this failure the type stays unregistered and no lock has been made.
    if (!info.slots) return -1;
    InitHandleList(&info.liveHead, &info.liveTail);
    InitTracedLock(&info.lock);
    // registered is set last, so that FindValidRecord never sees a type that is only half set up.
    info.registered = true;
    return 0;
}

int UnregisterHandleType(int type) {
    HANDLE_TYPE_INFO* info = RegisteredType(type);
    if (!info) return -1;
    // All records are deleted while the type still counts as registered, because DeleteHandle and
    // DeleteAllHandles both refuse a type that RegisteredType rejects.
    DeleteAllHandles(type, nullptr);
    info->registered = false;
    FreeMemory(info->slots);
    DeleteTracedLock(&info->lock);
    ClearTypeKeepingCheckValue(*info);
    return 0;
}

// ---- Handles -------------------------------------------------------------------

int AllocateHandle(int type, int wantedHandle) {
    HANDLE_TYPE_INFO* info = RegisteredType(type);
    if (!info) return -1;
    EnterTypeLock(*info, __LINE__);
    // A full type is refused here, with its name and limit logged. This check is also what
    // guarantees that ChooseSlot's scan finds a free slot.
    if (info->count == info->maximumCount) {
        LeaveTypeLock(*info);
        AddLogFormatted("%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません",
                        info->name, info->maximumCount);
        return -1;
    }
    int slot = ChooseSlot(*info, wantedHandle);
    auto* record = static_cast<HANDLE_HEADER*>(
        AllocateZeroedMemory(size_t(info->recordSize), kSourceName, __LINE__));
    if (!record) {
        LeaveTypeLock(*info);
        AddLogFormatted("%sハンドルのデータを格納するメモリ領域の確保に失敗しました", info->name);
        return -1;
    }
    // A wanted handle's check value is reused even when its slot was taken and another slot was
    // chosen.
    record->checkValue = wantedHandle >= 0 ? HandleCheckValueOf(wantedHandle) : NextCheckValue(*info);
    record->recordSize = info->recordSize;
    // For example, type 3, check value 5 and slot 7 give 201326592 + 327680 + 7 = 201654279.
    record->handle = MakeHandle(type, record->checkValue, slot);
    info->slots[slot] = record;
    NoteSlotUsed(*info, slot);
    AddToHandleList(&info->liveHead, &record->listNode, record->handle, record);
    // The callback runs under the type lock, with the record already findable. Its result is
    // ignored.
    if (info->createCallback) info->createCallback(record);
    int handle = record->handle;
    LeaveTypeLock(*info);
    return handle;
}

int DeleteHandle(int handle) {
    if (handle < 0) return -1;
    int type = HandleTypeOf(handle);
    HANDLE_TYPE_INFO* info = RegisteredType(type);
    if (!info) return -1;
    EnterTypeLock(*info, __LINE__);
    // The lookup looks past loading, so a record that is still loading can still be deleted.
    HANDLE_HEADER* record = FindValidRecord(handle, type, HandleUse::EvenWhileLoading);
    // The watch is set to -1 before any wait for loads.
    if (record && record->deletionWatch) *record->deletionWatch = -1;
    // This may release and retake the lock, and it gives null when the handle was deleted in the
    // meantime.
    if (record && ReadLoadCount(record) != 0) record = SettlePendingLoads(*info, handle, record);
    if (!record) {
        LeaveTypeLock(*info);
        return -1;
    }
    // When the delete callback returns 1, the record stays in its slot and in the live list, so
    // the handle stays valid.
    if (!(info->deleteCallback && info->deleteCallback(record) == 1)) FreeRecord(*info, record);
    LeaveTypeLock(*info);
    return 0;
}

int ResizeHandleRecord(int handle, int newSize) {
    // This first lookup is made without the lock: it rejects a dead handle quickly and returns
    // early when the size is unchanged. The lookup is repeated under the lock because the record
    // may have gone in between.
    HANDLE_HEADER* record = FindHandleRecord(handle);
    if (!record || newSize < int(sizeof(HANDLE_HEADER))) return -1;
    if (record->recordSize == newSize) return 0;
    HANDLE_TYPE_INFO& info = HandleManagerDetail::state.types[HandleTypeOf(handle)];
    EnterTypeLock(info, __LINE__);
    record = FindHandleRecord(handle);
    auto* moved = record ? static_cast<HANDLE_HEADER*>(
                               ReallocateMemory(record, size_t(newSize), kSourceName, __LINE__))
                         : nullptr;
    if (!moved) {
        LeaveTypeLock(info);
        return -1;
    }
    // When the reallocation moves the record, the neighbours in the live list and the slot table
    // still point to the old address, so all three links are set to the new place.
    if (moved != record) {
        HANDLE_LIST_NODE* node = &moved->listNode;
        node->data = moved;
        node->previous->next = node;
        node->next->previous = node;
        info.slots[HandleSlotOf(handle)] = moved;
    }
    moved->recordSize = newSize;
    LeaveTypeLock(info);
    return 0;
}

int DeleteAllHandles(int type, HandleFilter filter) {
    HANDLE_TYPE_INFO* info = RegisteredType(type);
    if (!info) return -1;
    // First take the queued loads away, so that no worker starts one of them
    // while the records are deleted one by one.
    EnterTypeLock(*info, __LINE__);
    // Only slots between the bounds are visited, and of these only records the filter accepts get
    // their queued loads dropped.
    for (int slot = info->lowestSlot; slot <= info->highestSlot; ++slot) {
        HANDLE_HEADER* record = info->slots[slot];
        if (record && Accepts(filter, record)) DropQueuedLoad(record);
    }
    int firstSlot = info->lowestSlot;
    LeaveTypeLock(*info);

    // highestSlot is read again at each step, because records may come and go between steps.
    // DeleteHandle is called outside the lock because it takes the lock itself.
    for (int slot = firstSlot;; ++slot) {
        EnterTypeLock(*info, __LINE__);
        bool pastEnd = slot > info->highestSlot;
        HANDLE_HEADER* record = pastEnd ? nullptr : info->slots[slot];
        int handle = record && Accepts(filter, record) ? record->handle : -1;
        LeaveTypeLock(*info);
        if (pastEnd) break;
        if (handle != -1) DeleteHandle(handle);
    }
    return 0;
}

HANDLE_HEADER* FindHandleRecord(int handle) {
    return FindValidRecord(handle, HandleTypeOf(handle), HandleUse::EvenWhileLoading);
}

int NextHandleInSlotOrder(int type, int handle) {
    HANDLE_TYPE_INFO* info = RegisteredType(type);
    if (!info) return -1;
    EnterTypeLock(*info, __LINE__);
    int next = -1;
    // A negative handle starts the walk at the lowest slot. Otherwise only the slot bits of the
    // handle are used, so it need not still be live. For example, with slots 2, 5 and 9 live, a
    // handle in slot 5 gives the handle in 9, and one in 9 gives -1.
    int first = handle < 0 ? info->lowestSlot : HandleSlotOf(handle) + 1;
    for (int slot = first; info->count > 0 && slot <= info->highestSlot && next == -1; ++slot)
        if (info->slots[slot]) next = info->slots[slot]->handle;
    LeaveTypeLock(*info);
    return next;
}

int IsHandleLoading(int handle) {
    HANDLE_HEADER* record = FindHandleRecord(handle);
    if (!record) return -1;
    // The lookup ignores loading, so a loading handle is found rather than reported as invalid.
    return ReadLoadCount(record) != 0 ? 1 : 0;
}

int IncreaseLoadCount(int handle, int loadIndex) {
    HANDLE_HEADER* record = FindHandleRecord(handle);
    if (!record) return -1;
    // Only the latest load index is kept; DropQueuedLoad hands it to the loader. It is stored
    // before the count is raised.
    std::atomic_ref<int>(record->asyncLoadIndex).store(loadIndex, std::memory_order_relaxed);
    std::atomic_ref<int>(record->asyncLoadCount).fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int DecreaseLoadCount(int handle) {
    HANDLE_HEADER* record = FindHandleRecord(handle);
    if (!record) return -1;
    std::atomic_ref<int> count(record->asyncLoadCount);
    // The compare-and-swap loop never takes the count below zero. A decrease at zero changes
    // nothing and still returns 0.
    int current = count.load(std::memory_order_acquire);
    while (current > 0 && !count.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
    }
    return 0;
}

// One watch is kept per record, and a new one replaces the old. DeleteHandle writes -1 through it.
int WatchHandleDeletion(int handle, int* watch) {
    HANDLE_HEADER* record = FindHandleRecord(handle);
    if (!record) return -1;
    HANDLE_TYPE_INFO& info = HandleManagerDetail::state.types[HandleTypeOf(handle)];
    EnterTypeLock(info, __LINE__);
    record = FindHandleRecord(handle);
    if (record) record->deletionWatch = watch;
    LeaveTypeLock(info);
    return record ? 0 : -1;
}

// This is a plain copy, made without any lock.
void SetPendingLoadOps(const PENDING_LOAD_OPS& ops) { HandleManagerDetail::state.pendingLoads = ops; }

}  // namespace Velkor
