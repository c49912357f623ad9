// The GL device: the core's states, checks and results, with its surfaces
// in GL textures and its pixel work done by GL.
#include <algorithm>

#include "Platform/Gpu/Core/GpuCoreDevice.h"
#include "Platform/Gpu/Gl/GpuGl.h"
#include "Platform/Gpu/Gl/GpuGlDraw.h"

namespace Platform::GpuGl {

// The GL back end under the core's device template, which is given GlDevice as its first argument
// and reaches the methods below. Surfaces, textures and the swap chain all share one GL context
// through shared_, and drawing and clearing go through drawer_.
class GlDevice final : public GpuCore::DeviceCore<GlDevice, GlSurface, GlTexture, GlSwapChain> {
public:
    GlDevice(GpuSystem* system, SharedGl shared, bool extended, const GpuPresentParameters& parameters)
        : DeviceCore(system, extended, parameters), shared_(std::move(shared)), drawer_(shared_) {}

    // ---- What the core asks of its back end ------------------------------------------

    GlSurface* MakeOwnSurface(const GpuSurfaceDescription& description, bool lockable) {
        return GlSurface::Make(shared_, description, lockable);
    }
    GlTexture* MakeTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                           GpuPool pool) {
        return GlTexture::Make(shared_, width, height, levels, usage, format, pool);
    }
    GlSwapChain* MakeSwapChain(GlSurface* backBuffer) {
        return new GlSwapChain(this, shared_, parameters_, backBuffer);
    }
    GpuCaps Caps() const { return AdapterCaps(shared_->Facts()); }
    bool Offers(GpuFormat format, uint32_t usage) const { return OffersFormat(shared_->Facts(), format, usage); }

    void ClearArea(const GpuRect& area, uint32_t flags, uint32_t colour, float z) {
        if (flags & kGpuClearTarget) drawer_.ClearColour(*renderTarget_, area, colour);
        // The depth area is cut to the depth surface's own bounds, so an area sized for the render
        // target never goes past the depth surface. The colour area is used as given.
        if (flags & kGpuClearZBuffer) drawer_.ClearDepth(*depthStencil_, GpuCore::Intersect(area, depthStencil_->Bounds()), z);
    }

    // Copies from the source's memory shadow, not from its GL texture, into the destination at the
    // given point.
    void CopyRect(GlSurface& from, const GpuRect& area, GlSurface& to, GpuPoint at) { to.Write(*from.Shadow(), area, at); }

    // What GL cannot blit (formats no framebuffer takes) goes through memory
    // with the CPU device's own stretch.
    bool Stretch(GlSurface& from, const GpuRect& area, GlSurface& to, const GpuRect& landing, bool linear) {
        if (shared_->Blit(from, area, to, landing, linear)) return true;
        // Both stores are the full size of their surfaces, so the rectangles keep their own
        // coordinates. The landing area is read in before stretching, and any failed allocation or
        // read returns false with to unchanged.
        PixelStore source, destination;
        const GpuSurfaceDescription& a = from.Description();
        const GpuSurfaceDescription& b = to.Description();
        if (!source.Allocate(a.format, int(a.width), int(a.height)) ||
            !destination.Allocate(b.format, int(b.width), int(b.height)) ||
            !from.Read(area, source.Buffer(), {area.left, area.top}) ||
            !to.Read(landing, destination.Buffer(), {landing.left, landing.top}))
            return false;
        GpuPixels::StretchRect(source.Buffer(), area, destination.Buffer(), landing,
                               linear ? kGpuFilterLinear : kGpuFilterPoint);
        // Only the landing area is written back to the destination surface.
        to.Write(destination.Buffer(), landing, {landing.left, landing.top});
        return true;
    }

    // Reads the whole source into the destination's shadow, starting at its top left corner.
    bool ReadTarget(GlSurface& from, GlSurface& to) { return from.Read(from.Bounds(), *to.Shadow(), {0, 0}); }

    void DrawChecked(GpuPrimitive type, uint32_t primitiveCount, const void* vertices,
                     const GpuCore::VertexLayout& layout, uint32_t) {
        GpuRect clip = DrawingClip();
        // An empty clip, such as left 10 and right 10, draws nothing and sends nothing to GL.
        if (clip.left >= clip.right || clip.top >= clip.bottom) return;
        DrawInputs inputs{record_, textures_, renderTarget_, UsableDepth(), clip};
        drawer_.Draw(inputs, layout, type, primitiveCount, vertices);
    }

private:
    SharedGl shared_;
    GlDrawer drawer_;
};

bool IsLost(const GlDevice* device) { return device->Lost(); }

GpuResult MakeGlDevice(GpuSystem* system, const AdapterFacts& facts, bool extended, Window* focusWindow,
                       GpuPresentParameters* parameters, GpuDevice** device) {
    // The parameters are completed and the back-buffer format is checked before any GL context
    // exists, so an invalid call or an unusable format never costs a context.
    if (!GpuRules::CompletePresentParameters(system, focusWindow, parameters)) return kGpuErrorInvalidCall;
    if (!OffersFormat(facts, parameters->backBufferFormat, kGpuUsageRenderTarget)) return kGpuErrorNotAvailable;
    std::string whyNot;
    // A headless adapter gets the EGL context; any other adapter gets a context on the parameters'
    // device window.
    std::unique_ptr<GlContext> context = facts.headless ? MakeHeadlessContext(&whyNot)
                                                        : MakeWindowContext(parameters->deviceWindow, &whyNot);
    if (!context) {
        fprintf(stderr, "velkor: no GL context for the device: %s\n", whyNot.c_str());
        return kGpuErrorNotAvailable;
    }
    // The context moves into the shared state that the device, its drawer and its resources hold
    // together.
    auto shared = std::make_shared<GlShared>(std::move(context), facts);
    auto* made = new GlDevice(system, shared, extended, *parameters);
    GpuResult result = made->MakeSurfaces();
    if (result != kGpuOk) {
        // The device is released rather than deleted, and *device is set only on success.
        made->Release();
        return result;
    }
    *device = made;
    return kGpuOk;
}

}  // namespace Platform::GpuGl
