// The CPU device's rasterizer: pre-transformed points, lines and triangles
// drawn into a render target through the fixed-function pixel pipeline.
//
// Rules: pixel centres lie on integer coordinates; a triangle covers the
// pixels whose centres are inside it, with the top-left rule on its edges,
// vertex positions snapped to 1/256 pixel; colours and texture coordinates
// are interpolated linearly in screen space (rhw is taken as 1); flat
// shading takes each triangle's first vertex's colours (in a fan, the
// vertex after the centre). Texture coordinate u addresses texel
// u * width - 0.5 at its centre (point sampling takes the texel that holds
// u * width; linear filtering weighs the four around it, anisotropic
// filtering as linear). Channels are 8 bits; a product of two channels is
// x * y / 255 rounded to nearest.
//
// The device builds a DrawSetup from its states when they change; the
// rasterizer compiles each setup it has not seen into a pipeline, picking
// span routines for it then, never per pixel, and keeps it for the draws
// that come with the same setup again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Gpu/Core/GpuCoreStates.h"
#include "Platform/Gpu/Core/GpuCoreVertexLayout.h"
#include "Platform/Gpu/Core/GpuPixels.h"
#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuRaster {

using GpuPixels::PixelBuffer;

// A texture as its sampler sees it: its levels, largest first.
struct TextureView {
    const PixelBuffer* levels = nullptr;
    int levelCount = 0;
};

// A stage's sampler with the texture it samples.
struct SamplerSetup : GpuCore::SamplerRecord {
    const TextureView* texture = nullptr;  // null: the stage's texture reads white 0xFFFFFFFF
};

using StageSetup = GpuCore::StageRecord;

struct DrawSetup : GpuCore::RenderRecord {
    // Stages run from 0 up to the first whose colour operation is Disable.
    StageSetup stages[kGpuStageCount];
    SamplerSetup samplers[kGpuStageCount];

    // The depth buffer is used only with depthTest: depthWrite alone writes nothing.
    bool depthTest = false;

    // Pixels outside this rectangle (right and bottom exclusive) are never
    // touched: the viewport, the scissor rectangle and the target, crossed.
    // The rasterizer also keeps to the target, the depth buffer in use and
    // the first 16384 columns and rows.
    GpuRect clip;
};

using GpuCore::VertexLayout;

// Draws primitiveCount primitives of the vertices into the target (and the
// depth buffer, null for none).
void DrawPrimitives(const DrawSetup& setup, const VertexLayout& layout, GpuPrimitive type,
                    uint32_t primitiveCount, const void* vertices, const PixelBuffer& target,
                    const PixelBuffer* depth);

// A setup compiled for one target and depth buffer.
class CompiledDraw;

// The setups compiled so far, found again by the setup, the target and the
// depth buffer they were compiled for.
class PipelineCache {
public:
    PipelineCache();
    ~PipelineCache();
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    // The setup compiled for the target and the depth buffer (null: none),
    // found or compiled now; valid until the next call.
    CompiledDraw& Find(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth);

private:
    std::vector<std::unique_ptr<CompiledDraw>> draws_;  // the least recently used first
};

// Draws as DrawPrimitives above, with a setup compiled before.
void DrawPrimitives(CompiledDraw& draw, const VertexLayout& layout, GpuPrimitive type, uint32_t primitiveCount,
                    const void* vertices);

}  // namespace Platform::GpuRaster
