// The file log "Log.txt" and the on-screen log.
#pragma once

#include "Velkor.h"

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

// The on-screen log needs the main window; -1 without one.
int SetUpScreenLog();
int EndScreenLog();
bool IsScreenLogSetUp();
// Presentation: the log's lines over the frame while it holds text.
void DrawScreenLog();

}  // namespace Velkor
