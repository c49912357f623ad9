// Inside the rasterizer: the instruction levels of the quad path's row
// kernels, fastest first, and the choice among them that tests and
// benchmarks may limit.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadRows.h"

namespace Platform::GpuRaster::Internal {

inline constexpr int kQuadLevelCount = 2;

// A kernel with its level; a null row when the limit allows no level.
struct QuadKernel {
    QuadRowFunction row = nullptr;
    int level = 0;
};
// The key's kernel at the fastest level the processor runs and the limit allows.
QuadKernel ChooseQuadKernel(const QuadKernelKey& key, Testing::GpuFastPaths limit);
// Adds the quads drawn at each level to the device counters (once a draw:
// the counters are shared between threads, the quads many).
void CountQuadsDrawn(const uint64_t drawn[kQuadLevelCount]);

}  // namespace Platform::GpuRaster::Internal
