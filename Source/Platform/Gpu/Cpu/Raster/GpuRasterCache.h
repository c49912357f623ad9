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
    // What the compiled setup takes from outside it: the buffers as they
    // are, and of each stage's texture what compiling looks at.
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

    CompiledDraw(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth);
    ~CompiledDraw();
    CompiledDraw(const CompiledDraw&) = delete;
    CompiledDraw& operator=(const CompiledDraw&) = delete;

    // Whether the setup with these inputs compiles to the same pipeline and quad path.
    bool IsCompiledFrom(const DrawSetup& setup, const Inputs& inputs) const;

    // Null when nothing can be drawn (a target without pixels or of a format never stored).
    Internal::Pipeline* Pipeline() { return pipeline_.get(); }
    // Null when the setup is beyond the quad path.
    Internal::QuadPath* Quads() { return quads_.get(); }

private:
    struct PipelineDeleter {
        void operator()(Internal::Pipeline* pipeline) const { Internal::DestroyPipeline(pipeline); }
    };

    static bool SameInputs(const Inputs& a, const Inputs& b);

    const DrawSetup setup_;
    const Inputs inputs_;
    std::unique_ptr<Internal::Pipeline, PipelineDeleter> pipeline_;
    std::unique_ptr<Internal::QuadPath, Internal::QuadPathDeleter> quads_;
};

}  // namespace Platform::GpuRaster
