// Graphics start-up and shutdown, the rebuilding of the device after it was
// lost, and screen-mode changes.
#include "Library/Main/VkGraphics.h"

#include "Library/Main/VkASyncLoad.h"
#include "Library/Main/VkDraw.h"
#include "Library/Main/VkDrawTarget.h"
#include "Library/Main/VkFont.h"
#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkInput.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

// Records of the handle types graphics registers for features that have no
// operations here (shaders, vertex and index buffers, shadow maps, masks).
struct PLAIN_RECORD : HANDLE_HEADER {};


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
    FillScreenDefaults();
    SCREEN_MODE screen = QueryRequestedScreenMode();
    if (screen.width == 320 && screen.height == 240 && !IsWindowMode()) {
        SwitchOnEmulation320();
        // The window covers the doubled screen.
        LayOutMainWindow();
    }
}

// Loads queued on the workers finish before the device goes.
void FinishAsyncLoads() {
    while (CountPendingLoads() > 0) {
        WaitForAsyncLoadProgress();
        Platform::Sleep(QueryLogicalProcessorCount() > 1 ? 0 : 2);
    }
}

bool FitsDesktop(int width, int height) {
    DESKTOP_MODE desktop = QueryDesktopSize();
    return width <= desktop.width && height <= desktop.height;
}

int RebuildGraphicsDevice(bool restoring);
void SetGraphicsWindowHooks();

// Graphics ended and started again with the new values; the fall-backs of a
// mode that cannot be set, and the fatal end when none can.
int RestartGraphicsInMode(int width, int height, int colourBits, int refreshRate, const SCREEN_SETTINGS& previous,
                          const KEPT_FONT_SETTINGS& defaultFont) {
    EndGraphics();
    StoreScreenMode(width, height, colourBits, refreshRate);
    GiveBackDefaultFontSettings(defaultFont);
    if (StartGraphics() == 0) return 0;
    if (width == 320 && height == 240) {
        RequestEmulation320();
        if (StartGraphics() == 0) return 0;
    }
    StoreScreenMode(previous.width, previous.height, previous.colourBits, previous.refreshRate);
    if (StartGraphics() == 0) return 0;
    SetRequestedColourBits(16);
    if (StartGraphics() == 0) return 0;
    SetRequestedColourBits(32);
    if (StartGraphics() == 0) return 0;
    ExitWithFatalError("予期せぬ画面モード変更不能現象が起きました2\n");
}

// A new window mode was checked against the display already; its depth
// may still have to fall back.
int ApplyScreenMode(int width, int height, int colourBits, int refreshRate, bool windowModeChanged) {
    SCREEN_SETTINGS previous = QueryScreenSettings();
    AddLogText("画面モード変更処理を開始します\n");
    KEPT_FONT_SETTINGS defaultFont = KeepDefaultFontSettings();
    if (!IsWindowMode() && !windowModeChanged && !HasDisplayMode(width, height, colourBits) &&
        !(width == 320 && height == 240))
        return -1;
    if (QueryScreenSettings().deleteGraphicsOnModeChange) {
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

int SetScreenSize(int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    if (IsLibraryStarted()) return ChangeScreenMode(width, height, -1, -1);
    RequestScreenSize(width, height);
    return 0;
}

int SetScreenColourBits(int colourBits) {
    if (colourBits != 16 && colourBits != 32) return -1;
    if (IsLibraryStarted()) return ChangeScreenMode(-1, -1, colourBits, -1);
    SetRequestedColourBits(colourBits);
    return 0;
}

int SetScreenRefreshRate(int hertz) {
    if (hertz < 0) return -1;
    if (IsLibraryStarted()) return ChangeScreenMode(-1, -1, -1, hertz);
    SetRequestedRefreshRate(hertz);
    return 0;
}

// ---- Start and end ---------------------------------------------------------------------

int StartGraphics() {
    SetGraphicsWindowHooks();
    if (AreGraphicsStarted()) return 0;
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
    NoteGraphicsStarted(true);
    if (IsHardwareDrawing())
        InitialiseDeviceState();
    else
        CreateSoftwareScreen();
    ResetDrawSettings();
    ResetDrawTarget();
    StartFontSystem();
    RegisterHandleType(kMaskHandle, sizeof(PLAIN_RECORD), 512, nullptr, nullptr, "マスク");
    ReapplyDeviceState();
    return 0;
}

int EndGraphics() {
    EndFontSystem();
    if (!AreGraphicsStarted()) return 0;
    EndDrawState();
    DeleteAllHandles(kMaskHandle, nullptr);
    DeleteAllHandles(kGraphicHandle, nullptr);
    for (const HANDLE_TYPE_ENTRY& entry : kPlainHandleTypes) DeleteAllHandles(entry.type, nullptr);
    EndDirect3D();
    DiscardSoftwareScreen();
    EndGraphicsHandleTypes();
    NoteGraphicsStarted(false);
    // The next run asks the display again: its modes may have changed.
    ForgetDisplayModes();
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
        PresentFrameAtOnce();
    }
    RestoreAllGraphics();
    RecreateAllFonts();
    ReapplyDeviceState();
    return 0;
}

}  // namespace

int RestoreGraphicsDevice() {
    if (!AreGraphicsStarted()) return 0;
    return RebuildGraphicsDevice(true);
}

// ---- Screen modes ----------------------------------------------------------------------------

int ChangeScreenMode(int width, int height, int colourBits, int refreshRate) {
    FlushVertexBatch();
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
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

// ---- What the main window asks of graphics -------------------------------------------------

namespace {

// Activation in window mode rebuilds the device only when it was lost; a
// full screen rebuilds it always.
int ReactivateScreen() {
    if (IsWindowMode()) {
        Platform::GpuDevice* device = QueryGraphicsDevice();
        if (!device) return 0;
        EndSceneIfOpen();
        if (device->TestCooperativeLevel() != Platform::kGpuOk) return RestoreGraphicsDevice();
        return 0;
    }
    return IsLibraryStarted() ? RestoreGraphicsDevice() : 0;
}

// Full screen: the device does not outlive a deactivation.
int ReleaseGraphicsOnDeactivation() {
    if (!AreGraphicsStarted() || !IsHardwareDrawing()) return 0;
    FlushVertexBatch();
    EndSceneIfOpen();
    ReleaseAllGraphicTextures();
    EndDirect3D();
    return 0;
}

// The screen set up again after the window mode changed.
int SetUpScreenForWindowMode() {
    if (!IsLibraryStarted()) return 0;
    FlushVertexBatch();
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    int width = settings.emulation320 ? 320 : settings.width;
    int height = settings.emulation320 ? 240 : settings.height;
    if (IsWindowMode() && settings.emulation320) {
        width = 640;
        height = 480;
    }
    return ApplyScreenMode(width, height, settings.colourBits, settings.refreshRate, true);
}

void SetGraphicsWindowHooks() {
    SetWindowHook(WindowHook::ScreenActivated, ReactivateScreen);
    SetWindowHook(WindowHook::ScreenDeactivated, ReleaseGraphicsOnDeactivation);
    SetWindowHook(WindowHook::ShowLastFrame, [] {
        ShowBackBufferAgain();
        return 0;
    });
    SetWindowHook(WindowHook::RestoreScreen, RestoreGraphicsDevice);
    SetWindowHook(WindowHook::ScreenForWindowMode, SetUpScreenForWindowMode);
}

}  // namespace

}  // namespace Velkor
