// Lines by the diamond-exit rule, which both devices follow, so that they
// light the same pixels.
//
// Each pixel owns a diamond about its centre: the points whose horizontal
// and vertical distances from the centre add up to less than half a pixel,
// with the diamond's two lower edges and its bottom corner, but not its
// left, right and top corners. A line lights a pixel when it leaves the
// pixel's diamond: it passes through the diamond and its last end lies
// outside it. So a line from one pixel centre to another lights the first
// but not the last, and a strip lights each shared vertex once. Ends snap
// to 1/256 pixel first, as the corners of triangles do.
#pragma once

#include <type_traits>

#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuCore {

struct LinePixel {
    int x, y;
    double along;  // where the pixel takes the line's values: 0 at the first end, 1 at the last
};
using LinePixelVisitor = void (*)(void* context, const LinePixel& pixel);

// Visits the pixels of `clip` (right and bottom exclusive) that the line
// from (x0, y0) to (x1, y1) lights, from its first end on. A line with an
// end that is not a finite number lights nothing.
void WalkLine(double x0, double y0, double x1, double y1, const GpuRect& clip, LinePixelVisitor visit,
              void* context);

template <class Visit>
void WalkLine(double x0, double y0, double x1, double y1, const GpuRect& clip, Visit&& visit) {
    WalkLine(
        x0, y0, x1, y1, clip,
        [](void* context, const LinePixel& pixel) { (*static_cast<std::remove_reference_t<Visit>*>(context))(pixel); },
        &visit);
}

}  // namespace Platform::GpuCore
