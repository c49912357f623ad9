// File access: the table of file operations every read of the library goes
// through, the per-stream operation tables (file and memory streams), full
// paths, and the file handle type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/Windows/VkFileWin.h"

namespace Velkor {

// A stream handle: the slot index | 0xF0000000 for file streams, the address
// of the MEMORY_STREAM for memory streams (hence pointer-wide); 0 = none.
using STREAM_HANDLE = uintptr_t;
// A directory search handle; -1 = none.
using SEARCH_HANDLE = intptr_t;

// The twelve file operations, in their fixed order.
struct FILE_ACCESS_OPS {
    // 0 on failure.
    STREAM_HANDLE (*OpenStream)(const char* path, int useCache, int blockRead, int asynchronous);
    // 0; -1 for an unknown handle.
    int (*CloseStream)(STREAM_HANDLE stream);
    // Byte position; -1 for an unknown handle.
    int64_t (*GetStreamPosition)(STREAM_HANDLE stream);
    // origin 0 start, 1 current, 2 end; 0 or -1.
    int (*SetStreamPosition)(STREAM_HANDLE stream, int64_t offset, int origin);
    // Whole elements read; -1 for an unknown handle.
    int64_t (*ReadStream)(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream);
    int (*IsStreamAtEnd)(STREAM_HANDLE stream);
    int (*IsStreamIdle)(STREAM_HANDLE stream);
    int (*ChangeDirectory)(const char* path);
    // buffer of at least kDirectoryBufferSize bytes.
    int (*QueryDirectory)(char* buffer);
    // -1 when nothing matches; entry may be null.
    SEARCH_HANDLE (*FindFirstEntry)(const char* pattern, SEARCH_ENTRY* entry);
    // 0; -1 when no more entries.
    int (*FindNextEntry)(SEARCH_HANDLE search, SEARCH_ENTRY* entry);
    int (*EndFind)(SEARCH_HANDLE search);
};

// The six per-stream operations; same arguments and results as the file
// operations of the same names. ReleaseStream closes or frees the stream.
struct STREAM_OPS {
    int64_t (*GetStreamPosition)(STREAM_HANDLE stream);
    int (*SetStreamPosition)(STREAM_HANDLE stream, int64_t offset, int origin);
    int64_t (*ReadStream)(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream);
    int (*IsStreamAtEnd)(STREAM_HANDLE stream);
    int (*IsStreamIdle)(STREAM_HANDLE stream);
    int (*ReleaseStream)(STREAM_HANDLE stream);
};

// What a reader of image or sound data gets: one stream and its operations.
struct STREAM_SOURCE {
    STREAM_OPS ops;
    STREAM_HANDLE handle;
};

// A stream over a block of memory that stays the caller's.
struct MEMORY_STREAM {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
    int atEnd;
};

// The current table. Every caller reads it at the moment of the call.
const FILE_ACCESS_OPS& FileAccessOps();
void SetFileAccessOps(const FILE_ACCESS_OPS& ops);
// The file stream operations (forwarding to the current table) and the
// memory stream operations.
const STREAM_OPS& FileStreamOps();
const STREAM_OPS& MemoryStreamOps();

// Null when memory runs out. Released through MemoryStreamOps().ReleaseStream.
MEMORY_STREAM* OpenMemoryStream(const void* data, uint32_t size);
// A stream source over a file opened through the current table (handle 0
// when it cannot be opened), or over a new memory stream.
STREAM_SOURCE OpenFileStreamSource(const char* path);
STREAM_SOURCE OpenMemoryStreamSource(const void* data, uint32_t size);

// Byte-sized helpers for readers: exactly `size` bytes or false.
bool ReadStreamBytes(const STREAM_SOURCE& source, void* buffer, size_t size);
bool SeekStream(const STREAM_SOURCE& source, int64_t offset, int origin);
// Bytes from the current position to the end, the position left unchanged;
// -1 when the stream cannot tell.
int64_t RemainingStreamBytes(const STREAM_SOURCE& source);

// Path text helpers that keep two-byte characters whole: the index of the
// last "\" or "/" (npos when none), and single-byte ASCII letters upper-cased.
size_t LastPathSeparator(const std::string& path);
std::string UpperCasedPath(const std::string& path);

// Full path of `path` against `currentDirectory` (absent: the current
// directory of the table) into `out` of `outSize` bytes. Drive-letter and
// "\\server" forms are joined with "\"; a POSIX current directory ("/...")
// is joined with "/", and a path starting with one separator is then taken
// from the root. -1 (out empty) when the result does not fit.
int MakeFullPath(const char* path, char* out, const char* currentDirectory,
                 size_t outSize = kMaxPath);
// The same without a size limit; `upperCase` turns single-byte ASCII letters
// to upper case, the current directory included (the form the archive lookup
// compares with). Absent current directory: the operating system's.
std::string FullPathOf(const char* path, const char* currentDirectory, bool upperCase);

// File handles (type 17): the type only; no operation here creates them.
int StartFileAccess();
int EndFileAccess();

// Archive access and the default file operations (VkArchive_).
int StartArchiveAccess();
int InstallFileAccessOps();
int EndArchiveAccess();

}  // namespace Velkor
