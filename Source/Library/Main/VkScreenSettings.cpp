// The screen settings, the restore handler and the display's modes of at
// least 16 bits, read once and kept until graphics ends.
#include "Library/Main/VkScreenSettings.h"

#include <algorithm>
#include <vector>

#include "Platform/Window/Window.h"

namespace Velkor {
namespace {

// `displayModesRead` is kept apart from the vector, so a display with no modes of at least 16 bits
// is not enumerated again on each query.
struct SCREEN_STATE {
    SCREEN_SETTINGS settings;
    bool restoreHandlerInstalled = false;
    bool displayModesRead = false;
    std::vector<DISPLAY_MODE> displayModes;
};
SCREEN_STATE screenState;

void ReadDisplayModes() {
    if (screenState.displayModesRead) return;
    // Set before enumerating, so each call reads the platform's modes at most once until
    // ForgetDisplayModes.
    screenState.displayModesRead = true;
    Platform::DesktopMode mode;
    // Indexes count up from 0 until the platform reports no more; modes under 16 bits are dropped,
    // so list indexes can differ from platform indexes.
    for (int index = 0; Platform::EnumerateDisplayMode(index, &mode); ++index)
        if (mode.colourBits >= 16)
            screenState.displayModes.push_back({mode.width, mode.height, mode.colourBits, mode.refreshRate});
}

}  // namespace

// ---- Queries ---------------------------------------------------------------------------

const SCREEN_SETTINGS& QueryScreenSettings() { return screenState.settings; }

// The drawing size, which under 320 emulation is 640x480 and not the presented 320x240.
SCREEN_MODE QueryRequestedScreenMode() {
    return {screenState.settings.width, screenState.settings.height, screenState.settings.colourBits};
}

uint32_t QueryBackgroundColour() {
    const uint8_t* background = screenState.settings.background;
    // Packs the colour as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
    return uint32_t(background[0]) << 16 | uint32_t(background[1]) << 8 | background[2];
}

void RestoreDefaultScreenSettings() {
    screenState.settings = SCREEN_SETTINGS();
    // Resetting the settings also drops the mode list, so the next query enumerates the display
    // again.
    ForgetDisplayModes();
}

// ---- Settings a program makes ----------------------------------------------------------

int SetBackgroundColour(int red, int green, int blue) {
    uint8_t* background = screenState.settings.background;
    // Out-of-range parts are clamped, not refused: 300 becomes 255 and -5 becomes 0.
    background[0] = uint8_t(std::clamp(red, 0, 255));
    background[1] = uint8_t(std::clamp(green, 0, 255));
    background[2] = uint8_t(std::clamp(blue, 0, 255));
    return 0;
}

int SetVerticalBlankWait(int flag) {
    // Stored inverted: a flag of 0 turns the wait off, and any other value keeps it on.
    screenState.settings.noVerticalBlankWait = flag == 0;
    return 0;
}

int SetMultiSample(int type, int quality) {
    // Type is clamped to 0 through 16; a negative quality becomes 0.
    screenState.settings.multiSampleType = std::clamp(type, 0, 16);
    screenState.settings.multiSampleQuality = std::max(quality, 0);
    return 0;
}

int SetDepthBufferSize(int width, int height, int depth) {
    screenState.settings.depthBufferWidth = std::max(width, 0);
    screenState.settings.depthBufferHeight = std::max(height, 0);
    // Depth is stored as given; a 0 here, or a 0 width or height, is settled later by
    // SettleDepthBuffer.
    screenState.settings.depthBufferDepth = depth;
    return 0;
}

int SetGraphicsAdapter(int ordinal) {
    // A negative ordinal means no adapter is chosen, and the stored ordinal becomes 0.
    screenState.settings.useAdapter = ordinal >= 0;
    screenState.settings.adapter = std::max(ordinal, 0);
    return 0;
}

int SetSoftwareVertexProcessingOnly(int flag) {
    screenState.settings.softwareVertexProcessingOnly = flag != 0;
    return 0;
}

int SetMultithreadedDevice(int flag) {
    screenState.settings.multithreadedDevice = flag != 0;
    return 0;
}

int SetKeepFpuPrecision(int flag) {
    screenState.settings.keepFpuPrecision = flag != 0;
    return 0;
}

int SetExtendedDeviceDisabled(int flag) {
    // Shares its field with DisableExtendedSystem, so either call switches the extended system
    // off.
    screenState.settings.noExtendedSystem = flag != 0;
    return 0;
}

int SetHardwareDrawingDisabled(int flag) {
    screenState.settings.noHardwareDevice = flag != 0;
    return 0;
}

int SetDesktopCompositionMode(int mode) {
    // Only 0, 1 and 2 are accepted; any other value returns -1 and leaves the setting as it was.
    if (mode < 0 || mode > 2) return -1;
    screenState.settings.desktopCompositionMode = mode;
    return 0;
}

int SetDeleteGraphicsOnModeChange(int flag) {
    screenState.settings.deleteGraphicsOnModeChange = flag != 0;
    return 0;
}

// ---- Named changes ------------------------------------------------------------------

void RequestScreenSize(int width, int height) {
    StoreScreenSize(width, height);
    // Only exactly 320x240 asks for emulation; any other size withdraws an earlier request.
    screenState.settings.emulation320Requested = width == 320 && height == 240;
}

void SetRequestedColourBits(int colourBits) { screenState.settings.colourBits = colourBits; }
void SetRequestedRefreshRate(int hertz) { screenState.settings.refreshRate = hertz; }

void StoreScreenMode(int width, int height, int colourBits, int refreshRate) {
    StoreScreenSize(width, height);
    screenState.settings.colourBits = colourBits;
    screenState.settings.refreshRate = refreshRate;
    // Clears emulation but not `emulation320Requested`, so a pending request survives a stored
    // mode.
    screenState.settings.emulation320 = false;
}

void StoreScreenSize(int width, int height) {
    SCREEN_SETTINGS& settings = screenState.settings;
    // Without emulation the presented size equals the drawing size.
    settings.width = settings.presentWidth = width;
    settings.height = settings.presentHeight = height;
}

void FillScreenDefaults() {
    SCREEN_SETTINGS& settings = screenState.settings;
    // If either side is 0, both sides are replaced; under emulation the presented size becomes
    // 320x240.
    if (settings.width == 0 || settings.height == 0) {
        settings.width = 640;
        settings.height = 480;
        settings.presentWidth = settings.emulation320 ? 320 : 640;
        settings.presentHeight = settings.emulation320 ? 240 : 480;
    }
    if (settings.colourBits == 0) settings.colourBits = 16;
}

// Drawing stays at 640x480 while presentation is 320x240.
void SwitchOnEmulation320() {
    SCREEN_SETTINGS& settings = screenState.settings;
    settings.emulation320 = true;
    settings.width = 640;
    settings.height = 480;
    settings.presentWidth = 320;
    settings.presentHeight = 240;
}

void RequestEmulation320() { screenState.settings.emulation320Requested = true; }
void DisableExtendedSystem() { screenState.settings.noExtendedSystem = true; }

void ClearMultiSample() {
    screenState.settings.multiSampleType = 0;
    screenState.settings.multiSampleQuality = 0;
}

// A missing width or height makes both sides powers of two covering the screen: 640x480 gives
// 1024x512.
void SettleDepthBuffer() {
    SCREEN_SETTINGS& settings = screenState.settings;
    if (settings.depthBufferWidth == 0 || settings.depthBufferHeight == 0) {
        int width = 1, height = 1;
        while (width < settings.width) width *= 2;
        while (height < settings.height) height *= 2;
        settings.depthBufferWidth = width;
        settings.depthBufferHeight = height;
    }
    // A depth of 0 becomes 16; a nonzero depth is kept as it is.
    if (settings.depthBufferDepth == 0) settings.depthBufferDepth = 16;
}

// ---- The restore handler -------------------------------------------------------------

void InstallDefaultRestoreHandler() { screenState.restoreHandlerInstalled = true; }
bool HasGraphicsRestoreHandler() { return screenState.restoreHandlerInstalled; }

// ---- The display's modes ------------------------------------------------------------

int QueryDisplayModeCount() {
    ReadDisplayModes();
    return int(screenState.displayModes.size());
}

DISPLAY_MODE QueryDisplayMode(int index) {
    ReadDisplayModes();
    // An index outside the list gives -1 in every field instead of failing.
    if (index < 0 || size_t(index) >= screenState.displayModes.size()) return {-1, -1, -1, -1};
    return screenState.displayModes[size_t(index)];
}

// Matches on width, height and colour bits only; the refresh rate is ignored.
bool HasDisplayMode(int width, int height, int colourBits) {
    ReadDisplayModes();
    return std::any_of(screenState.displayModes.begin(), screenState.displayModes.end(),
                       [&](const DISPLAY_MODE& mode) {
                           return mode.width == width && mode.height == height && mode.colourBits == colourBits;
                       });
}

// The next query enumerates the display again.
void ForgetDisplayModes() {
    screenState.displayModesRead = false;
    screenState.displayModes.clear();
}

}  // namespace Velkor
