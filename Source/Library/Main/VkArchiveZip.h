// The archive container: a ZIP file (stored or deflated entries, optionally
// protected by a password, the archive key) read with libzip. Entry names
// are matched ignoring ASCII case, with "\" or "/" between folders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/VkFile.h"

namespace Velkor {

struct ARCHIVE;
struct ARCHIVE_FILE;
struct ARCHIVE_SEARCH;

// Null when the file is missing or is not a readable container.
ARCHIVE* OpenArchive(const char* path);
void CloseArchive(ARCHIVE* archive);

// Null when the archive does not hold the file (folders are not files).
ARCHIVE_FILE* OpenArchiveFile(ARCHIVE* archive, const char* innerPath);
void CloseArchiveFile(ARCHIVE_FILE* file);
// Positions, seeks and reads follow the rules of ordinary files.
int64_t ArchiveFilePosition(const ARCHIVE_FILE* file);
int SeekArchiveFile(ARCHIVE_FILE* file, int64_t offset, int origin);
int64_t ReadArchiveFile(ARCHIVE_FILE* file, void* buffer, size_t elementSize, size_t count);
int IsArchiveFileAtEnd(const ARCHIVE_FILE* file);

// The entries of one folder of the archive whose names match the last
// component of the pattern ("*" and "?"); null when none does.
ARCHIVE_SEARCH* FindFirstArchiveEntry(ARCHIVE* archive, const char* innerPattern,
                                      SEARCH_ENTRY* entry);
bool FindNextArchiveEntry(ARCHIVE_SEARCH* search, SEARCH_ENTRY* entry);
void EndArchiveFind(ARCHIVE_SEARCH* search);

}  // namespace Velkor
