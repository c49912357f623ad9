// Placeholder of the log until the log module is built: the enable setting
// is kept, and lines are dropped as they are when no log file can be opened.
#include "VkLog.h"

namespace Velkor {
namespace {
struct LOG_SETTINGS {
    bool disabled = false;
};
LOG_SETTINGS logSettings;
}  // namespace

int SetLogFileEnabled(int flag) {
    logSettings.disabled = flag == 0;
    return 0;
}
void SetLogDirectory(const char*) {}
int OpenLogFile() { return 0; }
int AddLogText(const char*) { return -1; }
int AddLogFormatted(const char*, ...) { return -1; }
int IndentLog() { return 0; }
int OutdentLog() { return 0; }
int SetUpScreenLog() { return 0; }
int ClearScreenLog() { return 0; }
int EndScreenLog() { return 0; }

}  // namespace Velkor
