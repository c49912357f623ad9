// The graphics device: the system module and vertical-blank waiter, the
// system object, device creation with its fall-backs, the limits and
// format tables read from the device, the depth buffer, the shaders this
// device does without, the read-back test and the refresh period.
#include "Library/Main/VkGraphicsDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

using Platform::GpuFormat;
using Platform::GpuResult;
using Platform::kGpuOk;

// Version codes from QueryOsVersionCode at or above this value make a full screen with scaled
// presentation change the display mode itself and then present through a window (see
// FillPresentParameters and StartDirect3D).
constexpr int kOsVersionVista = 264;

// Everything the device layer owns, held in one file-scope instance: the loaded module, the
// COM-style objects (each released through ReleaseObject), the tables read from the device, and
// the flags the start, end and pacing code share.
struct GRAPHICS_DEVICE {
    Platform::Module* module = nullptr;
    Platform::VerticalBlankWaiter* verticalBlank = nullptr;
    // systemEx is either null or the same object as system, so only system is ever released;
    // systemEx is just cleared.
    Platform::GpuSystem* system = nullptr;
    Platform::GpuSystem* systemEx = nullptr;
    // deviceEx likewise aliases device when the device was made by the extended system object, and
    // is cleared rather than released.
    Platform::GpuDevice* device = nullptr;
    Platform::GpuDevice* deviceEx = nullptr;
    Platform::GpuSwapChain* swapChain = nullptr;
    Platform::GpuSurface* backBuffer = nullptr;
    // Made on first request by EnsureSubBackBuffer and released with the device.
    Platform::GpuSurface* subBackBuffer = nullptr;
    Platform::GpuSurface* depthSurface = nullptr;
    // Set and cleared only by BeginSceneIfNeeded, EndSceneIfOpen and ReleaseDevice, so a scene is
    // never begun twice or ended unopened.
    bool inScene = false;
    bool hardwareDrawing = false;
    GpuFormat screenFormat = GpuFormat::Unknown;
    // Microseconds between vertical blanks; -1 until MeasureRefreshPeriod finds a steady run, and
    // PaceToVerticalBlank falls back to a fixed threshold while it is -1.
    int64_t refreshPeriod = -1;
    int64_t lastVerticalBlank = 0;
    bool backBufferLockPreferred = false;
    // Set only when ChangeDisplayMode succeeded, so EndDirect3D restores the display only after a
    // change it made.
    bool displayModeChanged = false;
    // Decided during creation.
    bool shaderCandidate = false;
    bool mixedProcessing = false;
    uint32_t vertexShaderVersion = 0;
    DEVICE_LIMITS limits = {};
    GpuFormat textureFormats[kTextureFormatSlots] = {};
    GpuFormat depthFormats[kDepthFormatSlots] = {};
    // Texture-format slots for screen-like render targets and alpha-tested images, chosen by
    // FillTextureFormatTable from the requested colour bits.
    int renderTargetSlot = 0, alphaTestSlot = 0;
    bool graphicsStarted = false;
    PIXEL_IMAGE softwareScreen = {};
};
// The single device state that every function below reads and writes.
GRAPHICS_DEVICE graphicsDevice;

// Releases when non-null and always leaves the pointer null, so calling it twice, or on an object
// never made, is harmless.
template <class Object>
void ReleaseObject(Object*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Adapter 0 unless the settings ask for a specific adapter; every capability query and the device
// creation go through this.
uint32_t AdapterOrdinal() {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    return settings.useAdapter ? uint32_t(settings.adapter) : 0;
}

// ---- The vertical-blank waiter ---------------------------------------------------------

int ObtainVerticalBlankWaiter() {
    // A waiter from an earlier start is released first, so repeated calls never leave two waiters.
    ReleaseObject(graphicsDevice.verticalBlank);
    AddLogText("DirectDraw オブジェクトの取得を行います....  ");
    auto create = CoCreateInstanceFunction();
    // No creation function means no waiter, which StartDirect3D treats as a failure of the whole
    // start.
    void* object = create ? create(Platform::kVerticalBlankClass) : nullptr;
    if (!object) {
        AddLogText("オブジェクトの取得に失敗しました\n");
        return -1;
    }
    auto* waiter = static_cast<Platform::VerticalBlankWaiter*>(object);
    AddLogText("成功\n");
    AddLogText("引き続き初期化処理... ");
    if (waiter->Initialize(nullptr) != kGpuOk) {
        AddLogText("DirectDrawオブジェクトの初期化に失敗しました\n");
        // The object was never stored, so it is released here or it would leak.
        waiter->Release();
        return -1;
    }
    AddLogText("初期化に成功しました\n");
    uint32_t level = Platform::kCooperativeNormal;
    // The FPU-preserve bit is added only when the settings ask to keep FPU precision, matching the
    // flag TryCreateDevice adds to the device.
    if (QueryScreenSettings().keepFpuPrecision) level |= Platform::kCooperativeFpuPreserve;
    waiter->SetCooperativeLevel(QueryMainWindow(), level);
    // Stored only after initialisation succeeded; WaitForVerticalBlank and MeasureRefreshPeriod do
    // nothing while this stays null.
    graphicsDevice.verticalBlank = waiter;
    return 0;
}

// ---- The system object ------------------------------------------------------------------

int ObtainDirect3D() {
    ReleaseObject(graphicsDevice.system);
    // Cleared together with system because it only ever aliases it.
    graphicsDevice.systemEx = nullptr;
    if (!QueryScreenSettings().noExtendedSystem) {
        AddLogText("IDirect3D9Ex オブジェクトを取得します.... ");
        auto createEx = reinterpret_cast<Platform::GpuSystemCreateExEntry>(
            Platform::FindEntryPoint(graphicsDevice.module, "Direct3DCreate9Ex"));
        Platform::GpuSystem* system = nullptr;
        // Success needs a good result and a non-null object; then both pointers name it and the
        // plain path below is skipped.
        if (createEx && createEx(Platform::kGpuSdkVersion, &system) == kGpuOk && system) {
            graphicsDevice.system = graphicsDevice.systemEx = system;
            AddLogText("成功\n");
            return 0;
        }
    }
    // Reached when the extended object is turned off by the settings, its entry point is missing,
    // or its creation failed.
    AddLogText("IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<Platform::GpuSystemCreateEntry>(
        Platform::FindEntryPoint(graphicsDevice.module, "Direct3DCreate9"));
    if (!create) {
        AddLogText("Direct3DCreate9 APIのアドレス取得に失敗しました\n");
        return -1;
    }
    graphicsDevice.system = create(Platform::kGpuSdkVersion);
    if (!graphicsDevice.system) {
        AddLogText("IDirect3D9 オブジェクトの取得に失敗しました\n");
        return -1;
    }
    AddLogText("成功\n");
    return 0;
}

// ---- Device creation ----------------------------------------------------------------------

bool IsScaledPresentation() {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    // Any of the 320-by-240 emulation states or a user source rectangle means the back buffer is
    // shown scaled rather than at its own size.
    return settings.emulation320Requested || settings.emulation320 || settings.userSourceRectangle;
}

// Only the four listed formats map to 32 or 16 bits; any other format gives the caller's fallback,
// e.g. the settings' depth in window mode or 32 in the read-back test.
int ColourBitsOfFormat(GpuFormat format, int otherwise) {
    if (format == GpuFormat::X8R8G8B8) return 32;
    if (format == GpuFormat::R5G6B5 || format == GpuFormat::X1R5G5B5 || format == GpuFormat::A1R5G5B5) return 16;
    return otherwise;
}

// The multisample type steps down until the back buffer and a 16-bit depth
// buffer both take it.
void ChooseMultiSample(Platform::GpuPresentParameters& parameters) {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    Platform::GpuSystem* system = graphicsDevice.system;
    // Negative requests count as 0. For example, a request of 8 where the back buffer accepts 4
    // but a D16 depth buffer accepts only 2 ends at 2, because both checks must pass.
    uint32_t type = uint32_t(std::max(settings.multiSampleType, 0));
    while (type > 0 &&
           (system->CheckDeviceMultiSampleType(AdapterOrdinal(), Platform::GpuDeviceType::Hardware,
                                               parameters.backBufferFormat, parameters.windowed, type,
                                               nullptr) != kGpuOk ||
            system->CheckDeviceMultiSampleType(AdapterOrdinal(), Platform::GpuDeviceType::Hardware, GpuFormat::D16,
                                               parameters.windowed, type, nullptr) != kGpuOk))
        --type;
    parameters.multiSampleType = type;
    // Quality is kept only when some multisampling survived; with type 0 it is forced to 0.
    parameters.multiSampleQuality = type ? uint32_t(std::max(settings.multiSampleQuality, 0)) : 0;
}

// -1 for an unsupported depth outside window mode.
int FillPresentParameters(Platform::GpuPresentParameters& parameters, Platform::GpuDisplayModeEx& fullScreenMode) {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    // Zeroed first, so every field not set below has its zero value.
    parameters = {};
    parameters.backBufferWidth = uint32_t(settings.width);
    parameters.backBufferHeight = uint32_t(settings.height);
    // Full screen, a version code at or above kOsVersionVista and scaled presentation: the display
    // mode was changed in StartDirect3D and the device presents windowed.
    bool throughWindow = !IsWindowMode() && QueryOsVersionCode() >= kOsVersionVista && IsScaledPresentation();
    if (IsWindowMode()) {
        Platform::GpuDisplayMode desktop;
        // In window mode the back buffer takes the desktop's format, and the requested colour bits
        // are updated to match so later code sees the real depth.
        graphicsDevice.system->GetAdapterDisplayMode(0, &desktop);
        parameters.backBufferFormat = desktop.format;
        SetRequestedColourBits(ColourBitsOfFormat(desktop.format, settings.colourBits));
        parameters.windowed = true;
    } else {
        // Outside window mode only 16 and 32 bits are accepted; anything else makes the caller
        // fail without creating a device.
        if (settings.colourBits != 16 && settings.colourBits != 32) {
            AddLogText("非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        if (settings.colourBits == 32)
            parameters.backBufferFormat = GpuFormat::X8R8G8B8;
        else
            parameters.backBufferFormat =
                graphicsDevice.system->GetAdapterModeCount(AdapterOrdinal(), GpuFormat::R5G6B5) != 0
                    ? GpuFormat::R5G6B5
                    : GpuFormat::X1R5G5B5;
        parameters.windowed = throughWindow;
        // The full-screen mode is filled only for true full screen; TryCreateDevice passes it only
        // when the parameters are not windowed.
        if (!throughWindow) {
            parameters.fullScreenRefreshRate = uint32_t(std::max(settings.refreshRate, 0));
            fullScreenMode = {};
            fullScreenMode.width = parameters.backBufferWidth;
            fullScreenMode.height = parameters.backBufferHeight;
            fullScreenMode.refreshRate = parameters.fullScreenRefreshRate;
            fullScreenMode.format = parameters.backBufferFormat;
            fullScreenMode.scanlineOrdering = Platform::GpuScanlineOrdering::Progressive;
        }
    }
    parameters.backBufferCount = 1;
    ChooseMultiSample(parameters);
    parameters.swapEffect =
        parameters.multiSampleType == 0 ? Platform::GpuSwapEffect::Copy : Platform::GpuSwapEffect::Discard;
    parameters.deviceWindow = QueryMainWindow();
    // The depth buffer is made separately by CreateDepthBuffer, so no automatic one is requested.
    parameters.enableAutoDepthStencil = false;
    parameters.flags = parameters.multiSampleType == 0 ? Platform::kGpuPresentFlagLockableBackBuffer : 0;
    parameters.presentationInterval =
        settings.noVerticalBlankWait ? Platform::kGpuPresentIntervalImmediate : Platform::kGpuPresentIntervalOne;
    return 0;
}

// The parameters arrive by value, so each attempt by CreateGraphicsDevice starts from the same
// filled values whatever a failed call did to its copy.
GpuResult TryCreateDevice(uint32_t processing, Platform::GpuPresentParameters parameters,
                          Platform::GpuDisplayModeEx* fullScreenMode) {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    uint32_t behaviour = processing;
    // The multithreaded and FPU-preserve flags are added to the vertex-processing flag for both
    // kinds of system object.
    if (settings.multithreadedDevice) behaviour |= Platform::kGpuCreateMultithreaded;
    if (settings.keepFpuPrecision) behaviour |= Platform::kGpuCreateFpuPreserve;
    Platform::GpuDevice* device = nullptr;
    GpuResult result;
    if (graphicsDevice.systemEx) {
        AddLogText("IDirect3DDevice9Ex オブジェクトを取得します.... ");
        result = graphicsDevice.systemEx->CreateDeviceEx(AdapterOrdinal(), Platform::GpuDeviceType::Hardware,
                                                         QueryMainWindow(), behaviour, &parameters,
                                                         parameters.windowed ? nullptr : fullScreenMode, &device);
    } else {
        AddLogText("IDirect3DDevice9 オブジェクトを取得します.... ");
        result = graphicsDevice.system->CreateDevice(AdapterOrdinal(), Platform::GpuDeviceType::Hardware,
                                                     QueryMainWindow(), behaviour, &parameters, &device);
    }
    // The device is stored only on success; a failure leaves device and deviceEx as ReleaseDevice
    // left them.
    if (result == kGpuOk) {
        graphicsDevice.device = device;
        graphicsDevice.deviceEx = graphicsDevice.systemEx ? device : nullptr;
    }
    return result;
}

// 0, -1, or -2 when the extended device failed (start over with the plain
// system object).
int CreateGraphicsDevice() {
    Platform::GpuPresentParameters parameters;
    Platform::GpuDisplayModeEx fullScreenMode;
    // Returns -1 only for an unsupported full-screen depth.
    if (FillPresentParameters(parameters, fullScreenMode) == -1) return -1;

    bool created = false;
    graphicsDevice.mixedProcessing = false;
    // When the settings force software vertex processing, the hardware attempt is skipped and
    // shaderCandidate keeps its earlier value until the fallback below clears it.
    if (!QueryScreenSettings().softwareVertexProcessingOnly) {
        Platform::GpuCaps caps;
        graphicsDevice.system->GetDeviceCaps(AdapterOrdinal(), Platform::GpuDeviceType::Hardware, &caps);
        graphicsDevice.shaderCandidate =
            (caps.vertexShaderVersion & 0xFFFF) >= 0x200 && (caps.pixelShaderVersion & 0xFFFF) >= 0x200;
        graphicsDevice.vertexShaderVersion = caps.vertexShaderVersion;
        uint32_t processing = graphicsDevice.shaderCandidate ? Platform::kGpuCreateMixedVertexProcessing
                                                             : Platform::kGpuCreateSoftwareVertexProcessing;
        if (TryCreateDevice(processing, parameters, &fullScreenMode) == kGpuOk) {
            AddLogText("ハードウエア頂点演算を使用します\n");
            // mixedProcessing is true only when the mixed flag was actually used; a
            // software-processing success from this branch leaves it false.
            graphicsDevice.mixedProcessing = graphicsDevice.shaderCandidate;
            created = true;
        }
    }
    // Fallback: software vertex processing, which repeats the first attempt when that one was
    // already software.
    if (!created) {
        graphicsDevice.shaderCandidate = false;
        if (TryCreateDevice(Platform::kGpuCreateSoftwareVertexProcessing, parameters, &fullScreenMode) != kGpuOk) {
            // With the extended object a failure returns -2; StartDirect3D's loop then obtains the
            // system object again after DisableExtendedSystem.
            if (graphicsDevice.systemEx) {
                DisableExtendedSystem();
                AddLogText("Direct3DDevice9Ex の作成に失敗しました\n");
                return -2;
            }
            AddLogText("Direct3DDevice9 の作成に失敗しました\n");
            return -1;
        }
        AddLogText("ソフトウエア頂点演算を使用します\n");
    }

    Platform::GpuDevice* device = graphicsDevice.device;
    // Only the extended device has this call; the frame latency is capped at 1.
    if (graphicsDevice.deviceEx) graphicsDevice.deviceEx->SetMaximumFrameLatency(1);
    device->SetRenderState(Platform::GpuRenderState::ZEnable, Platform::kGpuDepthOn);
    uint32_t background = QueryBackgroundColour();
    // The background colour is cleared and presented three times, then cleared once more, before
    // the swap chain is fetched.
    for (int i = 0; i < 3; ++i) {
        device->Clear(0, nullptr, Platform::kGpuClearTarget, background, 1.0f, 0);
        device->Present(nullptr, nullptr, QueryMainWindow(), nullptr);
    }
    device->Clear(0, nullptr, Platform::kGpuClearTarget, background, 1.0f, 0);
    device->GetSwapChain(0, &graphicsDevice.swapChain);
    return 0;
}

// The surfaces and swap chain made from the device are released before the device itself; deviceEx
// only aliases device, so it is just cleared.
void ReleaseDevice() {
    ReleaseObject(graphicsDevice.depthSurface);
    ReleaseObject(graphicsDevice.subBackBuffer);
    ReleaseObject(graphicsDevice.backBuffer);
    ReleaseObject(graphicsDevice.swapChain);
    if (graphicsDevice.device) {
        ReleaseObject(graphicsDevice.device);
        AddLogText("Direct3DDevice9 の解放 2\n");
    }
    graphicsDevice.deviceEx = nullptr;
    // A scene cannot survive its device, so the bracket state is reset too.
    graphicsDevice.inScene = false;
}

// ---- Configuration ----------------------------------------------------------------------

void ReadDeviceLimits() {
    Platform::GpuCaps caps;
    graphicsDevice.device->GetDeviceCaps(&caps);
    DEVICE_LIMITS& limits = graphicsDevice.limits;
    // A reported maximum of 0 is taken as 256; the limit kept is the smaller of width and height,
    // e.g. 4096 by 2048 gives 2048.
    uint32_t width = caps.maxTextureWidth ? caps.maxTextureWidth : 256;
    uint32_t height = caps.maxTextureHeight ? caps.maxTextureHeight : 256;
    limits.maxTextureSize = int(std::min(width, height));
    limits.powerOfTwoRequired = caps.textureCaps & Platform::kGpuTextureCapsPowerOfTwo;
    limits.nonPowerOfTwoConditional = caps.textureCaps & Platform::kGpuTextureCapsNonPowerOfTwoConditional;
    limits.squareOnly = caps.textureCaps & Platform::kGpuTextureCapsSquareOnly;
    limits.stageTemporaryRegister = caps.primitiveMiscCaps & Platform::kGpuMiscCapsStageTemporaryRegister;
    limits.nativeBlendOperation = caps.primitiveMiscCaps & Platform::kGpuMiscCapsBlendOperation;
    // With software vertex processing forced, every shader-model flag is false whatever the device
    // reports.
    bool shaders = !QueryScreenSettings().softwareVertexProcessingOnly;
    uint32_t vertex = caps.vertexShaderVersion & 0xFFFF, pixel = caps.pixelShaderVersion & 0xFFFF;
    limits.vertexShader2 = shaders && vertex >= 0x200;
    limits.pixelShader2 = shaders && pixel >= 0x200;
    limits.vertexShader3 = shaders && vertex >= 0x300;
    limits.pixelShader3 = shaders && pixel >= 0x300;
    // Capped at 16 simultaneous render targets.
    limits.renderTargetsAtOnce = int(std::min(caps.numSimultaneousRenderTargets, 16u));
    limits.maxPrimitiveCount = int(caps.maxPrimitiveCount);
    limits.maxVertexIndex = int(caps.maxVertexIndex);

    Platform::GpuAdapterIdentifier identifier;
    // Reads the driver strings only to write them to the log.
    graphicsDevice.system->GetAdapterIdentifier(AdapterOrdinal(), 0, &identifier);
    AddLogFormatted("Driver:%s  Description:%s", identifier.driver, identifier.description);
}

int ReadScreenFormat() {
    Platform::GpuSurfaceDescription description;
    // The format is taken from the back buffer fetched in ConfigureGraphicsDevice, so this must
    // run after GetBackBuffer and before both format tables, which check against it.
    graphicsDevice.backBuffer->GetDesc(&description);
    graphicsDevice.screenFormat = description.format;
    switch (description.format) {
        case GpuFormat::X8R8G8B8:
        case GpuFormat::R5G6B5:
        case GpuFormat::X1R5G5B5:
            AddLogFormatted("画面のフォーマットは %s です", Platform::GpuFormatName(description.format));
            break;
        // An unexpected format is only logged; the function always returns 0 and the stored format
        // is used as it is.
        default:
            AddLogFormatted("バックバッファが対応していないフォーマット %d です", int(description.format));
            break;
    }
    return 0;
}

bool DepthMatches(GpuFormat depth) {
    // The screen format serves as both the adapter format and the render-target format.
    return graphicsDevice.system->CheckDepthStencilMatch(AdapterOrdinal(), Platform::GpuDeviceType::Hardware,
                                                        graphicsDevice.screenFormat, graphicsDevice.screenFormat,
                                                        depth) == kGpuOk;
}

GpuFormat FirstMatchingDepth(std::initializer_list<GpuFormat> candidates) {
    for (GpuFormat candidate : candidates)
        if (DepthMatches(candidate)) return candidate;
    // D16 is returned without being checked when no candidate matches.
    return GpuFormat::D16;
}

void FillDepthFormatTable() {
    GpuFormat* table = graphicsDevice.depthFormats;
    // Slot 0 is always D16. Slot 1 prefers D24X8 and slot 2 prefers D32; a device that matches
    // only D24X8 gets D24X8 in both.
    table[0] = GpuFormat::D16;
    AddLogFormatted("16bit Zバッファフォーマットは %s です", Platform::GpuFormatName(table[0]));
    table[1] = FirstMatchingDepth({GpuFormat::D24X8, GpuFormat::D32});
    AddLogFormatted("24bit Zバッファフォーマットは %s です", Platform::GpuFormatName(table[1]));
    table[2] = FirstMatchingDepth({GpuFormat::D32, GpuFormat::D24X8});
    AddLogFormatted("32bit Zバッファフォーマットは %s です", Platform::GpuFormatName(table[2]));
}

// One slot of the texture-format table: its candidates in order, the slot
// whose format stands in when none passes (-1 for none), and what is logged.
struct FORMAT_SLOT {
    // Candidates are tried in order; entries written as kNone never pass FormatPasses.
    GpuFormat candidates[4];
    // Every fallback slot is a lower index (0, 3 or 4), so its format is already chosen when it is
    // used.
    int fallbackSlot;
    // True only for slots 0 and 2 to 5; a miss there makes FillTextureFormatTable, and with it the
    // device configuration, fail.
    bool failsWhenMissing;
    const char* chosenLine;   // a %s for the format's name; null: logged as DXT
    const char* missingLine;  // null: nothing logged
};

// Marks both an empty candidate and a slot left without a format.
constexpr GpuFormat kNone = GpuFormat::Unknown;

// Slot 11's first two candidates follow the screen's 16-bit format.
const FORMAT_SLOT kFormatSlots[kTextureFormatSlots] = {
    {{GpuFormat::R5G6B5, GpuFormat::X1R5G5B5}, -1, true, "16bit カラーフォーマットは %s です",
     "使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
    {{GpuFormat::X8R8G8B8}, 0, false, "32bit カラーフォーマットは %s です", nullptr},
    {{GpuFormat::A4R4G4B4, GpuFormat::A8R8G8B8}, -1, true, "アルファ付き 16bit カラーフォーマットは %s です",
     "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    {{GpuFormat::A8R8G8B8, GpuFormat::A4R4G4B4}, -1, true, "アルファ付き 32bit カラーフォーマットは %s です",
     "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
    {{GpuFormat::A1R5G5B5, GpuFormat::A8R8G8B8, GpuFormat::A4R4G4B4}, -1, true,
     "アルファテスト用 16bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
    {{GpuFormat::A8R8G8B8, GpuFormat::A1R5G5B5, GpuFormat::A4R4G4B4}, -1, true,
     "アルファテスト用 32bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
    {{GpuFormat::Dxt1}, 4, false, "ＤＸＴ１テクスチャフォーマットは%s", nullptr},
    {{GpuFormat::Dxt2}, 3, false, "ＤＸＴ２テクスチャフォーマットは%s", nullptr},
    {{GpuFormat::Dxt3}, 3, false, "ＤＸＴ３テクスチャフォーマットは%s", nullptr},
    {{GpuFormat::Dxt4}, 3, false, "ＤＸＴ４テクスチャフォーマットは%s", nullptr},
    {{GpuFormat::Dxt5}, 3, false, "ＤＸＴ５テクスチャフォーマットは%s", nullptr},
    {{kNone, kNone, GpuFormat::X8R8G8B8}, -1, false, "描画用 16bit カラーフォーマットは %s です",
     "使用できる描画用 16bit カラーフォーマットがありませんでした\n"},
    {{GpuFormat::X8R8G8B8, GpuFormat::R5G6B5, GpuFormat::X1R5G5B5}, -1, false,
     "描画用 32bit カラーフォーマットは %s です", "使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
    {{GpuFormat::A8R8G8B8, GpuFormat::A4R4G4B4}, -1, false, "描画用アルファ付き 32bit カラーフォーマットは %s です",
     "使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
    {{GpuFormat::A16B16G16R16}, -1, false, "描画用 16bit 整数 4チャンネル カラーフォーマットは %s です",
     "使用できる描画用 16bit 整数 4チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::A16B16G16R16F}, -1, false, "描画用 16bit 浮動小数点 4チャンネル カラーフォーマットは %s です",
     "使用できる描画用 16bit 浮動小数点 4チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::A32B32G32R32F, GpuFormat::A16B16G16R16F}, -1, false,
     "描画用 32bit 浮動小数点 4チャンネル カラーフォーマットは %s です",
     "使用できる描画用 32bit 浮動小数点 4チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::L8, GpuFormat::A8L8, GpuFormat::A8R8G8B8}, -1, false,
     "描画用 8bit 整数 1チャンネル カラーフォーマットは %s です",
     "使用できる描画用 8bit 整数 1チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::L16, GpuFormat::G16R16, GpuFormat::A16B16G16R16}, -1, false,
     "描画用 16bit 整数 1チャンネル カラーフォーマットは %s です",
     "使用できる描画用 16bit 整数 1チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::R16F, GpuFormat::G16R16F, GpuFormat::A16B16G16R16F, GpuFormat::A32B32G32R32F}, -1, false,
     "描画用 16bit 浮動小数点 1チャンネル カラーフォーマットは %s です",
     "使用できる描画用 16bit 浮動小数点 1チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::R32F, GpuFormat::G32R32F, GpuFormat::A32B32G32R32F, GpuFormat::A16B16G16R16F}, -1, false,
     "描画用 32bit 浮動小数点 1チャンネル カラーフォーマットは %s です",
     "使用できる描画用 32bit 浮動小数点 1チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::A8L8, GpuFormat::A8R8G8B8}, -1, false, "描画用 8bit 整数 2チャンネル カラーフォーマットは %s です",
     "使用できる描画用 8bit 整数 2チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::G16R16, GpuFormat::A16B16G16R16}, -1, false,
     "描画用 16bit 整数 2チャンネル カラーフォーマットは %s です",
     "使用できる描画用 16bit 整数 2チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::G16R16F, GpuFormat::A16B16G16R16F, GpuFormat::A32B32G32R32F}, -1, false,
     "描画用 16bit 浮動小数点 2チャンネル カラーフォーマットは %s です",
     "使用できる描画用 16bit 浮動小数点 2チャンネル カラーフォーマットがありませんでした\n"},
    {{GpuFormat::G32R32F, GpuFormat::A32B32G32R32F, GpuFormat::A16B16G16R16F}, -1, false,
     "描画用 32bit 浮動小数点 2チャンネル カラーフォーマットは %s です",
     "使用できる描画用 32bit 浮動小数点 2チャンネル カラーフォーマットがありませんでした\n"},
};

// Slots from this index on are checked with render-target usage; the DXT range below is logged
// differently.
constexpr int kFirstRenderTargetSlot = 11;
constexpr int kFirstDxtSlot = 6, kLastDxtSlot = 10;

bool FormatPasses(int slot, GpuFormat format) {
    // E.g. slot 12 is checked as a render target, slot 3 as a plain texture, both against the
    // current screen format.
    uint32_t usage = slot >= kFirstRenderTargetSlot ? Platform::kGpuUsageRenderTarget : 0;
    return format != kNone &&
           graphicsDevice.system->CheckDeviceFormat(AdapterOrdinal(), Platform::GpuDeviceType::Hardware,
                                                    graphicsDevice.screenFormat, usage,
                                                    Platform::GpuResourceType::Texture, format) == kGpuOk;
}

void LogChosenFormat(int slot, GpuFormat format) {
    const FORMAT_SLOT& entry = kFormatSlots[slot];
    // A DXT slot logs its own format name only when the slot holds exactly that format; a slot
    // filled from its fallback is logged with the fixed second text instead.
    if (slot >= kFirstDxtSlot && slot <= kLastDxtSlot) {
        bool usable = format == entry.candidates[0];
        char text[32];
        // The name plus its suffix is written into a 32-byte buffer, and snprintf cuts anything
        // longer.
        snprintf(text, sizeof text, "%s です", Platform::GpuFormatName(entry.candidates[0]));
        AddLogFormatted(entry.chosenLine, usable ? text : "使えません");
        return;
    }
    // Other slots log the chosen name, or their missing text when they have one and nothing was
    // chosen.
    if (format != kNone)
        AddLogFormatted(entry.chosenLine, Platform::GpuFormatName(format));
    else if (entry.missingLine)
        AddLogText(entry.missingLine);
}

int FillTextureFormatTable() {
    GpuFormat* table = graphicsDevice.textureFormats;
    for (int slot = 0; slot < kTextureFormatSlots; ++slot) {
        // A copy, so slot 11 can rewrite its first two candidates without touching the shared
        // table.
        FORMAT_SLOT entry = kFormatSlots[slot];
        if (slot == kFirstRenderTargetSlot) {
            bool screen565 = graphicsDevice.screenFormat == GpuFormat::R5G6B5;
            // On an R5G6B5 screen slot 11 tries R5G6B5, X1R5G5B5, then X8R8G8B8; on any other
            // screen the first two swap.
            entry.candidates[0] = screen565 ? GpuFormat::R5G6B5 : GpuFormat::X1R5G5B5;
            entry.candidates[1] = screen565 ? GpuFormat::X1R5G5B5 : GpuFormat::R5G6B5;
        }
        table[slot] = kNone;
        for (GpuFormat candidate : entry.candidates)
            if (FormatPasses(slot, candidate)) {
                table[slot] = candidate;
                break;
            }
        // E.g. with no DXT2 support, slot 7 takes whatever slot 3 chose, such as A8R8G8B8.
        if (table[slot] == kNone && entry.fallbackSlot >= 0) table[slot] = table[entry.fallbackSlot];
        if (table[slot] == kNone && entry.failsWhenMissing) {
            AddLogText(entry.missingLine);
            // Stops at the first required slot left empty, so later slots keep their earlier
            // values and nothing after it is logged.
            return -1;
        }
        LogChosenFormat(slot, table[slot]);
    }
    bool thirtyTwo = QueryScreenSettings().colourBits == 32;
    // Chosen from the requested colour bits: 32 gives slots 12 and 5, any other value slots 11 and
    // 4.
    graphicsDevice.renderTargetSlot = thirtyTwo ? 12 : 11;
    graphicsDevice.alphaTestSlot = thirtyTwo ? 5 : 4;
    return 0;
}

void LogDeviceLimits() {
    const DEVICE_LIMITS& limits = graphicsDevice.limits;
    AddLogFormatted("一度に描画できるプリミティブの最大数:%d", limits.maxPrimitiveCount);
    AddLogFormatted("対応している最大頂点インデックス:%d", limits.maxVertexIndex);
    AddLogFormatted("同時にレンダリングできるバッファの数:%d", limits.renderTargetsAtOnce);
    AddLogFormatted("最大テクスチャサイズ　幅:%d 高さ:%d", limits.maxTextureSize, limits.maxTextureSize);
    AddLogFormatted("テクスチャステージテンポラリレジスタ：%s", limits.stageTemporaryRegister ? "使用可" : "使用不可");
    AddLogFormatted("減算合成のハードウェア対応：%s", limits.nativeBlendOperation ? "ネイティブ" : "エミュレート");
    Platform::GpuCaps caps;
    graphicsDevice.device->GetDeviceCaps(&caps);
    AddLogFormatted("ハードウェア頂点シェーダーバージョンコード：%x", caps.vertexShaderVersion);
    // With mixed processing no emulated vertex version is logged; otherwise the version read from
    // the adapter during creation is shown.
    if (graphicsDevice.mixedProcessing)
        AddLogText("エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
    else
        AddLogFormatted("エミュレーション頂点シェーダーバージョンコード：%x", graphicsDevice.vertexShaderVersion);
    AddLogFormatted("ピクセルシェーダーバージョンコード：%x", caps.pixelShaderVersion);
}

// ---- The read-back test -------------------------------------------------------------------

// Copies `rows` rows of `bytes` between two locked surfaces.
void CopyLockedRows(const Platform::GpuLockedRect& from, const Platform::GpuLockedRect& to, int rows, int bytes) {
    // Each row is addressed with its own surface's pitch, so padded rows on either side are
    // skipped; size_t keeps the offset products from overflowing int.
    for (int row = 0; row < rows; ++row)
        memcpy(static_cast<uint8_t*>(to.bits) + size_t(row) * size_t(to.pitch),
               static_cast<const uint8_t*>(from.bits) + size_t(row) * size_t(from.pitch), size_t(bytes));
}

// Microseconds of a read by locking the back buffer; -1 when it cannot run.
int64_t TimeBackBufferLock(Platform::GpuTexture* texture, int side, int rowBytes) {
    int64_t start = ReadMicrosecondCount();
    Platform::GpuLockedRect screen, copy;
    Platform::GpuRect area{0, 0, side, side};
    // The read-only lock covers only the side-by-side corner that is copied.
    if (graphicsDevice.backBuffer->LockRect(&screen, &area, Platform::kGpuLockReadOnly) != kGpuOk) return -1;
    bool locked = texture->LockRect(0, &copy, nullptr, 0) == kGpuOk;
    // A failed texture lock still unlocks the back buffer, and the timing becomes -1.
    if (locked) {
        CopyLockedRows(screen, copy, side, rowBytes);
        texture->UnlockRect(0);
    }
    graphicsDevice.backBuffer->UnlockRect();
    // The time runs from before the back-buffer lock until after both unlocks.
    return locked ? ReadMicrosecondCount() - start : -1;
}

// Microseconds of a read through a temporary render target; -1 when it
// cannot run.
int64_t TimeRenderTargetRead(Platform::GpuTexture* texture, int side, int rowBytes) {
    Platform::GpuDevice* device = graphicsDevice.device;
    int64_t start = ReadMicrosecondCount();
    Platform::GpuSurface* target = nullptr;
    Platform::GpuTexture* staging = nullptr;
    Platform::GpuSurface* stagingSurface = nullptr;
    Platform::GpuRect area{0, 0, side, side};
    int64_t elapsed = -1;
    // Each step runs only if the previous one succeeded; the first failure skips the copy and
    // leaves elapsed at -1.
    if (device->CreateRenderTarget(uint32_t(side), uint32_t(side), graphicsDevice.screenFormat, 0, 0, false,
                                   &target) == kGpuOk &&
        device->StretchRect(graphicsDevice.backBuffer, &area, target, nullptr, Platform::kGpuFilterNone) == kGpuOk &&
        device->CreateTexture(uint32_t(side), uint32_t(side), 1, 0, graphicsDevice.screenFormat,
                              Platform::GpuPool::SystemMemory, &staging) == kGpuOk &&
        staging->GetSurfaceLevel(0, &stagingSurface) == kGpuOk &&
        device->GetRenderTargetData(target, stagingSurface) == kGpuOk) {
        Platform::GpuLockedRect from, to;
        if (staging->LockRect(0, &from, nullptr, Platform::kGpuLockReadOnly) == kGpuOk) {
            if (texture->LockRect(0, &to, nullptr, 0) == kGpuOk) {
                CopyLockedRows(from, to, side, rowBytes);
                texture->UnlockRect(0);
                // Measured only when both locks held, so a partial run never reports a time.
                elapsed = ReadMicrosecondCount() - start;
            }
            staging->UnlockRect(0);
        }
    }
    // Released in reverse order of creation; ReleaseObject skips whatever was never made.
    ReleaseObject(stagingSurface);
    ReleaseObject(staging);
    ReleaseObject(target);
    return elapsed;
}

void RunReadBackTest() {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    int side = 256;
    while (side > 1 && (side > settings.width || side > settings.height)) side /= 2;
    // 32-bit and unknown formats give 4 bytes a pixel, the 16-bit formats 2.
    int bytesPerPixel = ColourBitsOfFormat(graphicsDevice.screenFormat, 32) / 8;
    int64_t lockTime = -1, targetTime = -1;
    // Three rounds, of which only the last one's times are kept; a failed texture in the last
    // round sets both to -1.
    for (int round = 0; round < 3; ++round) {
        Platform::GpuTexture* texture = nullptr;
        if (graphicsDevice.device->CreateTexture(uint32_t(side), uint32_t(side), 1, 0, graphicsDevice.screenFormat,
                                                 Platform::GpuPool::SystemMemory, &texture) != kGpuOk) {
            lockTime = targetTime = -1;
            continue;
        }
        lockTime = TimeBackBufferLock(texture, side, side * bytesPerPixel);
        targetTime = TimeRenderTargetRead(texture, side, side * bytesPerPixel);
        texture->Release();
    }
    graphicsDevice.backBufferLockPreferred = false;
    // Either timing missing means the lock path is not preferred.
    if (lockTime < 0 || targetTime < 0) {
        AddLogText("バックバッファロックはロックできません\n");
        return;
    }
    AddLogFormatted("バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                    int(lockTime), int(targetTime));
    // Back-buffer locking is preferred only when it was strictly faster than the render-target
    // copy.
    graphicsDevice.backBufferLockPreferred = lockTime < targetTime;
    AddLogText(graphicsDevice.backBufferLockPreferred ? "バックバッファロックを使用します\n"
                                                       : "バックバッファロックを使用しません\n");
}

int CreateDeviceWithRetries() {
    int result = CreateGraphicsDevice();
    // -2 returns at once without the retries, so the caller can start over with another system
    // object.
    if (result == -2) return -2;
    if (result == 0) return 0;
    // Each retry keeps the changes before it: the 800-by-600 and 1024-by-768 attempts also ask for
    // 32 bits.
    SetRequestedColourBits(32);
    if (CreateGraphicsDevice() == 0) return 0;
    // Sizes 800 x 600 and 1024 x 768 become the shown size too.
    StoreScreenSize(800, 600);
    if (CreateGraphicsDevice() == 0) return 0;
    StoreScreenSize(1024, 768);
    return CreateGraphicsDevice() == 0 ? 0 : -1;
}

// 0, -1, or -2: start over with the plain system object.
int ConfigureGraphicsDevice() {
    // Needs ObtainDirect3D to have succeeded first.
    if (!graphicsDevice.system) return -1;
    // Any device from an earlier attempt is released before a new one is made.
    ReleaseDevice();
    Platform::GpuCaps caps;
    graphicsDevice.system->GetDeviceCaps(AdapterOrdinal(), Platform::GpuDeviceType::Hardware, &caps);
    // Multisampling is cleared when the adapter reports a vertex or pixel version below 0x200.
    if ((caps.vertexShaderVersion & 0xFFFF) < 0x200 || (caps.pixelShaderVersion & 0xFFFF) < 0x200) {
        ClearMultiSample();
    }
    int created = CreateDeviceWithRetries();
    if (created != 0) return created;

    // Measured once a device exists; the back buffer fetched next must come before
    // ReadScreenFormat, and the screen format before both tables.
    MeasureRefreshPeriod();
    // A failure here leaves the device made; StartDirect3D then releases it through
    // ReleaseSystemObject.
    if (graphicsDevice.device->GetBackBuffer(0, 0, 0, &graphicsDevice.backBuffer) != kGpuOk) return -1;
    AddLogText("成功\n");
    ReadDeviceLimits();
    ReadScreenFormat();
    FillDepthFormatTable();
    if (FillTextureFormatTable() == -1) return -1;
    LogDeviceLimits();
    // Runs last because it needs the back buffer, the screen format and a working device.
    RunReadBackTest();
    return 0;
}

int CreateDepthBuffer() {
    // Any earlier depth surface is released first so a repeat call replaces it.
    ReleaseObject(graphicsDevice.depthSurface);
    AddLogText("Ｚバッファを作成します.... ");
    // Called before the settings are read, so the size and depth below reflect whatever it
    // settles.
    SettleDepthBuffer();
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    // 24 picks slot 1, 32 slot 2, and any other value the D16 slot 0.
    int slot = settings.depthBufferDepth == 24 ? 1 : settings.depthBufferDepth == 32 ? 2 : 0;
    Platform::GpuDevice* device = graphicsDevice.device;
    if (device->CreateDepthStencilSurface(uint32_t(settings.depthBufferWidth), uint32_t(settings.depthBufferHeight),
                                          graphicsDevice.depthFormats[slot], uint32_t(settings.multiSampleType),
                                          uint32_t(settings.multiSampleQuality), true,
                                          &graphicsDevice.depthSurface) != kGpuOk) {
        AddLogText("Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    // The new surface is bound and cleared to depth 1.0 so the first frame starts from the far
    // plane.
    device->SetDepthStencilSurface(graphicsDevice.depthSurface);
    device->Clear(0, nullptr, Platform::kGpuClearZBuffer, 0, 1.0f, 0);
    AddLogText("成功\n");
    return 0;
}

// This device has no programmable stages: the fixed-function path draws
// everything. A device that reports shader models still has no shader
// programs to run here, so none is tried.
void CreateShaders() {
    graphicsDevice.limits.programmableShaders = false;
    AddLogText("プログラマブルシェーダーを使用しません\n");
}

// The device and its system object go; the module and waiter stay.
void ReleaseSystemObject() {
    // The device goes before the system object it was made from.
    ReleaseDevice();
    ReleaseObject(graphicsDevice.system);
    graphicsDevice.systemEx = nullptr;
}

}  // namespace

// ---- Graphics as a whole --------------------------------------------------------------

void NoteGraphicsStarted(bool started) { graphicsDevice.graphicsStarted = started; }
bool AreGraphicsStarted() { return graphicsDevice.graphicsStarted; }

PIXEL_IMAGE* QuerySoftwareScreen() {
    // Null while no pixels are allocated, so callers can test for software drawing through the
    // result.
    return graphicsDevice.softwareScreen.pixels ? &graphicsDevice.softwareScreen : nullptr;
}

int CreateSoftwareScreen() {
    // Any previous image is discarded first, so rebuilding never leaks the old screen.
    DiscardImage(&graphicsDevice.softwareScreen);
    SCREEN_MODE screen = QueryRequestedScreenMode();
    // Sized from the requested screen mode; on failure the log gets a line and the caller gets -1.
    if (CreateXrgb8Image(screen.width, screen.height, &graphicsDevice.softwareScreen) == -1) {
        AddLogText("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

void DiscardSoftwareScreen() { DiscardImage(&graphicsDevice.softwareScreen); }

// ---- Queries ---------------------------------------------------------------------------

Platform::GpuDevice* QueryGraphicsDevice() { return graphicsDevice.device; }
bool IsExtendedSystemObject() { return graphicsDevice.systemEx != nullptr; }
bool IsHardwareDrawing() { return graphicsDevice.hardwareDrawing; }
Platform::GpuSwapChain* QuerySwapChain() { return graphicsDevice.swapChain; }
Platform::GpuSurface* QueryBackBuffer() { return graphicsDevice.backBuffer; }
Platform::GpuSurface* QueryDepthSurface() { return graphicsDevice.depthSurface; }
Platform::GpuSurface* QuerySubBackBuffer() { return graphicsDevice.subBackBuffer; }
Platform::GpuFormat QueryScreenFormat() { return graphicsDevice.screenFormat; }
const DEVICE_LIMITS& QueryDeviceLimits() { return graphicsDevice.limits; }
bool IsBackBufferLockPreferred() { return graphicsDevice.backBufferLockPreferred; }
int ScreenRenderTargetSlot() { return graphicsDevice.renderTargetSlot; }
int ScreenAlphaTestSlot() { return graphicsDevice.alphaTestSlot; }

Platform::GpuFormat QueryTextureFormat(int slot) {
    // Slots outside the table give Unknown instead of reading past it.
    return slot >= 0 && slot < kTextureFormatSlots ? graphicsDevice.textureFormats[slot] : GpuFormat::Unknown;
}

Platform::GpuFormat QueryDepthFormat(int slot) {
    return slot >= 0 && slot < kDepthFormatSlots ? graphicsDevice.depthFormats[slot] : GpuFormat::Unknown;
}

Platform::GpuSurface* EnsureSubBackBuffer() {
    // Made once and then reused; with no device, or after a failed creation, the current value is
    // returned and a later call tries again while the field stays null.
    if (graphicsDevice.subBackBuffer || !graphicsDevice.device) return graphicsDevice.subBackBuffer;
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    // Matches the screen size and format, with no multisampling.
    graphicsDevice.device->CreateRenderTarget(uint32_t(settings.width), uint32_t(settings.height),
                                              graphicsDevice.screenFormat, 0, 0, false,
                                              &graphicsDevice.subBackBuffer);
    return graphicsDevice.subBackBuffer;
}

// ---- Scene bracket ------------------------------------------------------------------------

bool BeginSceneIfNeeded() {
    // Returns true only when this call opened the scene, so a caller can tell whether a scene was
    // already open.
    if (!graphicsDevice.system || !graphicsDevice.device || graphicsDevice.inScene) return false;
    graphicsDevice.device->BeginScene();
    graphicsDevice.inScene = true;
    return true;
}

void EndSceneIfOpen() {
    // Does nothing without a device or an open scene, so it can be called on any path, including
    // before releasing textures.
    if (!graphicsDevice.system || !graphicsDevice.device || !graphicsDevice.inScene) return;
    graphicsDevice.device->EndScene();
    graphicsDevice.inScene = false;
}

// ---- Refresh period and vertical blank ---------------------------------------------------

int64_t QueryRefreshPeriod() { return graphicsDevice.refreshPeriod; }
int64_t QueryLastVerticalBlank() { return graphicsDevice.lastVerticalBlank; }

bool WaitForVerticalBlank() {
    if (!graphicsDevice.verticalBlank) return false;
    graphicsDevice.verticalBlank->WaitForVerticalBlank(Platform::kVerticalBlankBlockBegin, nullptr);
    // The time is taken after the wait returns, so it marks the start of the blank for
    // PaceToVerticalBlank.
    graphicsDevice.lastVerticalBlank = ReadMicrosecondCount();
    return true;
}

// The period is the mean of ten blank-to-blank times that differ from
// their predecessor by under a millisecond.
void MeasureRefreshPeriod() {
    if (!graphicsDevice.verticalBlank) return;
    // At most 60 waits to find 10 consecutive steady gaps; if none is found the earlier period, or
    // -1, stays.
    constexpr int kSamples = 60, kRunWanted = 10;
    // The first wait only sets the starting time; gaps are counted from the next blank on.
    graphicsDevice.verticalBlank->WaitForVerticalBlank(Platform::kVerticalBlankBlockBegin, nullptr);
    int64_t previousTime = ReadMicrosecondCount(), previousGap = 0, sum = 0;
    int run = 0;
    for (int sample = 0; sample < kSamples; ++sample) {
        graphicsDevice.verticalBlank->WaitForVerticalBlank(Platform::kVerticalBlankBlockBegin, nullptr);
        int64_t now = ReadMicrosecondCount();
        int64_t gap = now - previousTime;
        previousTime = now;
        // previousGap starts at 0, so the first gap always resets the run. At 60 Hz the gaps sit
        // near 16667 microseconds and, once within 999 of each other, add up to a mean over ten.
        if (gap - previousGap > 999 || previousGap - gap > 999) {
            run = 0;
            sum = 0;
        } else {
            sum += gap;
            ++run;
        }
        previousGap = gap;
        if (run == kRunWanted) {
            graphicsDevice.refreshPeriod = sum / run;
            break;
        }
        // Sleeps between waits so the loop does not spin the processor.
        Platform::Sleep(5);
    }
    // Ends aligned to a blank so the first frame paces from a fresh time.
    PaceToVerticalBlank();
}

void PaceToVerticalBlank() {
    int64_t period = QueryRefreshPeriod();
    // With a known period the threshold is 3 ms short of it, e.g. 16667 gives 13667 microseconds;
    // with no measurement it is 4000.
    int64_t threshold = period == -1 ? 4000 : period - 3000;
    // Already past the threshold: wait for the blank now, and yield only if a waiter existed.
    if (ReadMicrosecondCount() - QueryLastVerticalBlank() >= threshold) {
        if (WaitForVerticalBlank()) Platform::Sleep(0);
        return;
    }
    Platform::Sleep(0);
    while (ReadMicrosecondCount() - QueryLastVerticalBlank() < threshold) Platform::Sleep(1);
    WaitForVerticalBlank();
}

// ---- Display mode ------------------------------------------------------------------------

bool ChangeDisplayMode() {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    AddLogTextFormatted("画面モードの変更処理を開始します %u x %u  %u bit ", unsigned(settings.width),
                        unsigned(settings.height), unsigned(settings.colourBits));
    // Only 16 and 32 bits are tried; other depths fail without touching the display.
    if (settings.colourBits != 16 && settings.colourBits != 32) return false;
    AddLogText("画面解像度を変更します... ");
    Platform::DesktopMode mode{settings.width, settings.height, settings.colourBits, settings.refreshRate};
    bool changed = Platform::ChangeDisplaySettings(&mode);
    if (!changed) {
        // The second try uses refresh rate 0 and records that in the settings too.
        SetRequestedRefreshRate(0);
        mode.refreshRate = 0;
        changed = Platform::ChangeDisplaySettings(&mode);
    }
    // A 320-by-240 mode the display refuses switches on emulation and asks for 640 by 480, keeping
    // refresh rate 0.
    if (!changed && settings.width == 320 && settings.height == 240) {
        SwitchOnEmulation320();
        mode.width = 640;
        mode.height = 480;
        changed = Platform::ChangeDisplaySettings(&mode);
    }
    if (!changed) {
        AddLogText("画面モードの変更に失敗しました\n");
        return false;
    }
    AddLogText("成功しました\n");
    // Recorded so EndDirect3D knows to restore the display with its null call.
    graphicsDevice.displayModeChanged = true;
    return true;
}

// ---- Start and end -------------------------------------------------------------------------

int StartDirect3D() {
    graphicsDevice.module = Platform::LoadModule("d3d9.dll");
    // Without the module neither hardware nor software drawing starts.
    if (!graphicsDevice.module) {
        AddLogText("d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    // The waiter is required too; on failure the module is freed and nothing else remains held.
    if (ObtainVerticalBlankWaiter() == -1) {
        Platform::FreeModule(graphicsDevice.module);
        graphicsDevice.module = nullptr;
        return -1;
    }
    graphicsDevice.hardwareDrawing = false;
    if (!QueryScreenSettings().noHardwareDevice) {
        // A full screen with scaled presentation on newer version codes changes the display mode
        // first and only tries the hardware device when that succeeds.
        bool mayTry = IsWindowMode() || QueryOsVersionCode() < kOsVersionVista || !IsScaledPresentation() ||
                      ChangeDisplayMode();
        // Loops only when configuration returns -2; every other outcome ends the loop after one
        // pass.
        while (mayTry) {
            if (ObtainDirect3D() == -1) break;
            int configured = ConfigureGraphicsDevice();
            if (configured == -2) continue;
            // A configuration or depth-buffer failure leaves hardwareDrawing false, so the system
            // object is released below and software drawing follows.
            if (configured != 0 || CreateDepthBuffer() == -1) break;
            graphicsDevice.hardwareDrawing = true;
            CreateShaders();
            break;
        }
        if (graphicsDevice.hardwareDrawing) return 0;
        ReleaseSystemObject();
    }
    // Software drawing still needs the display mode changed for a full screen; only this failure
    // makes the start fail once the waiter exists.
    if (!IsWindowMode() && !ChangeDisplayMode()) return -1;
    // Software drawing paces from the same measured period.
    MeasureRefreshPeriod();
    return 0;
}

int EndDirect3D() {
    if (graphicsDevice.device) {
        // Shader bindings are cleared before the device is released.
        graphicsDevice.device->SetVertexShader(nullptr);
        graphicsDevice.device->SetPixelShader(nullptr);
    }
    // The display is restored only when ChangeDisplayMode changed it, and the flag is cleared so a
    // second call does nothing.
    if (graphicsDevice.displayModeChanged) {
        Platform::ChangeDisplaySettings(nullptr);
        graphicsDevice.displayModeChanged = false;
    }
    // Device and system object go before the waiter and module, which they came from.
    ReleaseSystemObject();
    ReleaseObject(graphicsDevice.verticalBlank);
    // A next run may read another clock: its pacing must not wait for this blank.
    graphicsDevice.lastVerticalBlank = 0;
    // The module is freed last, after every object obtained from it is gone.
    if (graphicsDevice.module) {
        Platform::FreeModule(graphicsDevice.module);
        graphicsDevice.module = nullptr;
        AddLogText("Direct3D9 DLL の解放 1\n");
    }
    // Cleared so IsHardwareDrawing reports false until a later start succeeds.
    graphicsDevice.hardwareDrawing = false;
    return 0;
}

}  // namespace Velkor
