// Shapes: points, lines, rectangles, ellipses and triangles, untextured, in
// the batch of the drawing pipeline. Rectangles and ellipses go as quads of
// whole pixels (an ellipse one quad per run of equal rows), so that exactly
// the pixel centres inside them are drawn whatever the device's rules for
// slanted edges.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkDraw.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"

namespace Velkor {
namespace {

using Platform::GpuPrimitive;

constexpr int kLargestRadius = 32767;

// The checks every shape starts with: 1 to draw, 0 when nothing is to be
// drawn, -1 refused.
int StartShape(const char* operation) {
    if (!IsLibraryStarted()) return RefuseBeforeStart(operation);
    const int state = BeginShapes();
    if (state < 0) return LogRefusal(operation, "there is no graphics device");
    return state;
}

// Pixels [left, right) x [top, bottom), cut to the draw area first so that
// far coordinates stay exact in floats.
void AddPixels(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t diffuse) {
    const DRAW_AREA& area = QueryDrawSettings().area;
    left = std::max<int64_t>(left, area.left);
    top = std::max<int64_t>(top, area.top);
    right = std::min<int64_t>(right, area.right);
    bottom = std::min<int64_t>(bottom, area.bottom);
    if (left >= right || top >= bottom) return;
    // Pixel centres lie on whole coordinates: the edges half a pixel off.
    const float l = float(left) - 0.5f, t = float(top) - 0.5f, r = float(right) - 0.5f, b = float(bottom) - 0.5f;
    const SHAPE_POINT quad[6] = {{l, t}, {r, t}, {l, b}, {r, b}, {l, b}, {r, t}};
    AddShapeVertices(GpuPrimitive::TriangleList, quad, 6, diffuse);
}

// Half the width of the ellipse's row dy: the largest w with
// (w / rx)^2 + (dy / ry)^2 <= 1, or -1 beyond the ellipse.
int64_t HalfWidth(int64_t rx, int64_t ry, int64_t dy) {
    if (dy < -ry || dy > ry) return -1;
    if (ry == 0) return rx;
    if (rx == 0) return 0;
    const int64_t limit = rx * rx * (ry * ry - dy * dy);  // w^2 ry^2 may reach it
    int64_t w = int64_t(std::sqrt(double(limit) / double(ry * ry)));
    while (w > 0 && w * w * ry * ry > limit) --w;
    while ((w + 1) * (w + 1) * ry * ry <= limit) ++w;
    return w;
}

// The rows of the ellipse within the draw area.
void EllipseRows(int64_t y, int64_t ry, int64_t* first, int64_t* last) {
    const DRAW_AREA& area = QueryDrawSettings().area;
    *first = std::max<int64_t>(-ry, area.top - y);
    *last = std::min<int64_t>(ry, area.bottom - 1 - y);
}

// Each run of rows of equal width as one quad.
void FillEllipse(int64_t x, int64_t y, int64_t rx, int64_t ry, uint32_t diffuse) {
    int64_t first, last;
    EllipseRows(y, ry, &first, &last);
    int64_t runStart = first, runWidth = -1;
    for (int64_t dy = first; dy <= last + 1; ++dy) {
        const int64_t w = dy <= last ? HalfWidth(rx, ry, dy) : -1;
        if (dy > first && w == runWidth) continue;
        if (dy > first) AddPixels(x - runWidth, y + runStart, x + runWidth + 1, y + dy, diffuse);
        runStart = dy;
        runWidth = w;
    }
}

// The pixels of the filled ellipse with a neighbour (left, right, above or
// below) outside it: a closed line one pixel wide, each pixel once.
void OutlineEllipse(int64_t x, int64_t y, int64_t rx, int64_t ry, uint32_t diffuse) {
    int64_t first, last;
    EllipseRows(y, ry, &first, &last);
    for (int64_t dy = first; dy <= last; ++dy) {
        const int64_t w = HalfWidth(rx, ry, dy);
        const int64_t inner = std::min(HalfWidth(rx, ry, dy - 1), HalfWidth(rx, ry, dy + 1));
        const int64_t from = std::min(inner + 1, w);  // |dx| from here to w is on the line
        if (from <= 0) {
            AddPixels(x - w, y + dy, x + w + 1, y + dy + 1, diffuse);
            continue;
        }
        AddPixels(x - w, y + dy, x - from + 1, y + dy + 1, diffuse);
        AddPixels(x + from, y + dy, x + w + 1, y + dy + 1, diffuse);
    }
}

int DrawEllipseShape(const char* operation, int x, int y, int radiusX, int radiusY, int colour, int filled) {
    if (!IsLibraryStarted()) return RefuseBeforeStart(operation);
    if (radiusX < 0 || radiusX > kLargestRadius)
        return LogRefusal(operation, "radius %d is outside 0-%d", radiusX, kLargestRadius);
    if (radiusY < 0 || radiusY > kLargestRadius)
        return LogRefusal(operation, "radius %d is outside 0-%d", radiusY, kLargestRadius);
    const int state = StartShape(operation);
    if (state <= 0) return state;
    const uint32_t diffuse = ShapeDiffuse(colour);
    if (filled)
        FillEllipse(x, y, radiusX, radiusY, diffuse);
    else
        OutlineEllipse(x, y, radiusX, radiusY, diffuse);
    return 0;
}

// A line `thickness` wide about the segment, its ends square and flush
// with the end points, as two triangles.
void AddThickLine(double x1, double y1, double x2, double y2, double thickness, uint32_t diffuse) {
    const double length = std::hypot(x2 - x1, y2 - y1);
    if (length == 0) return;
    const double nx = -(y2 - y1) / length * thickness / 2, ny = (x2 - x1) / length * thickness / 2;
    const SHAPE_POINT a{float(x1 + nx), float(y1 + ny)}, b{float(x2 + nx), float(y2 + ny)};
    const SHAPE_POINT c{float(x2 - nx), float(y2 - ny)}, d{float(x1 - nx), float(y1 - ny)};
    const SHAPE_POINT quad[6] = {a, b, d, c, d, b};
    AddShapeVertices(GpuPrimitive::TriangleList, quad, 6, diffuse);
}

}  // namespace

int DrawPoint(int x, int y, int colour) {
    const int state = StartShape("DrawPoint");
    if (state <= 0) return state;
    const SHAPE_POINT point{float(x), float(y)};
    AddShapeVertices(GpuPrimitive::PointList, &point, 1, ShapeDiffuse(colour));
    return 0;
}

int DrawLineSegment(int x1, int y1, int x2, int y2, int colour, int thickness) {
    if (!IsLibraryStarted()) return RefuseBeforeStart("DrawLineSegment");
    if (thickness < 1) return LogRefusal("DrawLineSegment", "thickness %d is below 1", thickness);
    const int state = StartShape("DrawLineSegment");
    if (state <= 0) return state;
    if (thickness > 1) {
        AddThickLine(x1, y1, x2, y2, thickness, ShapeDiffuse(colour));
        return 0;
    }
    const SHAPE_POINT line[2] = {{float(x1), float(y1)}, {float(x2), float(y2)}};
    AddShapeVertices(GpuPrimitive::LineList, line, 2, ShapeDiffuse(colour));
    return 0;
}

int DrawRectangle(int left, int top, int right, int bottom, int colour, int filled) {
    const int state = StartShape("DrawRectangle");
    if (state <= 0) return state;
    const int64_t l = std::min(left, right), r = std::max(left, right);
    const int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    const uint32_t diffuse = ShapeDiffuse(colour);
    if (filled || r - l <= 2 || b - t <= 2) {
        AddPixels(l, t, r, b, diffuse);
        return 0;
    }
    AddPixels(l, t, r, t + 1, diffuse);
    AddPixels(l, b - 1, r, b, diffuse);
    AddPixels(l, t + 1, l + 1, b - 1, diffuse);
    AddPixels(r - 1, t + 1, r, b - 1, diffuse);
    return 0;
}

int DrawCircle(int x, int y, int radius, int colour, int filled) {
    return DrawEllipseShape("DrawCircle", x, y, radius, radius, colour, filled);
}

int DrawEllipse(int x, int y, int radiusX, int radiusY, int colour, int filled) {
    return DrawEllipseShape("DrawEllipse", x, y, radiusX, radiusY, colour, filled);
}

int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int filled) {
    const int state = StartShape("DrawTriangle");
    if (state <= 0) return state;
    const SHAPE_POINT a{float(x1), float(y1)}, b{float(x2), float(y2)}, c{float(x3), float(y3)};
    if (filled) {
        const SHAPE_POINT triangle[3] = {a, b, c};
        AddShapeVertices(GpuPrimitive::TriangleList, triangle, 3, ShapeDiffuse(colour));
        return 0;
    }
    const SHAPE_POINT edges[6] = {a, b, b, c, c, a};
    AddShapeVertices(GpuPrimitive::LineList, edges, 6, ShapeDiffuse(colour));
    return 0;
}

}  // namespace Velkor
