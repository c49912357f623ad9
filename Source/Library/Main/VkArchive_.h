// The default file operations: the table of open streams, the table of
// open archives and the lookup of a path in the archives named after its
// folders.
#pragma once

#include <string>

#include "Library/Main/VkFile.h"

namespace Velkor {

inline constexpr int kMaxOpenStreams = 32768;
inline constexpr int kMaxArchives = 4096;
inline constexpr STREAM_HANDLE kStreamHandleTag = 0xF0000000u;

struct ARCHIVE_LOOKUP {
    int archiveIndex;
    std::string innerPath;  // the rest of the full path after the archive's folder
};

// true when an archive holds the path's folder; that archive then has one
// more reference, which the caller gives back with ReleaseArchive.
bool FindArchiveForPath(const char* path, ARCHIVE_LOOKUP* lookup);
void ReleaseArchive(int archiveIndex);

// Streams open through the default operations, and archives in the table.
int CountOpenStreams();
int CountOpenArchives();

}  // namespace Velkor
