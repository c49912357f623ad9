// The graphics device itself: the system object and device with their
// fall-backs, the limits and the texture-format table read from them, the
// depth buffer, the scene bracket, the refresh period and the
// vertical-blank waiter.
#pragma once

#include <cstdint>

#include "Library/Main/VkBaseImage.h"
#include "Platform/Gpu/Gpu.h"

namespace Velkor {

// ---- Graphics as a whole --------------------------------------------------------------

// The screen's buffers as draw targets and graphics.
inline constexpr int kBackBuffer = -2;
inline constexpr int kFrontBuffer = -4;

// Set by graphics start-up once drawing can go somewhere, cleared by its end.
void NoteGraphicsStarted(bool started);
bool AreGraphicsStarted();

// Software drawing's screen: where drawing goes without a device. Made at
// the screen's size; -1 (logged) when it cannot be.
PIXEL_IMAGE* QuerySoftwareScreen();
int CreateSoftwareScreen();
void DiscardSoftwareScreen();

// ---- The device ------------------------------------------------------------------------

struct DEVICE_LIMITS {
    int maxTextureSize;
    bool powerOfTwoRequired;
    bool nonPowerOfTwoConditional;
    bool squareOnly;
    bool stageTemporaryRegister;
    bool nativeBlendOperation;
    bool vertexShader2, pixelShader2, vertexShader3, pixelShader3;
    int renderTargetsAtOnce;
    int maxPrimitiveCount, maxVertexIndex;
    bool programmableShaders;
};

inline constexpr int kTextureFormatSlots = 25;
inline constexpr int kDepthFormatSlots = 3;

// Null while there is no device (software drawing, or between a release
// and a rebuild).
Platform::GpuDevice* QueryGraphicsDevice();
bool IsExtendedSystemObject();
bool IsHardwareDrawing();
Platform::GpuSwapChain* QuerySwapChain();
Platform::GpuSurface* QueryBackBuffer();
Platform::GpuSurface* QueryDepthSurface();
// The render target of screen size used to draw to the front buffer in
// full screen; made on first use, null when it cannot be.
Platform::GpuSurface* QuerySubBackBuffer();
Platform::GpuSurface* EnsureSubBackBuffer();
Platform::GpuFormat QueryScreenFormat();
const DEVICE_LIMITS& QueryDeviceLimits();
// A slot of the texture-format table; Unknown (0) when unusable.
Platform::GpuFormat QueryTextureFormat(int slot);
Platform::GpuFormat QueryDepthFormat(int slot);
// Slot 12 at 32 bits, 11 at 16; slot 5 at 32 bits, 4 at 16.
int ScreenRenderTargetSlot();
int ScreenAlphaTestSlot();

// The scene bracket: flushes end the scene before Present, Clear, viewport
// and render-target changes. True when a scene began.
bool BeginSceneIfNeeded();
void EndSceneIfOpen();

// ---- Refresh and vertical blank ---------------------------------------------------------

// Microseconds; -1 when not measured.
int64_t QueryRefreshPeriod();
int64_t QueryLastVerticalBlank();
// Waits for the next vertical blank and records its time; false without a
// waiter.
bool WaitForVerticalBlank();
// Waits for the vertical blank unless the last one is too recent to be
// worth it, then for the next.
void PaceToVerticalBlank();

// ---- Start and end ---------------------------------------------------------------------

// 0 with hardware or software drawing chosen, -1 on failure.
int StartDirect3D();
int EndDirect3D();
void MeasureRefreshPeriod();
// Whether the display mode was changed for a scaled full screen (and must
// be given back at the end).
bool ChangeDisplayMode();
// The read-back test's choice: lock the back buffer to read the screen.
bool IsBackBufferLockPreferred();

}  // namespace Velkor
