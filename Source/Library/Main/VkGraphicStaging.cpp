// The staging cache: system-memory textures and surfaces that fill
// default-pool textures, kept by size, format and levels and reused.
#include "Library/Main/VkGraphicInternal.h"

#include <algorithm>

#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

using Platform::GpuFormat;
using Platform::GpuPool;
using Platform::kGpuOk;

// Once this many entries of the requested shape are found busy, TakeStagingEntry stops scanning
// and reports AllBusy instead of making yet another object of that shape.
constexpr int kStagingBusyLimit = 16;

// One fixed array per StagingKind, chosen by StagingEntries. An entry is held while it owns a
// texture or surface and free otherwise; busy marks a held entry that a caller has taken and not
// yet given back.
struct STAGING_CACHE {
    STAGING_ENTRY textures[kStagingCapacity];
    STAGING_ENTRY surfaces[kStagingCapacity];
    // The entries are listed with the first creation failure only.
    bool failureListed;
};
// As a namespace-scope static it starts zeroed, so every entry starts free and not busy, and
// failureListed starts false.
STAGING_CACHE stagingCache;

STAGING_ENTRY* StagingEntries(StagingKind kind) {
    return kind == StagingKind::Texture ? stagingCache.textures : stagingCache.surfaces;
}

bool IsHeld(const STAGING_ENTRY& entry) { return entry.texture || entry.surface; }

// Resetting the entry after the releases makes it free again, with busy false and useCount 0.
void ReleaseStagingEntry(STAGING_ENTRY& entry) {
    ReleaseObject(entry.texture);
    ReleaseObject(entry.surface);
    entry = {};
}

// Strict less-than keeps the earliest of equal counts. Returns null when every entry is busy,
// which TakeStagingEntry reports as AllBusy.
STAGING_ENTRY* LeastUsedIdleEntry(STAGING_ENTRY* entries) {
    STAGING_ENTRY* least = nullptr;
    for (int i = 0; i < kStagingCapacity; ++i)
        if (!entries[i].busy && (!least || entries[i].useCount < least->useCount)) least = &entries[i];
    return least;
}

// The failure line is logged on every call. The list of held entries of this kind is logged only
// until ListStagingOnNextFailure clears the flag again.
void LogStagingFailure(StagingKind kind, Platform::GpuResult result, int width, int height, int formatSlot) {
    ALLOCATION_TOTALS totals = QueryAllocationTotals();
    AddLogFormatted("メモリ%sの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
                    "総確保メモリサイズ:%dByte(%dKByte)",
                    kind == StagingKind::Texture ? "テクスチャ" : "サーフェス", uint32_t(result), width, height,
                    formatSlot, totals.blockCount, int(totals.totalSize), int(totals.totalSize / 1024));
    if (stagingCache.failureListed) return;
    stagingCache.failureListed = true;
    const STAGING_ENTRY* entries = StagingEntries(kind);
    int held = int(std::count_if(entries, entries + kStagingCapacity, IsHeld));
    AddLogFormatted("非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", held);
    for (int i = 0; i < kStagingCapacity; ++i)
        if (IsHeld(entries[i]))
            AddLogFormatted("No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                            entries[i].busy ? 1 : 0, entries[i].useCount, 0, entries[i].width, entries[i].height,
                            entries[i].mipLevels, entries[i].formatSlot);
}

// The object is made from the shape already stored in the entry: a dynamic system-memory texture
// with the entry's levels, or a plain system-memory surface. With no device the result stays an
// error, so the failure is logged like any other.
bool MakeStagingObject(StagingKind kind, STAGING_ENTRY& entry) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    Platform::GpuResult result = Platform::kGpuErrorInvalidCall;
    if (device && kind == StagingKind::Texture)
        result = device->CreateTexture(uint32_t(entry.width), uint32_t(entry.height), uint32_t(entry.mipLevels),
                                       Platform::kGpuUsageDynamic, entry.format, GpuPool::SystemMemory,
                                       &entry.texture);
    else if (device)
        result = device->CreateOffscreenPlainSurface(uint32_t(entry.width), uint32_t(entry.height), entry.format,
                                                     GpuPool::SystemMemory, &entry.surface);
    if (result == kGpuOk) return true;
    // Cleared so that a failed creation cannot leave the entry looking held.
    entry.texture = nullptr;
    entry.surface = nullptr;
    LogStagingFailure(kind, result, entry.width, entry.height, entry.formatSlot);
    return false;
}

}  // namespace

// failureListed is left as it is.
void ReleaseStagingCache() {
    for (STAGING_ENTRY& entry : stagingCache.textures) ReleaseStagingEntry(entry);
    for (STAGING_ENTRY& entry : stagingCache.surfaces) ReleaseStagingEntry(entry);
}

void ListStagingOnNextFailure() { stagingCache.failureListed = false; }

// A Failed take also returns null here, because TakeStagingEntry clears *entry first. Only AllBusy
// waits: it pumps window messages, gives up with null on -1 or a requested end, and otherwise
// sleeps 1 before scanning again.
STAGING_ENTRY* TakeStagingEntryWaiting(StagingKind kind, int width, int height, int formatSlot, int mipLevels) {
    for (;;) {
        STAGING_ENTRY* entry = nullptr;
        StagingTake take = TakeStagingEntry(kind, width, height, formatSlot, mipLevels, &entry);
        if (take != StagingTake::AllBusy) return entry;
        if (PumpWindowMessages() == -1 || IsProcessEndRequested()) return nullptr;
        Platform::Sleep(1);
    }
}

StagingTake TakeStagingEntry(StagingKind kind, int width, int height, int formatSlot, int mipLevels,
                             STAGING_ENTRY** entry) {
    *entry = nullptr;
    STAGING_ENTRY* entries = StagingEntries(kind);
    GpuFormat format = FormatOfSlot(formatSlot);
    STAGING_ENTRY* empty = nullptr;
    int busy = 0;
    // One pass remembers the first free slot, takes the first idle entry of matching shape, and
    // counts matching entries that are busy. The shape compares the format the slot maps to, not
    // the slot number, so two slots with the same format share entries.
    for (int i = 0; i < kStagingCapacity; ++i) {
        STAGING_ENTRY& candidate = entries[i];
        if (!IsHeld(candidate)) {
            if (!empty) empty = &candidate;
            continue;
        }
        if (candidate.width != width || candidate.height != height || candidate.format != format ||
            candidate.mipLevels != mipLevels)
            continue;
        if (!candidate.busy) {
            candidate.busy = true;
            ++candidate.useCount;
            *entry = &candidate;
            return StagingTake::Taken;
        }
        if (++busy == kStagingBusyLimit) return StagingTake::AllBusy;
    }
    // With no free slot, the least-used idle entry of any shape is evicted.
    if (!empty) empty = LeastUsedIdleEntry(entries);
    if (!empty) return StagingTake::AllBusy;
    ReleaseStagingEntry(*empty);
    *empty = {nullptr, nullptr, width, height, formatSlot, format, mipLevels, false, 0};
    // A slot with no format, or a failed creation, leaves the slot free again.
    if (format == GpuFormat::Unknown || !MakeStagingObject(kind, *empty)) {
        *empty = {};
        return StagingTake::Failed;
    }
    empty->busy = true;
    empty->useCount = 1;
    *entry = empty;
    return StagingTake::Taken;
}

// Only clears busy; the object stays held for the next take of the same shape. Null is ignored, so
// a failed take can be given back.
void GiveBackStagingEntry(STAGING_ENTRY* entry) {
    if (entry) entry->busy = false;
}

}  // namespace Velkor
