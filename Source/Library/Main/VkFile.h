// File access: the table of file operations, file and memory streams, the
// archive lookup and full paths.
#pragma once

namespace Velkor {

struct FILE_ACCESS_OPS {
    int (*ChangeDirectory)(const char* path);
    int (*QueryDirectory)(char* buffer);
};
const FILE_ACCESS_OPS& FileAccessOps();

int StartArchiveAccess();
int InstallFileAccessOps();
int EndArchiveAccess();
int StartFileAccess();
int EndFileAccess();

}  // namespace Velkor
