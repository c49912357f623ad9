// The screen a program asks for: the settings made before start-up (and
// the fall-backs graphics takes when the display or device refuses them),
// the graphics-restore handler, and the display's modes they are checked
// against. Everything that changes a setting goes through a named
// operation here.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"

namespace Velkor {

struct SCREEN_MODE {
    int width, height, colourBits;
};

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
SCREEN_MODE QueryRequestedScreenMode();
uint32_t QueryBackgroundColour();  // 0x00RRGGBB
// The settings kept across start-up back to a fresh program's.
void RestoreDefaultScreenSettings();

// ---- Named changes ------------------------------------------------------------------

// Before start-up: the size and the shown size; 320 x 240 asks for doubling.
void RequestScreenSize(int width, int height);
void SetRequestedColourBits(int colourBits);
void SetRequestedRefreshRate(int hertz);
// A mode as a screen-mode change sets it: size and shown size, no doubling.
void StoreScreenMode(int width, int height, int colourBits, int refreshRate);
// The device's fall-back sizes: size and shown size.
void StoreScreenSize(int width, int height);
// Missing size and depth take their defaults (640 x 480, 16 bits).
void FillScreenDefaults();
// 640 x 480 shown as 320 x 240.
void SwitchOnEmulation320();
// A 320 x 240 mode the display lacks is tried again doubled.
void RequestEmulation320();
// The extended system object failed once: the plain one from now on.
void DisableExtendedSystem();
// A device without the shader models for multisampling draws without it.
void ClearMultiSample();
// A depth buffer of 0 x 0 becomes the powers of two at or above the screen
// size; depth 0 becomes 16.
void SettleDepthBuffer();

// ---- The restore handler -------------------------------------------------------------

void InstallDefaultRestoreHandler();
bool HasGraphicsRestoreHandler();

// ---- The display's modes ------------------------------------------------------------

bool HasDisplayMode(int width, int height, int colourBits);
// The next query asks the display again (its modes may have changed).
void ForgetDisplayModes();

}  // namespace Velkor
