// Inside the rasterizer: the pipeline of one draw, as compiled from its
// DrawSetup, with the state of the primitive being drawn.
#pragma once

#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>

#include "Platform/Gpu/Cpu/Raster/GpuRasterPasses.h"

namespace Platform::GpuRaster::Internal {

class Pipeline {
public:
    const DrawSetup& setup;
    const PixelBuffer& target;
    const PixelBuffer* depth = nullptr;  // null: no depth test
    GpuRect clip;

    SpanBuffers buffers{};
    SpanState span;

    Pass passes[96];  // run in order over every chunk of a span
    int passCount = 0;
    bool live[kSlotCount] = {};
    int liveSlots[kSlotCount] = {};
    int liveCount = 0;

    // Per primitive.
    bool planar = false;  // walkers start from planes (triangles) or hold values (points, lines)
    Plane planes[kSlotCount];
    uint32_t flatDiffuse = 0xFFFFFFFF, flatSpecular = 0;
    bool gouraud = false, diffuseUsed = false, specularUsed = false;
    SamplingParameters* sampling[kGpuStageCount] = {};
    bool stageTextured[kGpuStageCount] = {};  // its texture view is sampled (else white)

    Pipeline(const DrawSetup& drawSetup, const PixelBuffer& drawTarget) : setup(drawSetup), target(drawTarget) {}

    // Room for one pass's parameters for the draw; null once the arena is
    // full (Add then leaves the pass out).
    template <typename Parameters>
    Parameters* Make() {
        static_assert(std::is_trivially_destructible_v<Parameters>);
        const size_t start = (arenaUsed + alignof(Parameters) - 1) / alignof(Parameters) * alignof(Parameters);
        if (start + sizeof(Parameters) > sizeof arena) return nullptr;
        arenaUsed = start + sizeof(Parameters);
        return new (arena + start) Parameters{};
    }
    void Add(PassFunction run, const void* parameters) {
        if (run && parameters && passCount < int(std::size(passes))) passes[passCount++] = {run, parameters};
    }
    // Slots whose walkers start at every span.
    void MakeLive(int slot, int count) {
        for (int i = slot; i < slot + count; ++i) {
            if (!live[i]) liveSlots[liveCount++] = i;
            live[i] = true;
        }
    }

private:
    alignas(16) unsigned char arena[16384];
    size_t arenaUsed = 0;
};

// Fills the pipeline's passes, depth buffer and clip from its setup.
void CompilePipeline(Pipeline& pipeline, const PixelBuffer* depth);

}  // namespace Platform::GpuRaster::Internal
