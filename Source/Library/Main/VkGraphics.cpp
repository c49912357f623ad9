// Graphics start-up and shutdown, the screen settings a program makes, the
// rebuilding of the device after it was lost, screen-mode changes and the
// display-mode list.
#include "VkGraphics.h"

#include <algorithm>
#include <vector>

#include "VkASyncLoad.h"
#include "VkDraw.h"
#include "VkDrawTarget.h"
#include "VkFont.h"
#include "VkGraphic.h"
#include "VkHandle.h"
#include "VkInput.h"
#include "VkLibraryState.h"
#include "VkLog.h"
#include "Windows/VkWindow.h"

namespace Velkor {
namespace {

// Records of the handle types graphics registers for features that have no
// operations here (shaders, vertex and index buffers, shadow maps, masks).
struct PLAIN_RECORD : HANDLE_HEADER {};

struct GRAPHICS_STATE {
    SCREEN_SETTINGS settings;
    bool started = false;
    bool restoreHandlerInstalled = false;
    bool displayModesRead = false;
    std::vector<DISPLAY_MODE> displayModes;
    PIXEL_IMAGE softwareScreen = {};
};
GRAPHICS_STATE graphicsState;

struct HANDLE_TYPE_ENTRY {
    int type;
    int maximumCount;
    const char* name;
};
constexpr HANDLE_TYPE_ENTRY kPlainHandleTypes[] = {
    {kShaderHandle, 4096, "シェーダー"},
    {kVertexBufferHandle, 16384, "頂点バッファ"},
    {kIndexBufferHandle, 16384, "インデックスバッファ"},
    {kShadowMapHandle, 8192, "シャドウマップ"},
};

int RegisterGraphicsHandleTypes() {
    if (RegisterGraphicHandleType() == -1) return -1;
    for (const HANDLE_TYPE_ENTRY& entry : kPlainHandleTypes)
        if (RegisterHandleType(entry.type, sizeof(PLAIN_RECORD), entry.maximumCount, nullptr, nullptr, entry.name) ==
            -1)
            return -1;
    return 0;
}

void EndGraphicsHandleTypes() {
    UnregisterHandleType(kMaskHandle);
    UnregisterHandleType(kGraphicHandle);
    for (const HANDLE_TYPE_ENTRY& entry : kPlainHandleTypes) UnregisterHandleType(entry.type);
}

void ApplyDefaultScreenSize() {
    SCREEN_SETTINGS& settings = graphicsState.settings;
    if (settings.width == 0 || settings.height == 0) {
        settings.width = 640;
        settings.height = 480;
        settings.presentWidth = settings.emulation320 ? 320 : 640;
        settings.presentHeight = settings.emulation320 ? 240 : 480;
    }
    if (settings.colourBits == 0) settings.colourBits = 16;
    if (settings.width == 320 && settings.height == 240 && !IsWindowMode()) {
        settings.emulation320 = true;
        settings.width = 640;
        settings.height = 480;
        settings.presentWidth = 320;
        settings.presentHeight = 240;
        // The window covers the doubled screen.
        LayOutMainWindow();
    }
}

int CreateSoftwareScreen() {
    DiscardImage(&graphicsState.softwareScreen);
    if (CreateXrgb8Image(graphicsState.settings.width, graphicsState.settings.height, &graphicsState.softwareScreen) ==
        -1) {
        AddLogText("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

// Loads queued on the workers finish before the device goes.
void FinishAsyncLoads() {
    while (CountPendingLoads() > 0) {
        WaitForAsyncLoadProgress();
        Platform::Sleep(QueryLogicalProcessorCount() > 1 ? 0 : 2);
    }
}

void ReadDisplayModes() {
    if (graphicsState.displayModesRead) return;
    graphicsState.displayModesRead = true;
    Platform::DesktopMode mode;
    for (int index = 0; Platform::EnumerateDisplayMode(index, &mode); ++index)
        if (mode.colourBits >= 16)
            graphicsState.displayModes.push_back({mode.width, mode.height, mode.colourBits, mode.refreshRate});
}

bool FitsDesktop(int width, int height) {
    DESKTOP_MODE desktop = QueryDesktopSize();
    return width <= desktop.width && height <= desktop.height;
}

void StoreScreenMode(int width, int height, int colourBits, int refreshRate) {
    SCREEN_SETTINGS& settings = graphicsState.settings;
    settings.width = settings.presentWidth = width;
    settings.height = settings.presentHeight = height;
    settings.colourBits = colourBits;
    settings.refreshRate = refreshRate;
    settings.emulation320 = false;
}

int RebuildGraphicsDevice(bool restoring);

// Graphics ended and started again with the new values; the fall-backs of a
// mode that cannot be set, and the fatal end when none can.
int RestartGraphicsInMode(int width, int height, int colourBits, int refreshRate, const SCREEN_SETTINGS& previous,
                          const KEPT_FONT_SETTINGS& defaultFont) {
    EndGraphics();
    StoreScreenMode(width, height, colourBits, refreshRate);
    GiveBackDefaultFontSettings(defaultFont);
    if (StartGraphics() == 0) return 0;
    if (width == 320 && height == 240) {
        graphicsState.settings.emulation320Requested = true;
        if (StartGraphics() == 0) return 0;
    }
    StoreScreenMode(previous.width, previous.height, previous.colourBits, previous.refreshRate);
    if (StartGraphics() == 0) return 0;
    graphicsState.settings.colourBits = 16;
    if (StartGraphics() == 0) return 0;
    graphicsState.settings.colourBits = 32;
    if (StartGraphics() == 0) return 0;
    ExitWithFatalError("予期せぬ画面モード変更不能現象が起きました2\n");
}

// A new window mode was checked against the display already; its depth
// may still have to fall back.
int ApplyScreenMode(int width, int height, int colourBits, int refreshRate, bool windowModeChanged) {
    SCREEN_SETTINGS previous = graphicsState.settings;
    AddLogText("画面モード変更処理を開始します\n");
    KEPT_FONT_SETTINGS defaultFont = KeepDefaultFontSettings();
    if (!IsWindowMode() && !windowModeChanged && !HasDisplayMode(width, height, colourBits) &&
        !(width == 320 && height == 240))
        return -1;
    if (graphicsState.settings.deleteGraphicsOnModeChange) {
        RestartGraphicsInMode(width, height, colourBits, refreshRate, previous, defaultFont);
    } else {
        if (IsWindowMode() ? !FitsDesktop(width, height) : !HasDisplayMode(width, height, colourBits)) return -1;
        StoreScreenMode(width, height, colourBits, refreshRate);
        RebuildGraphicsDevice(false);
    }
    if (IsWindowMode()) LayOutMainWindow();
    AddLogText("画面モード変更処理は正常に終了しました\n");
    PumpWindowMessages();
    SelectDrawTarget(QueryDrawTarget().target);
    ApplyFileDropSetting();
    return 0;
}

}  // namespace

// ---- Settings ---------------------------------------------------------------------------

const SCREEN_SETTINGS& QueryScreenSettings() { return graphicsState.settings; }
SCREEN_SETTINGS& ScreenSettings() { return graphicsState.settings; }
bool AreGraphicsStarted() { return graphicsState.started; }
PIXEL_IMAGE* QuerySoftwareScreen() {
    return graphicsState.softwareScreen.pixels ? &graphicsState.softwareScreen : nullptr;
}

SCREEN_MODE QueryRequestedScreenMode() {
    return {graphicsState.settings.width, graphicsState.settings.height, graphicsState.settings.colourBits};
}
void SetRequestedColourBits(int colourBits) { graphicsState.settings.colourBits = colourBits; }

uint32_t QueryBackgroundColour() {
    const uint8_t* background = graphicsState.settings.background;
    return uint32_t(background[0]) << 16 | uint32_t(background[1]) << 8 | background[2];
}

void InstallDefaultRestoreHandler() { graphicsState.restoreHandlerInstalled = true; }
bool HasGraphicsRestoreHandler() { return graphicsState.restoreHandlerInstalled; }

int SetScreenSize(int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    if (IsLibraryStarted()) return ChangeScreenMode(width, height, -1, -1);
    SCREEN_SETTINGS& settings = graphicsState.settings;
    settings.width = settings.presentWidth = width;
    settings.height = settings.presentHeight = height;
    settings.emulation320Requested = width == 320 && height == 240;
    return 0;
}

int SetScreenColourBits(int colourBits) {
    if (colourBits != 16 && colourBits != 32) return -1;
    if (IsLibraryStarted()) return ChangeScreenMode(-1, -1, colourBits, -1);
    graphicsState.settings.colourBits = colourBits;
    return 0;
}

int SetScreenRefreshRate(int hertz) {
    if (hertz < 0) return -1;
    if (IsLibraryStarted()) return ChangeScreenMode(-1, -1, -1, hertz);
    graphicsState.settings.refreshRate = hertz;
    return 0;
}

int SetBackgroundColour(int red, int green, int blue) {
    uint8_t* background = graphicsState.settings.background;
    background[0] = uint8_t(std::clamp(red, 0, 255));
    background[1] = uint8_t(std::clamp(green, 0, 255));
    background[2] = uint8_t(std::clamp(blue, 0, 255));
    return 0;
}

int SetVerticalBlankWait(int flag) {
    graphicsState.settings.noVerticalBlankWait = flag == 0;
    return 0;
}

int SetMultiSample(int type, int quality) {
    graphicsState.settings.multiSampleType = std::clamp(type, 0, 16);
    graphicsState.settings.multiSampleQuality = std::max(quality, 0);
    return 0;
}

int SetDepthBufferSize(int width, int height, int depth) {
    graphicsState.settings.depthBufferWidth = std::max(width, 0);
    graphicsState.settings.depthBufferHeight = std::max(height, 0);
    graphicsState.settings.depthBufferDepth = depth;
    return 0;
}

int SetGraphicsAdapter(int ordinal) {
    graphicsState.settings.useAdapter = ordinal >= 0;
    graphicsState.settings.adapter = std::max(ordinal, 0);
    return 0;
}

int SetSoftwareVertexProcessingOnly(int flag) {
    graphicsState.settings.softwareVertexProcessingOnly = flag != 0;
    return 0;
}

int SetMultithreadedDevice(int flag) {
    graphicsState.settings.multithreadedDevice = flag != 0;
    return 0;
}

int SetKeepFpuPrecision(int flag) {
    graphicsState.settings.keepFpuPrecision = flag != 0;
    return 0;
}

int SetExtendedDeviceDisabled(int flag) {
    graphicsState.settings.noExtendedSystem = flag != 0;
    return 0;
}

int SetHardwareDrawingDisabled(int flag) {
    graphicsState.settings.noHardwareDevice = flag != 0;
    return 0;
}

int SetDesktopCompositionMode(int mode) {
    if (mode < 0 || mode > 2) return -1;
    graphicsState.settings.desktopCompositionMode = mode;
    return 0;
}

int SetDeleteGraphicsOnModeChange(int flag) {
    graphicsState.settings.deleteGraphicsOnModeChange = flag != 0;
    return 0;
}

void RestoreDefaultScreenSettings() {
    graphicsState.settings = SCREEN_SETTINGS();
    graphicsState.displayModesRead = false;
    graphicsState.displayModes.clear();
}

// ---- Start and end ---------------------------------------------------------------------

int StartGraphics() {
    if (graphicsState.started) return 0;
    ApplyDefaultScreenSize();
    if (StartDirect3D() == -1) {
        EndDirect3D();
        return -1;
    }
    if (RegisterGraphicsHandleTypes() == -1) {
        EndGraphicsHandleTypes();
        EndDirect3D();
        return -1;
    }
    graphicsState.started = true;
    if (IsHardwareDrawing())
        InitialiseDeviceState();
    else
        CreateSoftwareScreen();
    ResetDrawSettings();
    StartFontSystem();
    RegisterHandleType(kMaskHandle, sizeof(PLAIN_RECORD), 512, nullptr, nullptr, "マスク");
    ReapplyDeviceState();
    return 0;
}

int EndGraphics() {
    EndFontSystem();
    if (!graphicsState.started) return 0;
    EndDrawState();
    DeleteAllHandles(kMaskHandle, nullptr);
    DeleteAllHandles(kGraphicHandle, nullptr);
    for (const HANDLE_TYPE_ENTRY& entry : kPlainHandleTypes) DeleteAllHandles(entry.type, nullptr);
    EndDirect3D();
    DiscardImage(&graphicsState.softwareScreen);
    EndGraphicsHandleTypes();
    graphicsState.started = false;
    // The next run asks the display again: its modes may have changed.
    graphicsState.displayModesRead = false;
    graphicsState.displayModes.clear();
    return 0;
}

// ---- Loss and rebuilding -----------------------------------------------------------------

namespace {

// The device made again from nothing; graphics come back from what they
// were made of. `restoring` is false when a screen-mode change keeps
// graphics.
int RebuildGraphicsDevice(bool restoring) {
    FinishAsyncLoads();
    if (IsHardwareDrawing()) {
        FlushVertexBatch();
        ReleaseAllGraphicTextures();
        EndDirect3D();
    }
    if (restoring) {
        EndInput();
        StartInput();
    }
    if (StartDirect3D() == -1) return 0;
    if (!IsHardwareDrawing()) {
        CreateSoftwareScreen();
        RecreateAllFonts();
        return 0;
    }
    InitialiseDeviceState();
    RecreateAllGraphicTextures();
    SelectDrawTarget(QueryDrawTarget().target);
    ReapplyDeviceState();
    for (int i = 0; i < 2; ++i) {
        ClearDrawTarget(nullptr);
        PresentFrame();
    }
    RestoreAllGraphics();
    RecreateAllFonts();
    ReapplyDeviceState();
    return 0;
}

}  // namespace

int RestoreGraphicsDevice() {
    if (!graphicsState.started) return 0;
    return RebuildGraphicsDevice(true);
}

int CheckGraphicsDeviceOnActivation() {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    if (!device) return 0;
    EndSceneIfOpen();
    if (device->TestCooperativeLevel() != Platform::kGpuOk) return RestoreGraphicsDevice();
    return 0;
}

int ReleaseGraphicsOnDeactivation() {
    if (!graphicsState.started || !IsHardwareDrawing()) return 0;
    FlushVertexBatch();
    EndSceneIfOpen();
    ReleaseAllGraphicTextures();
    EndDirect3D();
    return 0;
}

// ---- Screen modes ----------------------------------------------------------------------------

int ChangeScreenMode(int width, int height, int colourBits, int refreshRate) {
    FlushVertexBatch();
    const SCREEN_SETTINGS& settings = graphicsState.settings;
    if (width == -1) width = settings.emulation320 ? 320 : settings.width;
    if (height == -1) height = settings.emulation320 ? 240 : settings.height;
    if (colourBits == -1) colourBits = settings.colourBits;
    if (refreshRate == -1) refreshRate = settings.refreshRate;
    if (IsWindowMode() && width == 320 && height == 240 && settings.emulation320) {
        width = 640;
        height = 480;
    }
    if (width == settings.width && height == settings.height && colourBits == settings.colourBits &&
        refreshRate == settings.refreshRate)
        return 0;
    return ApplyScreenMode(width, height, colourBits, refreshRate, false);
}

int SetUpScreenForWindowMode() {
    if (!IsLibraryStarted()) return 0;
    FlushVertexBatch();
    const SCREEN_SETTINGS& settings = graphicsState.settings;
    int width = settings.emulation320 ? 320 : settings.width;
    int height = settings.emulation320 ? 240 : settings.height;
    if (IsWindowMode() && settings.emulation320) {
        width = 640;
        height = 480;
    }
    return ApplyScreenMode(width, height, settings.colourBits, settings.refreshRate, true);
}

int QueryDisplayModeCount() {
    ReadDisplayModes();
    return int(graphicsState.displayModes.size());
}

DISPLAY_MODE QueryDisplayMode(int index) {
    ReadDisplayModes();
    if (index < 0 || size_t(index) >= graphicsState.displayModes.size()) return {-1, -1, -1, -1};
    return graphicsState.displayModes[size_t(index)];
}

bool HasDisplayMode(int width, int height, int colourBits) {
    ReadDisplayModes();
    return std::any_of(graphicsState.displayModes.begin(), graphicsState.displayModes.end(),
                       [&](const DISPLAY_MODE& mode) {
                           return mode.width == width && mode.height == height && mode.colourBits == colourBits;
                       });
}

}  // namespace Velkor
