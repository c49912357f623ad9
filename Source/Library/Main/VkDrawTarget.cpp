// The draw target, clearing, presentation and its pacing to the vertical
// blank and the frame rate, and the front-buffer timer that keeps showing
// what is drawn to the front buffer.
#include "Library/Main/VkDrawTarget.h"

#include <algorithm>

#include "Library/Main/VkDraw.h"
#include "Library/Main/VkDrawState.h"
#include "Library/Main/VkFramePacing.h"
#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Window/Window.h"

namespace Velkor {
namespace {

using namespace Platform;

// Timer identifier passed to SetTimer and KillTimer for the front-buffer refresh;
// kFrontBufferPeriod is the period handed to SetTimer with it.
constexpr uint32_t kFrontBufferTimer = 0x7FFF;
constexpr uint32_t kFrontBufferPeriod = 32;

// The whole module state. lastSource and lastDestination are recorded only by window-mode
// presentations; presenting blocks re-entry; overlay, when set, is drawn before each presentation.
struct DRAW_TARGET_MODULE {
    DRAW_TARGET_STATE target{kBackBuffer, 0, 0, 0};
    GpuRect lastSource, lastDestination;
    bool presenting = false;
    FrameOverlay overlay = nullptr;
};
DRAW_TARGET_MODULE drawTarget;

// Any of -2 to -5 counts as a screen target; any other value is treated as a graphic number.
bool IsScreenTarget(int target) { return target == -2 || target == -3 || target == -4 || target == -5; }

// Every screen target has the screen's size.
void SizeOfTarget(int target, int* width, int* height) {
    *width = *height = 0;
    // Width and height are zeroed first, so a failed query leaves 0 x 0, and SetDrawClipRect then
    // returns -1 for that target.
    QueryGraphicSize(IsScreenTarget(target) ? kBackBuffer : target, width, height);
}

// The render target of the device for the draw target.
GpuSurface* SurfaceOfTarget() {
    // A screen target draws into the sub back buffer when one exists, otherwise into the back
    // buffer.
    if (!IsScreenTarget(drawTarget.target.target)) return DrawableSurface(drawTarget.target.target);
    GpuSurface* sub = QuerySubBackBuffer();
    return sub ? sub : QueryBackBuffer();
}

// Drawing leaves a drawable graphic: what was drawn into it is kept, since
// a lost device would lose it.
void LeaveDrawableTarget(int next) {
    int previous = drawTarget.target.target;
    // Nothing to keep when the same target is selected again, when leaving a screen target, or
    // when there is no device.
    if (previous == next || IsScreenTarget(previous) || !QueryGraphicsDevice()) return;
    // The batch is flushed and the scene ended first, so every pending draw lands in the graphic
    // before its contents are kept.
    FlushVertexBatch();
    EndSceneIfOpen();
    KeepDrawableContents(previous);
}

void BindTargetSurface() {
    GpuDevice* device = QueryGraphicsDevice();
    FlushVertexBatch();
    EndSceneIfOpen();
    // Stage 0 is emptied before the new render target is set, so a texture bound by earlier
    // drawing is not still bound while its surface may become the target.
    WriteTexture(0, nullptr);
    GpuSurface* surface = SurfaceOfTarget();
    if (!surface) return;
    // After SetRenderTarget the device's own viewport is read back and recorded without a write,
    // with the scissor taken as the whole viewport.
    device->SetRenderTarget(0, surface);
    GpuViewport viewport;
    device->GetViewport(&viewport);
    NoteDeviceViewport(viewport, {0, 0, int32_t(viewport.width), int32_t(viewport.height)});
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    // The depth surface is attached only when it is at least as large as the target both ways; for
    // example a 640 x 480 depth surface with a 1024 x 768 graphic target means no depth buffer.
    bool depthFits = settings.depthBufferWidth >= drawTarget.target.width &&
                     settings.depthBufferHeight >= drawTarget.target.height;
    device->SetDepthStencilSurface(depthFits ? QueryDepthSurface() : nullptr);
}

// Full screen: the front buffer is a render target of screen size that
// presentation copies into the back buffer.
void PrepareFrontBuffer() {
    // Skipped in window mode, in software drawing, without a device, or when the sub back buffer
    // already exists, so the copy and the switch happen only when the sub buffer is first made.
    if (IsWindowMode() || !IsHardwareDrawing() || !QueryGraphicsDevice() || QuerySubBackBuffer()) return;
    GpuSurface* sub = EnsureSubBackBuffer();
    if (!sub) return;
    GpuDevice* device = QueryGraphicsDevice();
    FlushVertexBatch();
    EndSceneIfOpen();
    // The current picture is copied into the new sub buffer before it becomes the render target,
    // so it is kept, and it is presented at once.
    device->StretchRect(QueryBackBuffer(), nullptr, sub, nullptr, kGpuFilterNone);
    device->SetRenderTarget(0, sub);
    GpuViewport viewport;
    device->GetViewport(&viewport);
    NoteDeviceViewport(viewport, {0, 0, int32_t(viewport.width), int32_t(viewport.height)});
    PresentFrameAtOnce();
}

void FrontBufferTimer(Window* window, uint32_t, uint32_t) {
    // Each tick kills the timer and sets it again only while the front buffer at surface index 0
    // is still the target, so selecting another target ends the chain at the next tick. While the
    // window is inactive the timer keeps going but nothing is shown.
    KillTimer(window, kFrontBufferTimer);
    if (drawTarget.target.target != kFrontBuffer || drawTarget.target.surfaceIndex != 0) return;
    if (IsMainWindowActive()) ShowBackBufferAgain();
    SetTimer(window, kFrontBufferTimer, kFrontBufferPeriod, &FrontBufferTimer);
}

void FillSoftwareScreen(const DRAW_RECT* rectangle) {
    PIXEL_IMAGE* screen = QuerySoftwareScreen();
    if (!screen) return;
    uint32_t colour = QueryBackgroundColour();
    // The background colour is split as 0xRRGGBB; for example 0x336699 fills with 51, 102, 153 at
    // alpha 255.
    int red = int(colour >> 16 & 0xFF), green = int(colour >> 8 & 0xFF), blue = int(colour & 0xFF);
    if (rectangle)
        FillImageRect(screen, rectangle->left, rectangle->top, rectangle->right - rectangle->left,
                      rectangle->bottom - rectangle->top, red, green, blue, 255);
    else
        FillImage(screen, red, green, blue, 255);
}

// Software drawing shows its screen image.
void PresentSoftwareScreen() {
    // The vertical-blank wait comes before the minimised check, so pacing holds even while nothing
    // is shown.
    if (!QueryScreenSettings().noVerticalBlankWait) PaceToVerticalBlank();
    PIXEL_IMAGE* screen = QuerySoftwareScreen();
    if (!screen || IsMainWindowMinimized()) return;
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    FramePixels frame{reinterpret_cast<const uint32_t*>(screen->pixels), screen->width, screen->height, screen->pitch};
    // In emulation only the top-left 320 x 240 of the image is shown, stretched to the full screen
    // size.
    Rect source{0, 0, settings.emulation320 ? 320 : screen->width, settings.emulation320 ? 240 : screen->height};
    ShowWindowFrame(QueryMainWindow(), frame, source, {0, 0, settings.width, settings.height});
}

// The rectangles of a presentation: the whole screen onto the shown size in
// a window; the 320 x 240 corner doubled in emulation.
void PresentRectangles(GpuRect* source, GpuRect* destination) {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    *source = {0, 0, settings.width, settings.height};
    *destination = {0, 0, settings.presentWidth, settings.presentHeight};
    // Emulation replaces both rectangles, whatever the present size is.
    if (settings.emulation320) {
        *source = {0, 0, 320, 240};
        *destination = {0, 0, 640, 480};
    }
}

void PresentHardware() {
    GpuDevice* device = QueryGraphicsDevice();
    FlushVertexBatch();
    EndSceneIfOpen();
    if (!device) return;
    // The sub back buffer is copied to the back buffer before presenting; if the copy fails,
    // nothing is presented.
    if (GpuSurface* sub = QuerySubBackBuffer())
        if (device->StretchRect(sub, nullptr, QueryBackBuffer(), nullptr, kGpuFilterNone) != kGpuOk) return;
    GpuSwapChain* swapChain = QuerySwapChain();
    if (!swapChain) return;
    int64_t start = ReadMicrosecondCount();
    if (!IsMainWindowMinimized()) {
        GpuRect source, destination;
        PresentRectangles(&source, &destination);
        const SCREEN_SETTINGS& settings = QueryScreenSettings();
        if (IsWindowMode()) {
            drawTarget.lastSource = source;
            drawTarget.lastDestination = destination;
            swapChain->Present(&source, &destination, QueryMainWindow(), nullptr, 0);
        } else if (settings.emulation320 || settings.userSourceRectangle) {
            swapChain->Present(&source, &destination, QueryMainWindow(), nullptr, 0);
        } else {
            // Full screen without emulation or a user source rectangle presents the whole buffer
            // onto the whole window.
            swapChain->Present(nullptr, nullptr, QueryMainWindow(), nullptr, 0);
        }
    }
    // When running while inactive, a presentation that returned in under 500 microseconds is
    // followed by a vertical-blank wait, unless that wait is switched off.
    if (IsRunWhenInactive() && !QueryScreenSettings().noVerticalBlankWait && ReadMicrosecondCount() - start < 500)
        PaceToVerticalBlank();
}

// The program's draw area, blend mode and tint are given back after.
void DrawOverlayOverFrame() {
    // settings refers to the live settings, which the Set calls below change, so the area, blend
    // mode and tint are copied out first.
    const DRAW_SETTINGS& settings = QueryDrawSettings();
    DRAW_AREA area = settings.area;
    int blendMode = settings.blendMode, blendParameter = settings.blendParameter;
    uint8_t tint[3] = {settings.tint[0], settings.tint[1], settings.tint[2]};
    // The overlay draws over the whole screen with blend mode 0 and a white tint.
    SetDrawClipRect(0, 0, QueryScreenSettings().width, QueryScreenSettings().height);
    SetBlendMode(0, 0);
    SetDrawTint(255, 255, 255);
    drawTarget.overlay();
    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    SetBlendMode(blendMode, blendParameter);
    SetDrawTint(tint[0], tint[1], tint[2]);
}

}  // namespace

const DRAW_TARGET_STATE& QueryDrawTarget() { return drawTarget.target; }

GpuSurface* QueryDrawTargetSurface() { return QueryGraphicsDevice() ? SurfaceOfTarget() : nullptr; }

void ResetDrawTarget() {
    const SCREEN_SETTINGS& settings = QueryScreenSettings();
    // The target goes back to the back buffer at screen size, and no graphic is marked as the draw
    // target.
    drawTarget.target = {kBackBuffer, 0, settings.width, settings.height};
    NoteDrawTargetGraphic(-1);
    // When the graphic being drawn into is deleted, target is set to kFrontBuffer before
    // SelectDrawTarget, so LeaveDrawableTarget sees no change of target and does not keep the
    // deleted graphic's contents.
    SetGraphicDeletionWatch([](int graphic) {
        if (drawTarget.target.target != graphic) return;
        // What was drawn into it goes with it.
        drawTarget.target.target = kFrontBuffer;
        SelectDrawTarget(kFrontBuffer);
    });
}

int SelectDrawTarget(int target) {
    // Before graphics start, the refusal is quiet.
    if (!AreGraphicsStarted()) return RefuseBeforeStart("SelectDrawTarget", /*quietly=*/true);
    WaitWhileInactive();
    if (!IsScreenTarget(target) && !IsDrawableGraphic(target))
        return LogRefusal("SelectDrawTarget", "%d is neither a screen target nor a drawable graphic", target);
    LeaveDrawableTarget(target);
    // The front buffer is prepared while the old target is still recorded; preparing it presents a
    // frame.
    if (target == kFrontBuffer) PrepareFrontBuffer();
    // When the new target has the old size, the draw area is kept; otherwise it becomes the whole
    // target. For example, going from a 640 x 480 screen to a 256 x 256 graphic gives the area 0,
    // 0, 256, 256.
    int previousWidth = drawTarget.target.width, previousHeight = drawTarget.target.height;
    drawTarget.target.target = target;
    NoteDrawTargetGraphic(IsScreenTarget(target) ? -1 : target);
    // Surface index 0 is the only index at which FrontBufferTimer keeps refreshing.
    drawTarget.target.surfaceIndex = 0;
    SizeOfTarget(target, &drawTarget.target.width, &drawTarget.target.height);
    if (IsHardwareDrawing() && QueryGraphicsDevice()) BindTargetSurface();
    if (target == kFrontBuffer && QueryMainWindow())
        SetTimer(QueryMainWindow(), kFrontBufferTimer, kFrontBufferPeriod, &FrontBufferTimer);
    const DRAW_AREA& area = QueryDrawSettings().area;
    if (drawTarget.target.width == previousWidth && drawTarget.target.height == previousHeight)
        SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    else
        SetDrawClipRect(0, 0, drawTarget.target.width, drawTarget.target.height);
    return 0;
}

int SetDrawClipRect(int left, int top, int right, int bottom) {
    const DRAW_TARGET_STATE& target = drawTarget.target;
    // Refused while the target has no size.
    if (target.width <= 0 || target.height <= 0) return -1;
    // Corners are ordered, then clamped to the target. For example, (700, -10, 100, 50) on 640 x
    // 480 becomes left 100, right 640, top 0, bottom 50.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::clamp(left, 0, target.width);
    right = std::clamp(right, 0, target.width);
    top = std::clamp(top, 0, target.height);
    bottom = std::clamp(bottom, 0, target.height);
    SetDrawAreaDirectly({left, top, right, bottom, 0, 0, 0, 0, false});
    if (!IsHardwareDrawing() || !QueryGraphicsDevice()) return 0;
    GpuViewport viewport{uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top), 0.0f, 1.0f};
    GpuResult result = WriteViewport(viewport);
    // A viewport failure is only logged; the scissor is still written.
    if (result != kGpuOk) AddLogTextFormatted("ビューポートのセットに失敗しました ErrorCode %x\n", unsigned(result));
    WriteScissor({left, top, right, bottom});
    return 0;
}

int ClearDrawTarget(const DRAW_RECT* rectangle) {
    // A rectangle with a negative left or top edge clears the whole target instead.
    if (rectangle && (rectangle->left < 0 || rectangle->top < 0)) rectangle = nullptr;
    if (!IsHardwareDrawing()) {
        FillSoftwareScreen(rectangle);
        return 0;
    }
    GpuDevice* device = QueryGraphicsDevice();
    if (!device) return 0;
    FlushVertexBatch();
    EndSceneIfOpen();
    const DRAW_TARGET_STATE& target = drawTarget.target;
    // The viewport is opened to the whole target for the clears, then set back to the draw area.
    WriteViewport({0, 0, uint32_t(target.width), uint32_t(target.height), 0.0f, 1.0f});
    GpuRect area;
    if (rectangle) area = {rectangle->left, rectangle->top, rectangle->right, rectangle->bottom};
    uint32_t count = rectangle ? 1 : 0;
    device->Clear(count, rectangle ? &area : nullptr, kGpuClearTarget, QueryBackgroundColour(), 1.0f, 0);
    // The depth buffer is cleared to 1.0, but only when a depth surface exists.
    if (QueryDepthSurface()) device->Clear(count, rectangle ? &area : nullptr, kGpuClearZBuffer, 0, 1.0f, 0);
    const DRAW_AREA& drawArea = QueryDrawSettings().area;
    WriteViewport({uint32_t(drawArea.left), uint32_t(drawArea.top), uint32_t(drawArea.right - drawArea.left),
                   uint32_t(drawArea.bottom - drawArea.top), 0.0f, 1.0f});
    return 0;
}

int PresentFrame() {
    // Returns 0 and does nothing when called during a presentation, for example from the overlay.
    if (drawTarget.presenting) return 0;
    if (!IsLibraryStarted() || IsProcessEndRequested()) return -1;
    // Waits for the frame deadline before presenting and notes the presentation afterwards;
    // PresentFrameAtOnce does neither.
    WaitForFrameDeadline();
    int result = PresentFrameAtOnce();
    NoteFramePresented();
    return result;
}

int PresentFrameAtOnce() {
    if (drawTarget.presenting) return 0;
    if (!IsLibraryStarted() || IsProcessEndRequested()) return -1;
    // Also the guard against presenting again from inside the overlay.
    drawTarget.presenting = true;
    // The overlay runs with presenting already set, so any present it requests returns 0 without
    // presenting.
    if (drawTarget.overlay) DrawOverlayOverFrame();
    if (IsHardwareDrawing())
        PresentHardware();
    else
        PresentSoftwareScreen();
    drawTarget.presenting = false;
    return 0;
}

void ShowBackBufferAgain() {
    // PrepareFrontBuffer already presents when it first makes the sub buffer, so that call
    // presents twice.
    PrepareFrontBuffer();
    PresentFrameAtOnce();
}

// Passing null removes the overlay.
void SetFrameOverlay(FrameOverlay overlay) { drawTarget.overlay = overlay; }

}  // namespace Velkor
