// The file piece of the platform layer: files, directories and directory
// searches named by library paths. A library path is narrow text (CP932, or
// UTF-8 when a program asked for it: System.h) in which a single-byte "\" or
// "/" separates components; it becomes a UTF-8 native path here (a CP932
// two-byte character whose trail byte is 0x5C stays whole).
#pragma once

#include <cstdint>
#include <string>

#include "Platform/System/System.h"

namespace Platform {

// false when the path holds a character the native side cannot name.
bool ToNativePath(const char* libraryPath, std::string* nativePath);
// The native (UTF-8) path back as narrow text; false when it cannot hold it.
bool ToLibraryPath(const std::string& nativePath, std::string* libraryPath);

enum class FileOpen {
    ReadExisting,           // read only; fails when absent
    ReadWriteOrCreate,      // read and write; created empty when absent
    CreateNew,              // write; fails when the file exists
};

// An open file. `exclusive` refuses a second exclusive open of the same file
// (from this process or another) while this one is open.
struct NativeFile;
NativeFile* OpenFile(const char* libraryPath, FileOpen mode, bool exclusive);
void CloseFile(NativeFile* file);
// -1 on failure.
int64_t QueryFileSize(NativeFile* file);
// origin 0 start, 1 current, 2 end; the new position, or -1.
int64_t SeekFile(NativeFile* file, int64_t offset, int origin);
// Bytes read or written; short at the end of the file or on failure.
size_t ReadFile(NativeFile* file, void* buffer, size_t size);
size_t WriteFile(NativeFile* file, const void* data, size_t size);
bool DeleteFile(const char* libraryPath);
// Replaces `to` by `from` in one step (both in the same file system).
bool RenameFile(const char* fromLibraryPath, const char* toLibraryPath);

// The current directory as a library path ("/" separated, no final
// separator except for the root); false when narrow text cannot hold it.
bool QueryCurrentDirectory(std::string* libraryPath);
bool ChangeCurrentDirectory(const char* libraryPath);

// Directory search with a pattern whose last component may hold "*" and "?"
// (compared ignoring ASCII case); "*.*" matches every name.
struct DirectoryEntry {
    std::string name;  // narrow text
    bool isDirectory = false;
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;  // since 1970, UTC
    // Birth time where the file system keeps one, else the modification time.
    int64_t createdSeconds = 0;
};
struct DirectorySearch;
// null when nothing matches.
DirectorySearch* FindFirstFile(const char* libraryPattern, DirectoryEntry* entry);
// false when no more entries.
bool FindNextFile(DirectorySearch* search, DirectoryEntry* entry);
void EndFind(DirectorySearch* search);

// Wildcards "*" and "?" over bytes, ignoring ASCII case; "*.*" matches every
// name, as the directory search takes it.
bool MatchesFileNamePattern(const char* pattern, const char* name);

// Seconds since 1970 (UTC) as a local calendar date and time.
LocalDateTime ToLocalDateTime(int64_t secondsSince1970);

}  // namespace Platform
