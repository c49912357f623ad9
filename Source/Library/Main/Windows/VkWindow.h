// The main window: settings kept across start-up, the window class and
// window, the message pump, the drop list and the mouse position.
#pragma once

#include "Velkor.h"
#include "VkSystem.h"

namespace Velkor {

bool IsWindowMode();
// Whether the main window exists (what the on-screen log needs).
bool HasMainWindow();
bool IsQuitFlagSet();
void SetQuitFlag();

// Steps of the window side of start-up and shutdown.
void ResetWindowState();
void ResolveWindowClassName();
DESKTOP_MODE QueryDesktopSize();
void DisableScreenSaver();
void EnableScreenSaver();
bool ExistsWindowOfClass();
int CreateMainWindow();
void BringMainWindowToFront();
void CloseMainWindow();
void DestroyRemainingWindow();

}  // namespace Velkor
