// Lines and points.
//
// A line lights the pixels the diamond-exit rule gives (GpuCoreLines.h);
// each takes the line's values at its centre's place along the major axis.
// A point lights the pixel whose square holds it.
#include "Platform/Gpu/Core/GpuCoreLines.h"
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
    auto shade = [&](const GpuCore::LinePixel& pixel) {
        ShadePixel(pipeline, pixel.x, pixel.y, Interpolate(first, second, pixel.along), flatDiffuse, flatSpecular);
    };
    GpuCore::WalkLine(first.x, first.y, second.x, second.y, PipelineClip(pipeline), shade);
}

void RasterizePoint(Pipeline& pipeline, const Vertex& point, uint32_t flatDiffuse, uint32_t flatSpecular) {
    ShadePixel(pipeline, FloorDiv(Snap(point.x) + kSubPixel / 2, kSubPixel),
               FloorDiv(Snap(point.y) + kSubPixel / 2, kSubPixel), point, flatDiffuse, flatSpecular);
}

}  // namespace Platform::GpuRaster::Internal
