// The CPU device: surfaces in pixel memory, drawn into by the rasterizer.
// Draws compile the states into one setup for the rasterizer per call.
#include <algorithm>
#include <cstring>

#include "Platform/Gpu/Cpu/GpuCpu.h"
#include "Platform/Gpu/Core/GpuCoreDevice.h"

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
                     const GpuCore::VertexLayout& layout) {
        GpuRaster::DrawSetup setup = CompileStates();
        GpuRaster::DrawPrimitives(setup, layout, type, primitiveCount, vertices, renderTarget_->Pixels(),
                                  setup.depthTest || setup.depthWrite ? &depthStencil_->Pixels() : nullptr);
    }

private:
    GpuRaster::DrawSetup CompileStates() const {
        GpuRaster::DrawSetup setup;
        for (int stage = 0; stage < kGpuStageCount; ++stage) {
            const uint32_t* states = stageStates_[stage];
            GpuRaster::StageSetup& out = setup.stages[stage];
            out.colourOperation = GpuTextureOperation(states[size_t(GpuStageState::ColourOperation)]);
            out.colourArgument0 = states[size_t(GpuStageState::ColourArgument0)];
            out.colourArgument1 = states[size_t(GpuStageState::ColourArgument1)];
            out.colourArgument2 = states[size_t(GpuStageState::ColourArgument2)];
            out.alphaOperation = GpuTextureOperation(states[size_t(GpuStageState::AlphaOperation)]);
            out.alphaArgument0 = states[size_t(GpuStageState::AlphaArgument0)];
            out.alphaArgument1 = states[size_t(GpuStageState::AlphaArgument1)];
            out.alphaArgument2 = states[size_t(GpuStageState::AlphaArgument2)];
            out.resultArgument = states[size_t(GpuStageState::ResultArgument)];
            out.texCoordIndex = states[size_t(GpuStageState::TexCoordIndex)] & 0xFFFF;
            out.constant = states[size_t(GpuStageState::Constant)];

            const uint32_t* sampler = samplerStates_[stage];
            GpuRaster::SamplerSetup& sampling = setup.samplers[stage];
            sampling.texture = textures_[stage] ? &textures_[stage]->View() : nullptr;
            sampling.magnification = GpuTextureFilter(sampler[size_t(GpuSamplerState::MagnificationFilter)]);
            sampling.minification = GpuTextureFilter(sampler[size_t(GpuSamplerState::MinificationFilter)]);
            sampling.mip = GpuTextureFilter(sampler[size_t(GpuSamplerState::MipFilter)]);
            sampling.addressU = GpuTextureAddress(sampler[size_t(GpuSamplerState::AddressU)]);
            sampling.addressV = GpuTextureAddress(sampler[size_t(GpuSamplerState::AddressV)]);
            sampling.borderColour = sampler[size_t(GpuSamplerState::BorderColour)];
        }
        setup.textureFactor = State(GpuRenderState::TextureFactor);
        setup.shade = GpuShade(State(GpuRenderState::ShadeMode));
        setup.fill = GpuFill(State(GpuRenderState::FillMode));
        setup.cull = GpuCull(State(GpuRenderState::CullMode));
        setup.specularEnable = State(GpuRenderState::SpecularEnable) != 0;
        setup.alphaTest = State(GpuRenderState::AlphaTestEnable) != 0;
        setup.alphaFunction = GpuCompare(State(GpuRenderState::AlphaFunction));
        setup.alphaReference = uint8_t(std::min<uint32_t>(State(GpuRenderState::AlphaReference), 255));
        setup.blend = State(GpuRenderState::AlphaBlendEnable) != 0;
        setup.sourceBlend = GpuBlend(State(GpuRenderState::SourceBlend));
        setup.destinationBlend = GpuBlend(State(GpuRenderState::DestinationBlend));
        setup.blendOperation = GpuBlendOperation(State(GpuRenderState::BlendOperation));
        setup.separateAlphaBlend = State(GpuRenderState::SeparateAlphaBlendEnable) != 0;
        setup.sourceBlendAlpha = GpuBlend(State(GpuRenderState::SourceBlendAlpha));
        setup.destinationBlendAlpha = GpuBlend(State(GpuRenderState::DestinationBlendAlpha));
        setup.blendOperationAlpha = GpuBlendOperation(State(GpuRenderState::BlendOperationAlpha));
        setup.blendFactor = State(GpuRenderState::BlendFactor);
        bool depth = depthStencil_ && State(GpuRenderState::ZEnable) != kGpuDepthOff &&
                     depthStencil_->Description().width >= renderTarget_->Description().width &&
                     depthStencil_->Description().height >= renderTarget_->Description().height;
        setup.depthTest = depth;
        setup.depthWrite = depth && State(GpuRenderState::ZWriteEnable) != 0;
        setup.depthFunction = GpuCompare(State(GpuRenderState::ZFunction));
        uint32_t bias = State(GpuRenderState::DepthBias);
        std::memcpy(&setup.depthBias, &bias, sizeof bias);
        setup.colourWriteMask = State(GpuRenderState::ColourWriteEnable) & 0xF;
        setup.clip = DrawingClip();
        return setup;
    }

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
