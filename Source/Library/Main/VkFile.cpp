// Placeholder of file access until it is built: no file can be opened, the
// current directory reads empty and cannot be changed.
#include "VkFile.h"

namespace Velkor {
namespace {

int ChangeDirectoryPlaceholder(const char*) { return 0; }
int QueryDirectoryPlaceholder(char* buffer) {
    buffer[0] = '\0';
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
