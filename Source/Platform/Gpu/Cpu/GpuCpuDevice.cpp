// The CPU device: surfaces in pixel memory, drawn into by the rasterizer.
// A draw after a change of states finds the setup's compiled pipeline (or
// compiles it); the draws after it use it as it is.
#include "Platform/Gpu/Core/GpuCoreDevice.h"
#include "Platform/Gpu/Cpu/GpuCpu.h"

namespace Platform::GpuCpu {

class CpuDevice final : public GpuCore::DeviceCore<CpuDevice, CpuSurface, CpuTexture, CpuSwapChain> {
public:
    using DeviceCore::DeviceCore;

    // ---- What the core asks of its back end ------------------------------------------

    CpuSurface* MakeOwnSurface(const GpuSurfaceDescription& description, bool lockable) {
        return CpuSurface::Make(description, lockable);
    }
    CpuTexture* MakeTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                            GpuPool pool) {
        return CpuTexture::Make(width, height, levels, usage, format, pool);
    }
    CpuSwapChain* MakeSwapChain(CpuSurface* backBuffer) { return new CpuSwapChain(this, parameters_, backBuffer); }
    GpuCaps Caps() const { return GpuCore::CurrentCaps(); }
    bool Offers(GpuFormat, uint32_t) const { return true; }

    void ClearArea(const GpuRect& area, uint32_t flags, uint32_t colour, float z) {
        if (flags & kGpuClearTarget) GpuPixels::FillRect(renderTarget_->Pixels(), area, colour);
        if (flags & kGpuClearZBuffer)
            GpuPixels::FillDepth(depthStencil_->Pixels(), GpuCore::Intersect(area, depthStencil_->Bounds()), z);
    }

    void CopyRect(CpuSurface& from, const GpuRect& area, CpuSurface& to, GpuPoint at) {
        GpuPixels::CopyRect(from.Pixels(), area, to.Pixels(), at);
    }
    bool Stretch(CpuSurface& from, const GpuRect& area, CpuSurface& to, const GpuRect& landing, bool linear) {
        GpuPixels::StretchRect(from.Pixels(), area, to.Pixels(), landing, linear ? kGpuFilterLinear : kGpuFilterPoint);
        return true;
    }
    bool ReadTarget(CpuSurface& from, CpuSurface& to) {
        GpuPixels::CopyRect(from.Pixels(), from.Bounds(), to.Pixels(), {0, 0});
        return true;
    }

    void DrawChecked(GpuPrimitive type, uint32_t primitiveCount, const void* vertices,
                     const GpuCore::VertexLayout& layout, uint32_t changes) {
        if (changes || !compiled_) {
            const GpuRaster::DrawSetup setup = SetupOf(record_);
            compiled_ = &pipelines_.Find(setup, renderTarget_->Pixels(),
                                         setup.depthTest ? &depthStencil_->Pixels() : nullptr);
        }
        GpuRaster::DrawPrimitives(*compiled_, layout, type, primitiveCount, vertices);
    }

private:
    // The translated states with what the rasterizer takes besides: the
    // stages' textures, the depth test and the clip.
    GpuRaster::DrawSetup SetupOf(const GpuCore::StateRecord& record) const {
        GpuRaster::DrawSetup setup;
        static_cast<GpuCore::RenderRecord&>(setup) = record.render;
        for (int stage = 0; stage < kGpuStageCount; ++stage) {
            setup.stages[stage] = record.stages[stage];
            static_cast<GpuCore::SamplerRecord&>(setup.samplers[stage]) = record.samplers[stage];
            setup.samplers[stage].texture = textures_[stage] ? &textures_[stage]->View() : nullptr;
        }
        setup.depthTest = UsableDepth() != nullptr;
        setup.clip = DrawingClip();
        return setup;
    }

    GpuRaster::PipelineCache pipelines_;
    GpuRaster::CompiledDraw* compiled_ = nullptr;  // for the states as they were at the last draw
};

bool IsLost(const CpuDevice* device) { return device->Lost(); }

GpuResult MakeCpuDevice(GpuSystem* system, bool extended, Window* focusWindow, GpuPresentParameters* parameters,
                        GpuDevice** device) {
    if (!GpuRules::CompletePresentParameters(system, focusWindow, parameters)) return kGpuErrorInvalidCall;
    auto* made = new CpuDevice(system, extended, *parameters);
    GpuResult result = made->MakeSurfaces();
    if (result != kGpuOk) {
        made->Release();
        return result;
    }
    *device = made;
    return kGpuOk;
}

}  // namespace Platform::GpuCpu
