// Placeholder of file access until it is built: no file can be opened; the
// current directory is the process's own, so start-up notes its real base
// directory (the log directory) and shutdown returns to it.
#include "VkFile.h"

#include <cstring>
#include <string>

#include "Files.h"

namespace Velkor {
namespace {

constexpr size_t kDirectoryBufferSize = 260;

int ChangeDirectoryPlaceholder(const char* path) {
    return Platform::ChangeCurrentDirectory(path) ? 0 : -1;
}
// A directory that does not fit the caller's buffer reads empty.
int QueryDirectoryPlaceholder(char* buffer) {
    buffer[0] = '\0';
    std::string directory;
    if (!Platform::QueryCurrentDirectory(&directory) || directory.size() >= kDirectoryBufferSize)
        return -1;
    memcpy(buffer, directory.c_str(), directory.size() + 1);
    return 0;
}
const FILE_ACCESS_OPS kPlaceholderOps{ChangeDirectoryPlaceholder, QueryDirectoryPlaceholder};

}  // namespace

const FILE_ACCESS_OPS& FileAccessOps() { return kPlaceholderOps; }
int StartArchiveAccess() { return 0; }
int InstallFileAccessOps() { return 0; }
int EndArchiveAccess() { return 0; }
int StartFileAccess() { return 0; }
int EndFileAccess() { return 0; }

}  // namespace Velkor
