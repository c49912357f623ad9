// Inside the rasterizer: the instruction levels of the quad path's row
// kernels, fastest first, and the choice among them that tests and
// benchmarks may limit.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadRows.h"

namespace Platform::GpuRaster::Internal {

// A kernel with the counter of the quads drawn at its level; a null row
// when the limit allows no level.
struct QuadKernel {
    QuadRowFunction row = nullptr;
    std::atomic<uint64_t> GpuCore::Counters::*drawn = nullptr;
};
// The key's kernel at the fastest level the processor runs and the limit allows.
QuadKernel ChooseQuadKernel(const QuadKernelKey& key, Testing::GpuFastPaths limit);

}  // namespace Platform::GpuRaster::Internal
