// Placeholder of graphics and text until they are built: the screen settings
// keep their defaults, and every drawing operation fails as it does without
// a graphics device.
#include "VkGraphics.h"

#include "VkSystem.h"

namespace Velkor {
namespace {
struct SCREEN_SETTINGS {
    int width = 640, height = 480, colourBits = 16;
};
SCREEN_SETTINGS screenSettings;
}  // namespace

SCREEN_MODE QueryRequestedScreenMode() {
    return {screenSettings.width, screenSettings.height, screenSettings.colourBits};
}
void SetRequestedColourBits(int colourBits) { screenSettings.colourBits = colourBits; }
bool HasDisplayMode(int, int, int) { return false; }
void InstallDefaultRestoreHandler() {}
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
