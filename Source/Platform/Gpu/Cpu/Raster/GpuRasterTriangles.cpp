// Triangle coverage: exact integer edge functions on positions snapped to
// 1/256 pixel, solved row by row for the span of pixel centres inside.
//
// A centre on an edge belongs to the triangle when the edge is a top edge
// (horizontal, the triangle below it) or a left edge (the triangle to its
// right), so triangles that share an edge never both cover a pixel on it
// and leave no gap between them.
#include <algorithm>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"

namespace Platform::GpuRaster::Internal {

namespace {

// Narrows the columns low..high of row py to those inside the edge.
void Narrow(const Edge& edge, int64_t py, int64_t& low, int64_t& high) {
    const int64_t alpha = -edge.sign * edge.dy * kSubPixel;
    const int64_t beta = edge.sign * (edge.dx * (py * kSubPixel - edge.y0) + edge.dy * edge.x0);
    if (alpha > 0) {
        low = std::max(low, CeilDiv(edge.threshold - beta, alpha));
    } else if (alpha < 0) {
        high = std::min(high, FloorDiv(beta - edge.threshold, -alpha));
    } else if (beta < edge.threshold) {
        high = low - 1;
    }
}

}  // namespace

void RasterizeTriangle(Pipeline& pipeline, const Triangle& triangle) {
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = Snap(triangle.vertex[i].x);
        y[i] = Snap(triangle.vertex[i].y);
    }
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return;
    const int sign = area > 0 ? 1 : -1;
    const Edge edges[3] = {MakeEdge(x[0], y[0], x[1], y[1], sign), MakeEdge(x[1], y[1], x[2], y[2], sign),
                           MakeEdge(x[2], y[2], x[0], y[0], sign)};
    const GpuRect clip = PipelineClip(pipeline);
    const int64_t left = std::max<int64_t>(clip.left, CeilDiv(std::min({x[0], x[1], x[2]}), kSubPixel));
    const int64_t right = std::min<int64_t>(clip.right - 1, FloorDiv(std::max({x[0], x[1], x[2]}), kSubPixel));
    const int64_t top = std::max<int64_t>(clip.top, CeilDiv(std::min({y[0], y[1], y[2]}), kSubPixel));
    const int64_t bottom = std::min<int64_t>(clip.bottom - 1, FloorDiv(std::max({y[0], y[1], y[2]}), kSubPixel));
    if (left > right || top > bottom || !BeginTriangle(pipeline, triangle, x, y)) return;
    for (int64_t py = top; py <= bottom; ++py) {
        int64_t low = left, high = right;
        for (const Edge& edge : edges) Narrow(edge, py, low, high);
        if (low <= high) ShadeSpan(pipeline, int(low), int(py), int(high - low + 1));
    }
}

}  // namespace Platform::GpuRaster::Internal
