// Placeholder of graphics and text until they are built: the screen settings
// keep their defaults, and every drawing operation fails as it does without
// a graphics device.
#include "VkGraphics.h"

#include "VkSystem.h"
#include "Window.h"

namespace Velkor {
namespace {
struct SCREEN_SETTINGS {
    int width = 640, height = 480, colourBits = 16;
};
SCREEN_SETTINGS screenSettings;
bool restoreHandlerInstalled = false;
}  // namespace

SCREEN_MODE QueryRequestedScreenMode() {
    return {screenSettings.width, screenSettings.height, screenSettings.colourBits};
}
void SetRequestedColourBits(int colourBits) { screenSettings.colourBits = colourBits; }
bool HasDisplayMode(int, int, int) { return false; }
void InstallDefaultRestoreHandler() { restoreHandlerInstalled = true; }
bool HasGraphicsRestoreHandler() { return restoreHandlerInstalled; }
uint32_t QueryBackgroundColour() { return 0; }

int QueryDisplayModeCount() {
    int count = 0;
    Platform::DesktopMode mode;
    for (int index = 0; Platform::EnumerateDisplayMode(index, &mode); ++index)
        if (mode.colourBits >= 16) ++count;
    return count;
}

DISPLAY_MODE QueryDisplayMode(int wanted) {
    Platform::DesktopMode mode;
    for (int index = 0, entry = 0; Platform::EnumerateDisplayMode(index, &mode); ++index) {
        if (mode.colourBits < 16) continue;
        if (entry++ == wanted) return {mode.width, mode.height, mode.colourBits, mode.refreshRate};
    }
    return {-1, -1, -1, -1};
}

// Placeholders until the graphics device exists: nothing to check, rebuild,
// release or show again.
int CheckGraphicsDeviceOnActivation() { return 0; }
int RestoreGraphicsDevice() { return 0; }
int ReleaseGraphicsOnDeactivation() { return 0; }
void ShowBackBufferAgain() {}
int SetUpScreenForWindowMode() { return 0; }
int StartGraphics() { return 0; }
int EndGraphics() { return 0; }

int LoadGraphicFile(const char*, int) { return -1; }
int MakeGraphicFromSoftImage(int) { return -1; }
int QueryGraphicSize(int, int*, int*) { return -1; }
int DeleteGraphic(int) { return -1; }
int SelectDrawTarget(int) { return -1; }
int ClearDrawTarget(const DRAW_RECT*) { return 0; }
int PresentFrame() { return IsLibraryStarted() && !IsProcessEndRequested() ? 0 : -1; }
int DrawGraphic(int, int, int, int) { return -1; }
int DrawGraphicRotated(int, int, double, double, int, int, int) { return -1; }
int SetDrawTint(int, int, int) { return 0; }
int DrawTextLine(int, int, const char*, int, int) { return -1; }
int DrawTextFormatted(int, int, int, const char*, ...) { return -1; }

}  // namespace Velkor
