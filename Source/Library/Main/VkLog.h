// The file log "Log.txt".
#pragma once

#include "Library/Main/Velkor.h"

namespace Velkor {

// The directory the log file is made in (the base directory noted at
// start-up); a directory too long for the log's record leaves it empty, and
// an empty directory writes no log.
void SetLogDirectory(const char* directory);
// Start-up: re-creates an empty "Log.txt" unless the log is disabled, and
// restarts the time stamps and the indentation.
int OpenLogFile();
// A formatted text that ends its line itself (or continues it): written as
// it stands, without the newline AddLogFormatted adds; cut at 1023 bytes.
int AddLogTextFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A refused call's one log line, "Operation: reason" (the reason naming the
// refused value); -1 for the caller to return. Before the log file can be
// written the line still reaches standard error and the callback.
int LogRefusal(const char* operation, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same line for refusals whose Log.txt is fixed (those of the library's
// original operations): standard error and the callback only.
int LogRefusalQuietly(const char* operation, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "Operation: needs StartLibrary", refused quietly when `quietly`; -1.
int RefuseBeforeStart(const char* operation, bool quietly = false);

}  // namespace Velkor
