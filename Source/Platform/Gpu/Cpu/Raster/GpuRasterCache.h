// Inside the rasterizer: a setup compiled for its target and depth buffer,
// its pipeline and quad path made once and used by every draw with the
// same inputs.
#pragma once

#include <memory>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuad.h"

namespace Platform::GpuRaster {

class CompiledDraw {
public:
    CompiledDraw(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth);
    ~CompiledDraw();
    CompiledDraw(const CompiledDraw&) = delete;
    CompiledDraw& operator=(const CompiledDraw&) = delete;

    // Whether these inputs compile to the same pipeline and quad path.
    bool IsCompiledFrom(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth) const;

    // Null when nothing can be drawn (a target without pixels or of a format never stored).
    Internal::Pipeline* Pipeline() { return pipeline_.get(); }
    // Null when the setup is beyond the quad path.
    Internal::QuadPath* Quads() { return quads_.get(); }

private:
    struct PipelineDeleter {
        void operator()(Internal::Pipeline* pipeline) const { Internal::DestroyPipeline(pipeline); }
    };

    // What the compiled setup took from outside it: the buffers as they
    // were, and of each stage's texture what compiling looked at.
    struct TextureFacts {
        const PixelBuffer* levels = nullptr;
        int levelCount = 0;
        GpuFormat format = GpuFormat::Unknown;
    };
    struct Inputs {
        const PixelBuffer* target;
        PixelBuffer targetBuffer;
        const PixelBuffer* depth;
        PixelBuffer depthBuffer;
        TextureFacts textures[kGpuStageCount];
    };
    static Inputs InputsOf(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth);
    static bool SameInputs(const Inputs& a, const Inputs& b);

    const DrawSetup setup_;
    const Inputs inputs_;
    std::unique_ptr<Internal::Pipeline, PipelineDeleter> pipeline_;
    std::unique_ptr<Internal::QuadPath, Internal::QuadPathDeleter> quads_;
};

}  // namespace Platform::GpuRaster
