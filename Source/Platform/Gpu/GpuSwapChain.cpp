// The CPU device's swap chain: one back buffer, shown in the device window
// through the window piece. With the copy swap effect the back buffer
// keeps what was drawn into it.
#include "GpuCpu.h"

namespace Platform::GpuCpu {

// Takes over one reference to backBuffer, which the destructor releases.
CpuSwapChain::CpuSwapChain(CpuDevice* device, const GpuPresentParameters& parameters, CpuSurface* backBuffer)
    : device_(device), parameters_(parameters), backBuffer_(backBuffer) {}

CpuSwapChain::~CpuSwapChain() { backBuffer_->Release(); }

// A null device, a lost device and an injected test failure are checked before the counter is
// bumped, so a present that fails later still counts. A window passed in overrides the device
// window.
GpuResult CpuSwapChain::Present(const GpuRect* source, const GpuRect* destination, Window* window, const void*,
                                uint32_t) {
    if (!device_) return kGpuErrorInvalidCall;
    if (IsLost(device_)) return kGpuErrorDeviceLost;
    if (StepFails(Testing::GpuStep::Present)) return kGpuErrorInvalidCall;
    ++TheCounters().presents;
    Window* target = window ? window : parameters_.deviceWindow;
    if (!IsWindow(target)) return kGpuErrorInvalidCall;

    PixelBuffer& pixels = backBuffer_->Pixels();
    GpuRect whole = backBuffer_->Bounds();
    GpuRect from = source ? *source : whole;
    // The source rectangle must lie inside the back buffer; it is not clipped.
    if (!IsInside(from, whole)) return kGpuErrorInvalidCall;
    Rect client = ClientRectangle(target);
    Rect onto = destination ? Rect{destination->left, destination->top, destination->right, destination->bottom}
                            : Rect{0, 0, client.Width(), client.Height()};

    FramePixels frame;
    Rect shownPart{from.left, from.top, from.right, from.bottom};
    // 32-bit back buffers are shown in place through the source rectangle. Other formats have only
    // the source rectangle decoded into converted_, whose origin becomes the shown part.
    if (pixels.format == GpuFormat::X8R8G8B8 || pixels.format == GpuFormat::A8R8G8B8) {
        frame = {reinterpret_cast<const uint32_t*>(pixels.pixels), pixels.width, pixels.height, pixels.pitch};
    } else {
        int width = from.right - from.left, height = from.bottom - from.top;
        converted_.resize(size_t(width) * size_t(height));
        GpuPixels::DecodeRect(pixels, from, converted_.data(), width * 4);
        frame = {converted_.data(), width, height, width * 4};
        shownPart = {0, 0, width, height};
    }
    // A minimized window shows nothing; that is no failure.
    if (IsWindowMinimized(target)) return kGpuOk;
    // Any interval other than immediate waits for the next vertical blank before showing.
    if (parameters_.presentationInterval != kGpuPresentIntervalImmediate) WaitForNextVerticalBlank();
    ShowWindowFrame(target, frame, shownPart, onto);
    return kGpuOk;
}

// Only back buffer 0 exists; the surface returned carries a new reference for the caller.
GpuResult CpuSwapChain::GetBackBuffer(uint32_t index, uint32_t, GpuSurface** surface) {
    if (!surface || index != 0) return kGpuErrorInvalidCall;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return kGpuOk;
}

GpuResult CpuSwapChain::GetPresentParameters(GpuPresentParameters* parameters) {
    if (!parameters) return kGpuErrorInvalidCall;
    *parameters = parameters_;
    return kGpuOk;
}

}  // namespace Platform::GpuCpu
