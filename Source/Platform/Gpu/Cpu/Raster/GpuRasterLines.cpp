// Lines and points.
//
// A line lights one pixel per column (per row when it is steeper than 45
// degrees): each column whose centre lies from its first end up to, but not
// including, its last, at the row nearest the line there (halves round
// down the screen). Line strips so draw each shared vertex once. Values
// along the line are interpolated by the fraction of its length. A point
// lights the pixel whose square holds it.
#include <algorithm>
#include <utility>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"

namespace Platform::GpuRaster::Internal {

namespace {

void ShadePixel(Pipeline& pipeline, int64_t px, int64_t py, const Vertex& values, uint32_t flatDiffuse,
                uint32_t flatSpecular) {
    const GpuRect clip = PipelineClip(pipeline);
    if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom) return;
    BeginPixel(pipeline, values, flatDiffuse, flatSpecular);
    ShadeSpan(pipeline, int(px), int(py), 1);
}

}  // namespace

Vertex Interpolate(const Vertex& first, const Vertex& second, double t) {
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    Vertex result;
    result.x = mix(first.x, second.x);
    result.y = mix(first.y, second.y);
    result.z = mix(first.z, second.z);
    for (int i = 0; i < 8; ++i) result.colour[i] = mix(first.colour[i], second.colour[i]);
    for (int i = 0; i < kGpuStageCount; ++i) {
        result.u[i] = mix(first.u[i], second.u[i]);
        result.v[i] = mix(first.v[i], second.v[i]);
    }
    return result;
}

void RasterizeLine(Pipeline& pipeline, const Vertex& first, const Vertex& second, uint32_t flatDiffuse,
                   uint32_t flatSpecular) {
    int64_t start[2] = {Snap(first.x), Snap(first.y)}, end[2] = {Snap(second.x), Snap(second.y)};
    const bool steep = std::abs(end[1] - start[1]) > std::abs(end[0] - start[0]);
    const int major = steep ? 1 : 0, minor = 1 - major;
    const int64_t delta = end[major] - start[major], minorDelta = end[minor] - start[minor];
    if (delta == 0) return;
    // Centres m * 256 from the first end on, the last end excluded.
    int64_t from, to;
    if (delta > 0) {
        from = CeilDiv(start[major], kSubPixel);
        to = CeilDiv(end[major], kSubPixel) - 1;
    } else {
        from = FloorDiv(end[major], kSubPixel) + 1;
        to = FloorDiv(start[major], kSubPixel);
    }
    const GpuRect clip = PipelineClip(pipeline);
    from = std::max<int64_t>(from, steep ? clip.top : clip.left);
    to = std::min<int64_t>(to, (steep ? clip.bottom : clip.right) - 1);
    const int64_t sign = delta > 0 ? 1 : -1;
    for (int64_t m = from; m <= to; ++m) {
        const int64_t along = m * kSubPixel - start[major];
        // Nearest minor pixel: floor((minor position + 128) / 256), exactly.
        const int64_t numerator = sign * (start[minor] * delta + minorDelta * along + 128 * delta);
        const int64_t n = FloorDiv(numerator, sign * delta * kSubPixel);
        const Vertex values = Interpolate(first, second, double(along) / double(delta));
        ShadePixel(pipeline, steep ? n : m, steep ? m : n, values, flatDiffuse, flatSpecular);
    }
}

void RasterizePoint(Pipeline& pipeline, const Vertex& point, uint32_t flatDiffuse, uint32_t flatSpecular) {
    ShadePixel(pipeline, FloorDiv(Snap(point.x) + kSubPixel / 2, kSubPixel),
               FloorDiv(Snap(point.y) + kSubPixel / 2, kSubPixel), point, flatDiffuse, flatSpecular);
}

}  // namespace Platform::GpuRaster::Internal
