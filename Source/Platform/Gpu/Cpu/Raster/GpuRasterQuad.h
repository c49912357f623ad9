// Inside the rasterizer: the quad path. An axis-aligned, unrotated,
// point-sampled quad (two triangles of a list sharing the diagonal, P0 top
// left, P1 top right, P2 bottom left, then P3 bottom right, P4 = P2,
// P5 = P1, in either direction along each axis) with a texture tinted by a
// constant colour is drawn row by row as a copy: a per-row alpha-test copy,
// or a blend of the usual kinds. It covers exactly the pixels the two
// triangles cover and writes exactly the pixels the general path writes.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"
#include "Platform/Testing.h"

namespace Platform::GpuRaster::Internal {

struct QuadPath;
// Null when the draw's state is beyond the quad path.
QuadPath* CreateQuadPath(const DrawSetup& setup, const PixelBuffer& target, const GpuRect& clip);
struct QuadPathDeleter {
    void operator()(QuadPath* path) const;
};
// Adds the quads drawn since the last call to the device counters.
void CountQuadsDrawn(QuadPath& path);
// Draws the quad of six corners (with their diffuse colours) with the
// fastest rows the limit allows and returns true, or returns false, having
// drawn nothing, when its geometry, colours or texture coordinates are
// beyond the quad path.
bool DrawQuad(QuadPath& path, Testing::GpuFastPaths limit, const Vertex corners[6], const uint32_t diffuse[6]);

}  // namespace Platform::GpuRaster::Internal
