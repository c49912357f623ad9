// The operating-system file layer below file access: ordinary files opened
// for reading, the current directory and the directory search, all through
// the platform, and the search entry and position rules file access shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkLibraryState.h"

namespace Velkor {

inline constexpr int kMaxPath = 260;

struct SEARCH_ENTRY {
    char name[kMaxPath];
    int isDirectory;
    uint64_t size;
    DATE_TIME creationTime;
    DATE_TIME lastWriteTime;
};

// The rules that file-backed streams share (ordinary files and archive
// entries): the target of a seek (-1 when it lies before the start) and the
// whole elements a read may take.
int64_t FileSeekTarget(int64_t position, uint64_t size, int64_t offset, int origin);
uint64_t FileReadElements(int64_t position, uint64_t size, size_t elementSize, size_t count);

// An ordinary file opened for reading; its size is taken once at open.
struct PLAIN_FILE;

// Null when the file is missing, unreadable or memory runs out.
PLAIN_FILE* OpenPlainFile(const char* path);
void ClosePlainFile(PLAIN_FILE* file);
int64_t PlainFilePosition(const PLAIN_FILE* file);
uint64_t PlainFileSize(const PLAIN_FILE* file);
// Targets beyond the end are kept; 0, or -1 when the OS refuses.
int SeekPlainFile(PLAIN_FILE* file, int64_t offset, int origin);
int64_t ReadPlainFile(PLAIN_FILE* file, void* buffer, size_t elementSize, size_t count);
int IsPlainFileAtEnd(const PLAIN_FILE* file);

// The default directory operations of the file table.
int ChangeOsDirectory(const char* path);
int QueryOsDirectory(char* buffer);
// The current directory without a length limit; empty when it cannot be
// named in the system code page.
std::string CurrentOsDirectory();

// Writes the bytes to a new file beside `path` and renames it over it, so a
// failure leaves what was there; false when that fails.
bool ReplaceFileWithBytes(const char* path, const void* data, size_t size);

// The operating system's directory search.
struct OS_SEARCH;
OS_SEARCH* FindFirstOsEntry(const char* pattern, SEARCH_ENTRY* entry);
bool FindNextOsEntry(OS_SEARCH* search, SEARCH_ENTRY* entry);
void EndOsFind(OS_SEARCH* search);

// Copies a name into an entry (truncated to its buffer) with its dates.
void FillSearchEntry(SEARCH_ENTRY* entry, const std::string& name, bool isDirectory,
                     uint64_t size, int64_t createdSeconds, int64_t modifiedSeconds);

}  // namespace Velkor
