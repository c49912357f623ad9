// Graphics start-up and shutdown, the screen settings, device loss and
// rebuilding, screen-mode changes and the display-mode list.
#pragma once

#include <cstdint>

#include "Velkor.h"
#include "VkBaseImage.h"
#include "VkGraphicsDevice.h"

namespace Velkor {

inline constexpr int kBackBuffer = -2;
inline constexpr int kFrontBuffer = -4;

// ---- Screen settings -------------------------------------------------------------------

struct SCREEN_MODE {
    int width, height, colourBits;
};
SCREEN_MODE QueryRequestedScreenMode();
void SetRequestedColourBits(int colourBits);

struct SCREEN_SETTINGS {
    int width = 640, height = 480;
    int presentWidth = 640, presentHeight = 480;
    int colourBits = 16;
    int refreshRate = 0;
    bool emulation320 = false;       // switched on for a 320 x 240 full screen
    bool emulation320Requested = false;
    bool userSourceRectangle = false;
    int multiSampleType = 0, multiSampleQuality = 0;
    bool noVerticalBlankWait = false;
    uint8_t background[3] = {0, 0, 0};  // red, green, blue
    int depthBufferWidth = 0, depthBufferHeight = 0, depthBufferDepth = 16;
    bool useAdapter = false;
    int adapter = 0;
    bool softwareVertexProcessingOnly = false;
    bool multithreadedDevice = false;
    bool keepFpuPrecision = false;
    bool noExtendedSystem = false;
    bool noHardwareDevice = false;
    int desktopCompositionMode = 0;
    bool deleteGraphicsOnModeChange = true;
};
const SCREEN_SETTINGS& QueryScreenSettings();
// For the device's own fall-backs (colour depth, sizes, multisampling).
SCREEN_SETTINGS& ScreenSettings();
bool AreGraphicsStarted();
// Software drawing's screen: where drawing goes without a device.
PIXEL_IMAGE* QuerySoftwareScreen();

// ---- Start, end, loss, modes -----------------------------------------------------------

int StartGraphics();
int EndGraphics();
int RestoreGraphicsDevice();
int ChangeScreenMode(int width, int height, int colourBits, int refreshRate);
void InstallDefaultRestoreHandler();
// The settings kept across start-up back to a fresh program's.
void RestoreDefaultScreenSettings();
bool HasGraphicsRestoreHandler();
uint32_t QueryBackgroundColour();  // 0x00RRGGBB

bool HasDisplayMode(int width, int height, int colourBits);

// What the main window asks of graphics.
// Activation in window mode: rebuild the device when it was lost.
int CheckGraphicsDeviceOnActivation();
// Full screen: the device does not outlive a deactivation.
int ReleaseGraphicsOnDeactivation();
// The screen set up again after the window mode changed.
int SetUpScreenForWindowMode();

}  // namespace Velkor
