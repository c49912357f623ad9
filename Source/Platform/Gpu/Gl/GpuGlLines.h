// Lines on GL: GL's own line rule is not the diamond-exit rule, so a line
// list or strip is drawn as the points that rule lights, one a pixel centre,
// each with the values the CPU device gives that pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gpu/Core/GpuCoreVertexLayout.h"
#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuGl {

// The point vertices (in the lines' layout) of the line list or strip's
// pixels within `clip`; flat: each line's colours are its first vertex's.
void LinePoints(const GpuCore::VertexLayout& layout, GpuPrimitive type, uint32_t primitiveCount,
                const void* vertices, const GpuRect& clip, bool flat, std::vector<uint8_t>& points);

}  // namespace Platform::GpuGl
