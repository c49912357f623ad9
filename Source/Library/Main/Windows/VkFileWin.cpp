// Ordinary files, the current directory and directory searches on the
// platform's file piece.
#include "Library/Main/Windows/VkFileWin.h"

#include <cstring>
#include <new>

#include "Library/Main/VkMemory.h"
#include "Platform/System/Files.h"

namespace Velkor {
namespace {

constexpr const char* kSource = "Source\\Library\\Main\\Windows\\VkFileWin";

DATE_TIME ToDateTime(int64_t seconds) {
    Platform::LocalDateTime local = Platform::ToLocalDateTime(seconds);
    return {local.year, local.month, local.day, local.hour, local.minute, local.second};
}

}  // namespace

// Origin 0 counts from the start and raises a negative offset to 0. Origin 1 counts from the
// current position and origin 2 from the end, and both give -1 when the result falls below 0. For
// example, size 100 with offset -120 from the end gives -1. Any other origin gives 0.
int64_t FileSeekTarget(int64_t position, uint64_t size, int64_t offset, int origin) {
    switch (origin) {
        case 0: return offset < 0 ? 0 : offset;
        case 1: return position + offset < 0 ? -1 : position + offset;
        case 2: return int64_t(size) + offset < 0 ? -1 : int64_t(size) + offset;
        default: return 0;
    }
}

// Counts only whole elements left before the end. For example, position 90, size 100, element size
// 4 and count 5 give 2.
uint64_t FileReadElements(int64_t position, uint64_t size, size_t elementSize, size_t count) {
    if (elementSize == 0) return 0;
    uint64_t remaining = uint64_t(position) < size ? size - uint64_t(position) : 0;
    return count <= remaining / elementSize ? count : remaining / elementSize;
}

struct PLAIN_FILE {
    Platform::NativeFile* file;
    // The size is taken once at open; position is tracked here rather than asked of the platform.
    uint64_t size;
    int64_t position;
    // Set only by a read that finds no whole element left; any successful seek clears it.
    int atEnd;
};

PLAIN_FILE* OpenPlainFile(const char* path) {
    auto* plain = static_cast<PLAIN_FILE*>(AllocateMemory(sizeof(PLAIN_FILE), kSource, __LINE__));
    if (!plain) return nullptr;
    plain->file = Platform::OpenFile(path, Platform::FileOpen::ReadExisting, false);
    int64_t size = plain->file ? Platform::QueryFileSize(plain->file) : -1;
    // A failed open or size query frees the record and returns null.
    if (size < 0) {
        Platform::CloseFile(plain->file);
        FreeMemory(plain);
        return nullptr;
    }
    plain->size = uint64_t(size);
    plain->position = 0;
    plain->atEnd = 0;
    return plain;
}

void ClosePlainFile(PLAIN_FILE* file) {
    if (!file) return;
    Platform::CloseFile(file->file);
    FreeMemory(file);
}

int64_t PlainFilePosition(const PLAIN_FILE* file) { return file->position; }
uint64_t PlainFileSize(const PLAIN_FILE* file) { return file->size; }

int SeekPlainFile(PLAIN_FILE* file, int64_t offset, int origin) {
    int64_t target = FileSeekTarget(file->position, file->size, offset, origin);
    // The position changes only when the platform seek reports landing exactly on the target.
    if (target < 0 || Platform::SeekFile(file->file, target, 0) != target) return -1;
    file->position = target;
    file->atEnd = 0;
    return 0;
}

int64_t ReadPlainFile(PLAIN_FILE* file, void* buffer, size_t elementSize, size_t count) {
    if (elementSize == 0) return 0;
    uint64_t elements = FileReadElements(file->position, file->size, elementSize, count);
    if (elements == 0) {
        file->atEnd = 1;
        return 0;
    }
    size_t bytes = size_t(elements * elementSize);
    size_t delivered = Platform::ReadFile(file->file, buffer, bytes);
    // The position moves by the bytes actually delivered, so a short read can leave it inside an
    // element. Only whole elements are counted in the return.
    file->position += int64_t(delivered);
    return int64_t(delivered / elementSize);
}

// Returns -1 at the end and 0 otherwise.
int IsPlainFileAtEnd(const PLAIN_FILE* file) { return file->atEnd ? -1 : 0; }

int ChangeOsDirectory(const char* path) {
    if (path) Platform::ChangeCurrentDirectory(path);
    return 0;
}

std::string CurrentOsDirectory() {
    std::string directory;
    if (!Platform::QueryCurrentDirectory(&directory)) directory.clear();
    return directory;
}

// The buffer must hold kDirectoryBufferSize bytes. The terminator is copied too, so a failed query
// gives "".
int QueryOsDirectory(char* buffer) {
    std::string directory = CurrentOsDirectory();
    // A directory that does not fit would be a wrong one: report none.
    if (directory.size() >= size_t(kDirectoryBufferSize)) directory.clear();
    memcpy(buffer, directory.c_str(), directory.size() + 1);
    return 0;
}

void FillSearchEntry(SEARCH_ENTRY* entry, const std::string& name, bool isDirectory,
                     uint64_t size, int64_t createdSeconds, int64_t modifiedSeconds) {
    // Names too long for the field are cut to fit, leaving room for the terminator.
    size_t length = name.size() < sizeof entry->name ? name.size() : sizeof entry->name - 1;
    memcpy(entry->name, name.data(), length);
    entry->name[length] = '\0';
    entry->isDirectory = isDirectory ? 1 : 0;
    entry->size = size;
    entry->creationTime = ToDateTime(createdSeconds);
    entry->lastWriteTime = ToDateTime(modifiedSeconds);
}

struct OS_SEARCH {
    Platform::DirectorySearch* search;
};

namespace {

void FillFromPlatform(SEARCH_ENTRY* entry, const Platform::DirectoryEntry& found) {
    // A null entry is allowed: the search still runs, but nothing is filled in.
    if (entry)
        FillSearchEntry(entry, found.name, found.isDirectory, found.size, found.createdSeconds,
                        found.modifiedSeconds);
}

}  // namespace

OS_SEARCH* FindFirstOsEntry(const char* pattern, SEARCH_ENTRY* entry) {
    Platform::DirectoryEntry found;
    Platform::DirectorySearch* search = Platform::FindFirstFile(pattern, &found);
    if (!search) return nullptr;
    auto* record = static_cast<OS_SEARCH*>(AllocateMemory(sizeof(OS_SEARCH), kSource, __LINE__));
    if (!record) {
        Platform::EndFind(search);
        return nullptr;
    }
    record->search = search;
    FillFromPlatform(entry, found);
    return record;
}

bool FindNextOsEntry(OS_SEARCH* search, SEARCH_ENTRY* entry) {
    Platform::DirectoryEntry found;
    if (!Platform::FindNextFile(search->search, &found)) return false;
    FillFromPlatform(entry, found);
    return true;
}

void EndOsFind(OS_SEARCH* search) {
    if (!search) return;
    Platform::EndFind(search->search);
    FreeMemory(search);
}

// ---- Writing a whole file ------------------------------------------------------------

namespace {

// A new file beside `path` holding the data; its name, or "" when none
// could be made and filled (nothing is then left behind).
std::string WriteBesideTarget(const char* path, const void* data, size_t size) {
    // Tries up to 100 names, path.partial0 through path.partial99. CreateNew skips names that
    // already exist. The first file that opens either holds the data or is deleted, and the search
    // then ends.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = std::string(path) + ".partial" + std::to_string(attempt);
        Platform::NativeFile* file = Platform::OpenFile(temporary.c_str(), Platform::FileOpen::CreateNew, false);
        if (!file) continue;
        bool written = Platform::WriteFile(file, data, size) == size;
        Platform::CloseFile(file);
        if (written) return temporary;
        Platform::DeleteFile(temporary.c_str());
        return {};
    }
    return {};
}

}  // namespace

bool ReplaceFileWithBytes(const char* path, const void* data, size_t size) {
    std::string temporary = WriteBesideTarget(path, data, size);
    if (temporary.empty()) return false;
    // The rename puts the complete data in place under path in one step; if it fails, the
    // temporary file is removed.
    if (Platform::RenameFile(temporary.c_str(), path)) return true;
    Platform::DeleteFile(temporary.c_str());
    return false;
}

int ReadProgramFolder(char* buffer, int bufferSize) {
    std::string native, folder;
    if (!Platform::ProgramFolder(&native) || !Platform::ToLibraryPath(native, &folder)) return -1;
    // For example, a folder of 6 characters needs 7 bytes. A null or smaller buffer gets this
    // count back instead of the folder; 0 means it was copied, and -1 means no folder could be
    // found.
    int needed = int(folder.size()) + 1;
    if (!buffer || bufferSize < needed) return needed;
    memcpy(buffer, folder.c_str(), size_t(needed));
    return 0;
}

}  // namespace Velkor
