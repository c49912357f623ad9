// Placeholder of the main window until it is built: the settings made before
// start-up are kept, no window is made, and the pump reports only the quit
// flag, as it does when no main window exists.
#include "VkWindow.h"

#include <cstring>

#include "VkLibraryLock.h"
#include "VkLog.h"

namespace Velkor {
namespace {

struct WINDOW_SETTINGS {
    bool windowMode = false;
    char caption[256] = {};
    bool captionSet = false;
    bool runWhenInactive = false;
    bool acceptDrops = false;
};
struct WINDOW_STATE {
    bool quitFlag = false;
};
WINDOW_SETTINGS windowSettings;
WINDOW_STATE windowState;

}  // namespace

int ChangeWindowMode(int windowMode) {
    AddLogText("ChangeWindowMode実行 \n");
    bool wanted = windowMode != 0;
    if (wanted == windowSettings.windowMode) return 0;
    if (!IsLibraryStarted()) {
        windowSettings.windowMode = wanted;
        AddLogText(wanted ? "ウインドウモードフラグが立てられました\n"
                          : "ウインドウモードフラグが倒されました\n");
        return 0;
    }
    return -1;
}

int SetWindowCaption(const char* text) {
    strncpy(windowSettings.caption, text ? text : "", sizeof windowSettings.caption - 1);
    windowSettings.captionSet = true;
    return 0;
}

int SetRunWhenInactive(int flag) {
    windowSettings.runWhenInactive = flag != 0;
    return 0;
}

int SetFileDropEnabled(int flag) {
    windowSettings.acceptDrops = flag != 0;
    return 0;
}

int PumpWindowMessages() {
    EnterLibraryLock();
    int result = windowState.quitFlag ? -1 : 0;
    LeaveLibraryLock();
    return result;
}

int ReadMousePosition(int* x, int* y) {
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}

int PopDroppedFilePath(char*) { return -1; }
int PopDroppedFilePathBounded(char*, int) { return -1; }
int ClearDroppedFiles() { return 0; }

bool IsWindowMode() { return windowSettings.windowMode; }
bool HasMainWindow() { return false; }  // no window is made yet
bool IsQuitFlagSet() { return windowState.quitFlag; }
void SetQuitFlag() { windowState.quitFlag = true; }

void ResetWindowState() { windowState = WINDOW_STATE{}; }
void ResolveWindowClassName() {}
DESKTOP_MODE QueryDesktopSize() { return {0, 0, 0}; }
void DisableScreenSaver() {}
void EnableScreenSaver() {}
bool ExistsWindowOfClass() { return false; }
int CreateMainWindow() { return 0; }
void BringMainWindowToFront() {}
void CloseMainWindow() {}
void DestroyRemainingWindow() {}

}  // namespace Velkor
