// The GL device's swap chain: the back buffer is a texture of its own, so
// it keeps what was drawn into it after a present. On a window's context the
// frame reaches the screen by a buffer swap; on a context without a display
// it is read back and handed to the window piece, as the CPU device does.
#include "Platform/Gpu/Core/GpuCoreRules.h"
#include "Platform/Gpu/Gl/GpuGl.h"

namespace Platform::GpuGl {

GlSwapChain::GlSwapChain(GlDevice* device, SharedGl shared, const GpuPresentParameters& parameters,
                         GlSurface* backBuffer)
    : SwapChainOf(device, parameters, backBuffer), shared_(std::move(shared)) {}

GlSwapChain::~GlSwapChain() {
    if (windowImage_) windowImage_->Release();
}

GpuResult GlSwapChain::Present(const GpuRect* source, const GpuRect* destination, Window* window, const void*,
                               uint32_t) {
    if (!device_) return kGpuErrorInvalidCall;
    if (IsLost(device_)) return kGpuErrorDeviceLost;
    if (GpuCore::StepFails(Testing::GpuStep::Present)) return kGpuErrorInvalidCall;
    ++GpuCore::TheCounters().presents;
    GpuRules::Presentation presentation;
    GpuResult result =
        GpuRules::PresentationOf(parameters_, backBuffer_->Bounds(), source, destination, window, &presentation);
    if (result != kGpuOk) return result;
    if (shared_->Context().HasWindow()) {
        if (!IsWindowMinimized(presentation.window)) ShowByBufferSwap(presentation);
        return kGpuOk;
    }
    const GpuSurfaceDescription& description = backBuffer_->Description();
    if (!readBack_.Buffer().pixels &&
        !readBack_.Allocate(description.format, int(description.width), int(description.height)))
        return kGpuErrorOutOfMemory;
    backBuffer_->Read(presentation.from, readBack_.Buffer(), {presentation.from.left, presentation.from.top});
    GpuRules::ShowThroughWindowPiece(presentation, readBack_.Buffer(), &converted_);
    return kGpuOk;
}

// What the client area shows is kept in a window image, so that a present
// onto part of it leaves the rest as it was; a new size starts black.
void GlSwapChain::ShowByBufferSwap(const GpuRules::Presentation& presentation) {
    int width = 0, height = 0;
    shared_->Context().DrawableSize(&width, &height);
    if (width <= 0 || height <= 0) return;
    if (!windowImage_ || windowImage_->Description().width != uint32_t(width) ||
        windowImage_->Description().height != uint32_t(height)) {
        if (windowImage_) windowImage_->Release();
        GpuSurfaceDescription description;
        description.format = GpuFormat::X8R8G8B8;
        description.usage = kGpuUsageRenderTarget;
        description.width = uint32_t(width);
        description.height = uint32_t(height);
        windowImage_ = GlSurface::Make(shared_, description, false);
        if (!windowImage_) return;
    }
    const Rect& onto = presentation.onto;
    GpuRect landing = GpuCore::Intersect({onto.left, onto.top, onto.right, onto.bottom}, windowImage_->Bounds());
    if (landing.left == onto.left && landing.top == onto.top && landing.right == onto.right &&
        landing.bottom == onto.bottom)
        shared_->Blit(*backBuffer_, presentation.from, *windowImage_, landing, false);
    shared_->ShowOnWindow(*windowImage_);
    shared_->Context().Swap(presentation.waitForVerticalBlank ? 1 : 0);
}

}  // namespace Platform::GpuGl
