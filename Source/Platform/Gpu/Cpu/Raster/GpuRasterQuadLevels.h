// Inside the rasterizer: the instruction levels of the quad path's row
// kernels and the turned sprites' span kernels, fastest first, and the
// choice among them that tests and benchmarks may limit.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadRows.h"

namespace Platform::GpuRaster::Internal {

inline constexpr int kQuadLevelCount = 3;

// A kernel with its level; a null kernel when the limit allows no level.
template <typename Function>
struct LevelKernel {
    Function run = nullptr;
    int level = 0;
};
// The key's kernel at the fastest level the processor runs and the limit allows.
LevelKernel<QuadRowFunction> ChooseQuadKernel(const QuadKernelKey& key, Testing::GpuFastPaths limit);
LevelKernel<AffineSpanFunction> ChooseAffineKernel(const AffineKernelKey& key, Testing::GpuFastPaths limit);
// The level's gather of a row of 32-bit texels.
TexelRowFunction TexelRowOf(int level);

// What one level drew and has not yet counted.
struct LevelCounts {
    uint64_t quads = 0, affineQuads = 0, affineTriangles = 0, linearAffine = 0;
};
// Adds the counts of each level to the device counters (once a draw: the
// counters are shared between threads, the sprites many).
void CountDrawn(const LevelCounts drawn[kQuadLevelCount]);

}  // namespace Platform::GpuRaster::Internal
