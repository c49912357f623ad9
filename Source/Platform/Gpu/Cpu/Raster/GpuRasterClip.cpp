// Culling by winding, and guard clipping: primitives reaching beyond the
// guard square are cut to it before their positions are snapped, so the
// exact integer arithmetic never sees coordinates it cannot hold. The cut
// lies far outside any target, so only the new vertices' rounding differs
// from drawing the whole primitive.
#include <cmath>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"

namespace Platform::GpuRaster::Internal {

namespace {

// Signed distance inside one side of the square: side 0..3 = left, right, top, bottom.
double Inside(const Vertex& vertex, int side) {
    switch (side) {
    case 0: return vertex.x + kGuardPixels;
    case 1: return kGuardPixels - vertex.x;
    case 2: return vertex.y + kGuardPixels;
    default: return kGuardPixels - vertex.y;
    }
}

// One side of Sutherland-Hodgman; polygons hold at most 3 + 4 vertices.
int ClipPolygon(const Vertex* in, int count, int side, Vertex* out) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const Vertex& current = in[i];
        const Vertex& next = in[(i + 1) % count];
        const double a = Inside(current, side), b = Inside(next, side);
        if (a >= 0) out[written++] = current;
        if ((a >= 0) != (b >= 0)) out[written++] = Interpolate(current, next, a / (a - b));
    }
    return written;
}

}  // namespace

bool InsideGuard(const Vertex& vertex) {
    return std::abs(vertex.x) <= kGuardPixels && std::abs(vertex.y) <= kGuardPixels;
}

int ClipToGuard(const Triangle& triangle, Triangle out[kMaxClippedTriangles]) {
    Vertex polygon[2][8];
    int count = 3;
    for (int i = 0; i < 3; ++i) polygon[0][i] = triangle.vertex[i];
    for (int side = 0; side < 4 && count > 0; ++side) {
        count = ClipPolygon(polygon[side % 2], count, side, polygon[(side + 1) % 2]);
    }
    const Vertex* result = polygon[0];
    int triangles = 0;
    for (int i = 1; i + 1 < count; ++i) {
        out[triangles] = triangle;
        out[triangles].vertex[0] = result[0];
        out[triangles].vertex[1] = result[i];
        out[triangles].vertex[2] = result[i + 1];
        ++triangles;
    }
    return triangles;
}

bool IsCulled(const Vertex v[3], GpuCull cull, bool windingFlipped) {
    if (cull != kGpuCullClockwise && cull != kGpuCullCounterClockwise) return false;
    const double cross = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    const bool clockwise = windingFlipped ? cross < 0 : cross > 0;
    return cull == kGpuCullClockwise ? clockwise : !clockwise;
}

}  // namespace Platform::GpuRaster::Internal
