// The default file operations. A path is looked up first in the archives
// named after its folders (FOLDER.VKA stands in for FOLDER); only when no
// such archive exists is the ordinary file opened, read-only.
#include "Library/Main/VkArchive_.h"

#include <cstring>

#include "Library/Main/VkArchiveZip.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/Windows/VkFileWin.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

// File label passed with __LINE__ to the traced lock and the allocator, so each lock entry and
// allocation can be traced back to this file.
constexpr const char* kSource = "Source\\Library\\Main\\VkArchive_";

// Where a stream or a search reads: the operating system's files or an
// archive. Search records are zero-filled, so the OS is 0.
enum SourceKind : int { kOsFiles = 0, kInArchive = 1 };

// One open stream. kind says which pointer is live: plain for OS files, archiveFile for archive
// entries. For an archive entry, archiveIndex names the archives-table entry whose reference the
// stream holds until DefaultCloseStream gives it back.
struct OPEN_FILE_SLOT {
    SourceKind kind;
    PLAIN_FILE* plain;
    int archiveIndex;
    ARCHIVE_FILE* archiveFile;
};

// A slot in the archives table. references counts the streams, searches and lookups still holding
// the archive. At zero the archive stays open as a cache until CloseUnusedArchives reclaims it.
// path is compared byte for byte, so two spellings of one file would get two entries.
struct ARCHIVE_ENTRY {
    ARCHIVE* archive;
    std::string path;  // as opened, extension included
    int references;
};

// The last folder found to have an archive, so later paths under that folder skip the per-folder
// probing. prefix is the upper-cased full folder path without a trailing separator; path is the
// archive file that was opened for it.
struct REMEMBERED_ARCHIVE {
    std::string prefix;  // upper case, compared ignoring ASCII case
    std::string path;
};

// The address of this record is itself the search handle returned by DefaultFindFirst. kind
// decides which of osSearch and archiveSearch is live.
struct SEARCH_RECORD {
    SourceKind kind;
    int archiveIndex;
    OS_SEARCH* osSearch;
    ARCHIVE_SEARCH* archiveSearch;
};

// All state shared by the default operations, guarded by lock. openCount equals the number of
// non-null slots and archiveCount the number of entries with an archive; the open paths rely on
// both counts to know a free slot exists.
struct ARCHIVE_ACCESS_STATE {
    bool started = false;
    TRACED_LOCK lock{};
    OPEN_FILE_SLOT* slots[kMaxOpenStreams] = {};
    int openCount = 0;
    ARCHIVE_ENTRY archives[kMaxArchives] = {};
    int archiveCount = 0;
    REMEMBERED_ARCHIVE remembered;
};

// The single instance; a static object, so it starts zeroed and not started.
ARCHIVE_ACCESS_STATE archiveAccess;

class ArchiveLock {
public:
    // The first use of any locked operation starts access lazily. StartArchiveAccess enters and
    // leaves the lock on its own, so it must finish before this constructor enters it.
    ArchiveLock() {
        if (!archiveAccess.started) StartArchiveAccess();
        // These scopes nest: DefaultOpenStream holds one while FindArchiveForPath and
        // ReleaseArchive open their own.
        EnterTracedLock(&archiveAccess.lock, kSource, __LINE__);
    }
    ~ArchiveLock() { LeaveTracedLock(&archiveAccess.lock); }
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
};

// Closes every archive that no stream, search or lookup references. Clearing path keeps
// OpenArchiveByPath from matching a closed entry, and the count drop frees room for a new archive.
void CloseUnusedArchives() {
    for (ARCHIVE_ENTRY& entry : archiveAccess.archives) {
        if (!entry.archive || entry.references != 0) continue;
        CloseArchive(entry.archive);
        entry.archive = nullptr;
        entry.path.clear();
        --archiveAccess.archiveCount;
    }
}

// Index of the archive at `path` with one more reference, or -1.
int OpenArchiveByPath(const std::string& path) {
    // First reuse an already open archive with exactly this path, adding a reference; this also
    // reopens nothing when the same folder is probed again.
    for (int i = 0; i < kMaxArchives; ++i) {
        ARCHIVE_ENTRY& entry = archiveAccess.archives[i];
        if (entry.archive && entry.path == path) {
            ++entry.references;
            return i;
        }
    }
    // A full table is first trimmed of unreferenced archives. If all kMaxArchives are still
    // referenced, no new archive can be opened and the lookup fails with -1.
    if (archiveAccess.archiveCount == kMaxArchives) CloseUnusedArchives();
    if (archiveAccess.archiveCount == kMaxArchives) return -1;
    // OpenArchive returns null for a missing or unreadable file, which is the usual outcome when
    // probing a folder that has no archive.
    ARCHIVE* archive = OpenArchive(path.c_str());
    if (!archive) return -1;
    // The count is below the limit here, so a free entry exists. The new entry starts with one
    // reference, for the caller.
    for (int i = 0; i < kMaxArchives; ++i) {
        ARCHIVE_ENTRY& entry = archiveAccess.archives[i];
        if (entry.archive) continue;
        entry = {archive, path, 1};
        ++archiveAccess.archiveCount;
        return i;
    }
    CloseArchive(archive);
    return -1;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The archive of one folder prefix: PREFIX.VKA, PREFIX.vka, or on file
// systems that keep case the folder's name in upper case + ".VKA", so that
// "zip -r DATA.VKA data" stands in for the folder data.
int OpenArchiveOfFolder(const std::string& prefix, std::string* path) {
    // For the prefix "C:\Game\data", nameStart is 8 and the candidates tried in order are
    // "C:\Game\data.VKA", "C:\Game\data.vka", then the folder path with the name part passed
    // through UpperCasedPath plus ".VKA".
    size_t nameStart = LastPathSeparator(prefix) + 1;  // npos + 1 is 0
    std::string upperName = prefix.substr(0, nameStart) + UpperCasedPath(prefix.substr(nameStart)) + ".VKA";
    for (const std::string& candidate : {prefix + ".VKA", prefix + ".vka", upperName}) {
        *path = candidate;
        int index = OpenArchiveByPath(*path);
        if (index != -1) return index;
    }
    return -1;
}

// Matches only a path strictly inside the remembered folder. With prefix "C:\GAME\DATA",
// "C:\GAME\DATA\BG\A.BMP" matches and innerPath becomes "BG\A.BMP" in the caller's own case, while
// "C:\GAME\DATA" and "C:\GAME\DATAX\A" do not. A match is final: the caller does not probe again
// even when the archive cannot be reopened.
bool LookUpRemembered(const std::string& full, const std::string& upper, ARCHIVE_LOOKUP* lookup) {
    const REMEMBERED_ARCHIVE& remembered = archiveAccess.remembered;
    size_t length = remembered.prefix.size();
    if (length == 0 || upper.size() <= length || upper.compare(0, length, remembered.prefix) != 0 ||
        !IsSeparator(upper[length]))
        return false;
    // Adds a reference, or reopens the archive if CloseUnusedArchives closed it; -1 when neither
    // works.
    lookup->archiveIndex = OpenArchiveByPath(remembered.path);
    lookup->innerPath = full.substr(length + 1);
    return true;
}

// The tag bits keep every handle non-zero, so 0 stays free to mean that the open failed. Index 5
// becomes 0xF0000005.
STREAM_HANDLE AsHandle(int index) { return STREAM_HANDLE(index) | kStreamHandleTag; }

// Rejects values without all tag bits, indexes past the table, and closed slots, which are null.
// The lock is not taken here.
OPEN_FILE_SLOT* SlotOf(STREAM_HANDLE stream) {
    if ((stream & kStreamHandleTag) != kStreamHandleTag) return nullptr;
    STREAM_HANDLE index = stream & ~kStreamHandleTag;
    return index < STREAM_HANDLE(kMaxOpenStreams) ? archiveAccess.slots[index] : nullptr;
}

// ---- The default operations ---------------------------------------------------------

bool OpenSlotFile(OPEN_FILE_SLOT* slot, const char* path) {
    ARCHIVE_LOOKUP lookup;
    // An archive for a folder hides the real folder: when the archive lacks the file, the open
    // fails and does not fall back to an OS file.
    if (FindArchiveForPath(path, &lookup)) {
        slot->kind = kInArchive;
        slot->archiveIndex = lookup.archiveIndex;
        slot->archiveFile = OpenArchiveFile(archiveAccess.archives[lookup.archiveIndex].archive,
                                            lookup.innerPath.c_str());
        // The lookup took a reference; a failed entry open must give it back, or the archive could
        // never be reclaimed.
        if (!slot->archiveFile) ReleaseArchive(lookup.archiveIndex);
        return slot->archiveFile != nullptr;
    }
    slot->kind = kOsFiles;
    slot->plain = OpenPlainFile(path);
    return slot->plain != nullptr;
}

// The three int arguments are ignored; every stream is opened read-only.
STREAM_HANDLE DefaultOpenStream(const char* path, int, int, int) {
    if (!path) return 0;
    ArchiveLock lock;
    if (archiveAccess.openCount >= kMaxOpenStreams) {
        AddLogText("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    // openCount below kMaxOpenStreams means a null slot exists, and this scan relies on that to
    // stay inside the table.
    int index = 0;
    while (archiveAccess.slots[index]) ++index;
    // Zero-filled, so kind starts as kOsFiles and the unused pointer stays null.
    auto* slot = static_cast<OPEN_FILE_SLOT*>(AllocateZeroedMemory(sizeof(OPEN_FILE_SLOT), kSource, __LINE__));
    if (!slot) {
        AddLogText("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    if (!OpenSlotFile(slot, path)) {
        FreeMemory(slot);
        return 0;
    }
    // The slot is published only after the open succeeded, so SlotOf never sees a half-opened
    // stream.
    archiveAccess.slots[index] = slot;
    ++archiveAccess.openCount;
    return AsHandle(index);
}

int DefaultCloseStream(STREAM_HANDLE stream) {
    ArchiveLock lock;
    OPEN_FILE_SLOT* slot = SlotOf(stream);
    if (!slot) return -1;
    if (slot->kind == kInArchive) {
        CloseArchiveFile(slot->archiveFile);
        // Drops the stream's reference; the archive itself stays open for reuse until it is
        // reclaimed.
        ReleaseArchive(slot->archiveIndex);
    } else {
        ClosePlainFile(slot->plain);
    }
    FreeMemory(slot);
    // SlotOf has already checked the tag and range, so the masked index is a valid table position.
    archiveAccess.slots[stream & ~kStreamHandleTag] = nullptr;
    --archiveAccess.openCount;
    return 0;
}

// Position, seek, read and end-of-file queries take no lock; they touch only their own slot's
// file.
int64_t DefaultGetPosition(STREAM_HANDLE stream) {
    OPEN_FILE_SLOT* slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->kind == kInArchive ? ArchiveFilePosition(slot->archiveFile) : PlainFilePosition(slot->plain);
}

int DefaultSetPosition(STREAM_HANDLE stream, int64_t offset, int origin) {
    OPEN_FILE_SLOT* slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->kind == kInArchive ? SeekArchiveFile(slot->archiveFile, offset, origin)
                           : SeekPlainFile(slot->plain, offset, origin);
}

int64_t DefaultRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream) {
    OPEN_FILE_SLOT* slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->kind == kInArchive ? ReadArchiveFile(slot->archiveFile, buffer, elementSize, count)
                           : ReadPlainFile(slot->plain, buffer, elementSize, count);
}

int DefaultAtEnd(STREAM_HANDLE stream) {
    OPEN_FILE_SLOT* slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->kind == kInArchive ? IsArchiveFileAtEnd(slot->archiveFile) : IsPlainFileAtEnd(slot->plain);
}

// Reports 1 for any live handle and -1 otherwise, with no work to wait for.
int DefaultIdle(STREAM_HANDLE stream) { return SlotOf(stream) ? 1 : -1; }

// Failure is -1; success is the record's address cast to a handle.
SEARCH_HANDLE DefaultFindFirst(const char* pattern, SEARCH_ENTRY* entry) {
    if (!pattern) return -1;
    ArchiveLock lock;
    auto* record = static_cast<SEARCH_RECORD*>(AllocateZeroedMemory(sizeof(SEARCH_RECORD), kSource, __LINE__));
    if (!record) return -1;
    ARCHIVE_LOOKUP lookup;
    if (FindArchiveForPath(pattern, &lookup)) {
        record->kind = kInArchive;
        record->archiveIndex = lookup.archiveIndex;
        record->archiveSearch = FindFirstArchiveEntry(archiveAccess.archives[lookup.archiveIndex].archive,
                                                      lookup.innerPath.c_str(), entry);
        // A search with no match returns null, and its archive reference is given back.
        if (!record->archiveSearch) ReleaseArchive(lookup.archiveIndex);
    } else {
        record->osSearch = FindFirstOsEntry(pattern, entry);
    }
    // Only one of the two pointers can be set, since the record started zeroed; none set means
    // nothing matched.
    if (!record->archiveSearch && !record->osSearch) {
        FreeMemory(record);
        return -1;
    }
    return reinterpret_cast<SEARCH_HANDLE>(record);
}

int DefaultFindNext(SEARCH_HANDLE search, SEARCH_ENTRY* entry) {
    // 0 and -1 are never valid record addresses, so both are refused as handles.
    if (search == -1 || search == 0) return -1;
    auto* record = reinterpret_cast<SEARCH_RECORD*>(search);
    bool found = record->kind == kInArchive ? FindNextArchiveEntry(record->archiveSearch, entry)
                                   : FindNextOsEntry(record->osSearch, entry);
    return found ? 0 : -1;
}

int DefaultEndFind(SEARCH_HANDLE search) {
    if (search == -1 || search == 0) return -1;
    // The lock is needed because ReleaseArchive changes the shared archives table.
    ArchiveLock lock;
    auto* record = reinterpret_cast<SEARCH_RECORD*>(search);
    if (record->kind == kInArchive) {
        EndArchiveFind(record->archiveSearch);
        ReleaseArchive(record->archiveIndex);
    } else {
        EndOsFind(record->osSearch);
    }
    FreeMemory(record);
    return 0;
}

}  // namespace

bool FindArchiveForPath(const char* path, ARCHIVE_LOOKUP* lookup) {
    std::string current = CurrentOsDirectory();
    // Without the current directory a relative path's folders are unknown:
    // probing from the root would find archives that are none of them.
    if (current.empty() && !IsSeparator(path[0])) {
        AddLogText("カレントディレクトリが取得できないため、アーカイブを検索しません\n");
        return false;
    }
    // Relative paths become full paths against the current directory, so every folder on the path
    // can be probed.
    std::string full = FullPathOf(path, current.c_str(), false);
    std::string upper = UpperCasedPath(full);
    ArchiveLock lock;
    // The remembered folder is checked before any probing.
    if (LookUpRemembered(full, upper, lookup)) return lookup->archiveIndex != -1;
    // For a UNC path the two leading separators are skipped. "\\srv\share\data\a.bmp" then probes
    // "\\srv", "\\srv\share" and "\\srv\share\data", never "\" alone.
    size_t start = full.compare(0, 2, "\\\\") == 0 ? 2 : 0;
    for (size_t i = start; i < full.size(); ++i) {
        // The second byte of a two-byte character can equal a separator's code, so it is stepped
        // over rather than taken as a folder boundary.
        if (IsLeadByte(static_cast<unsigned char>(full[i])) && i + 1 < full.size()) {
            ++i;
            continue;
        }
        // A separator at position 0 would give an empty prefix.
        if (!IsSeparator(full[i]) || i == 0) continue;
        std::string archivePath;
        // The shallowest folder with an archive wins. "C:\Game\data\bg\a.bmp" probes "C:",
        // "C:\Game" and "C:\Game\data" in turn, three candidate names each, and never reaches "bg"
        // once "data" has an archive.
        int index = OpenArchiveOfFolder(full.substr(0, i), &archivePath);
        if (index == -1) continue;
        // Remembered so later paths in the same folder skip the probing.
        archiveAccess.remembered = {upper.substr(0, i), archivePath};
        lookup->archiveIndex = index;
        lookup->innerPath = full.substr(i + 1);
        return true;
    }
    return false;
}

// Ignores -1 and other out-of-range indexes, and never lets a count go below zero.
void ReleaseArchive(int archiveIndex) {
    ArchiveLock lock;
    if (archiveIndex < 0 || archiveIndex >= kMaxArchives) return;
    ARCHIVE_ENTRY& entry = archiveAccess.archives[archiveIndex];
    if (entry.archive && entry.references > 0) --entry.references;
}

// Unlocked reads of the counters; values may be stale while other threads open or close.
int CountOpenStreams() { return archiveAccess.openCount; }
int CountOpenArchives() { return archiveAccess.archiveCount; }

// Returns -1 when already started. After an end and a restart, archives still referenced by open
// streams remain in the table; only unreferenced ones are closed here.
int StartArchiveAccess() {
    if (archiveAccess.started) return -1;
    InitTracedLock(&archiveAccess.lock);
    archiveAccess.started = true;
    EnterTracedLock(&archiveAccess.lock, kSource, __LINE__);
    CloseUnusedArchives();
    archiveAccess.remembered = {};
    LeaveTracedLock(&archiveAccess.lock);
    return 0;
}

// Archives still referenced by open streams stay open. Once the lock is deleted, the next
// ArchiveLock starts access again.
int EndArchiveAccess() {
    if (!archiveAccess.started) return -1;
    EnterTracedLock(&archiveAccess.lock, kSource, __LINE__);
    CloseUnusedArchives();
    archiveAccess.remembered = {};
    LeaveTracedLock(&archiveAccess.lock);
    DeleteTracedLock(&archiveAccess.lock);
    archiveAccess.started = false;
    return 0;
}

int InstallFileAccessOps() {
    // The table is positional: each function's place in it must match the slot it fills.
    SetFileAccessOps({DefaultOpenStream, DefaultCloseStream, DefaultGetPosition, DefaultSetPosition,
                      DefaultRead, DefaultAtEnd, DefaultIdle, ChangeOsDirectory, QueryOsDirectory,
                      DefaultFindFirst, DefaultFindNext, DefaultEndFind});
    return 0;
}

}  // namespace Velkor
