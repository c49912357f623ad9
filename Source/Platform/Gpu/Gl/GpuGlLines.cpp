/*
 * Turns line lists and strips into point vertices, one for each pixel the shared line walker
 * lights inside the clip rectangle. LinePoints picks each line's two vertices by primitive index
 * and AddLine hands their screen positions to GpuCore::WalkLine. For every pixel reported, the
 * first vertex is copied whole, then x and y are set to the pixel and the third coordinate,
 * texture coordinates and, unless flat, both colours are interpolated at the pixel's fraction
 * along the line.
 */
#include "Platform/Gpu/Gl/GpuGlLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Gpu/Core/GpuCoreLines.h"

namespace Platform::GpuGl {
namespace {

float FloatAt(const uint8_t* vertex, int offset) {
    float value;
    std::memcpy(&value, vertex + offset, sizeof value);
    return value;
}
void PutFloat(uint8_t* vertex, int offset, double value) {
    const auto single = float(value);
    std::memcpy(vertex + offset, &single, sizeof single);
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }

// Each channel between the two colours, rounded as the CPU device rounds
// its 1/256 steps.
uint32_t MixColour(uint32_t first, uint32_t second, double t) {
    uint32_t mixed = 0;
    // Each of the four bytes is mixed separately, so alpha is interpolated in the same way as the
    // colour channels.
    for (int shift = 0; shift < 32; shift += 8) {
        const double channel = std::clamp(Mix(double(first >> shift & 0xFF), double(second >> shift & 0xFF), t), 0.0, 255.0);
        // Halfway between channels 0 and 255 gives 127.5; 127.5 * 256 + 0.5 floors to 32640, and
        // (32640 + 128) >> 8 is 128.
        const auto fixed = int64_t(std::floor(channel * 256 + 0.5));
        mixed |= uint32_t(std::min<int64_t>((fixed + 128) >> 8, 255)) << shift;
    }
    return mixed;
}

void MixColourField(const uint8_t* a, const uint8_t* b, int offset, double t, bool flat, uint8_t* out) {
    // An offset below zero is taken to mean the layout has no such colour.
    if (offset < 0 || flat) return;  // the copy of the first vertex holds it
    uint32_t first, second;
    std::memcpy(&first, a + offset, 4);
    std::memcpy(&second, b + offset, 4);
    const uint32_t mixed = MixColour(first, second, t);
    std::memcpy(out + offset, &mixed, 4);
}

void AddLine(const GpuCore::VertexLayout& layout, const uint8_t* a, const uint8_t* b, const GpuRect& clip,
             bool flat, std::vector<uint8_t>& points) {
    const int position = layout.position;
    auto add = [&](const GpuCore::LinePixel& pixel) {
        const size_t at = points.size();
        // The point starts as a full copy of the first vertex, so any field not rewritten below
        // keeps that vertex's value.
        points.insert(points.end(), a, a + layout.stride);
        // The pointer is taken after the insert because growing the vector can move its storage.
        uint8_t* out = points.data() + at;
        PutFloat(out, position, pixel.x);
        PutFloat(out, position + 4, pixel.y);
        // Only x and y come from the pixel itself; the third coordinate is interpolated by the
        // pixel's fraction along the line.
        PutFloat(out, position + 8, Mix(FloatAt(a, position + 8), FloatAt(b, position + 8), pixel.along));
        MixColourField(a, b, layout.diffuse, pixel.along, flat, out);
        MixColourField(a, b, layout.specular, pixel.along, flat, out);
        // Each texture set is read as two floats, and sets past kGpuStageCount are skipped even
        // when the layout declares more.
        for (int set = 0; set < layout.texCoordCount && set < kGpuStageCount; ++set)
            for (int axis = 0; axis < 2; ++axis) {
                const int offset = layout.texCoord[set] + 4 * axis;
                PutFloat(out, offset, Mix(FloatAt(a, offset), FloatAt(b, offset), pixel.along));
            }
    };
    GpuCore::WalkLine(FloatAt(a, position), FloatAt(a, position + 4), FloatAt(b, position), FloatAt(b, position + 4),
                      clip, add);
}

}  // namespace

void LinePoints(const GpuCore::VertexLayout& layout, GpuPrimitive type, uint32_t primitiveCount,
                const void* vertices, const GpuRect& clip, bool flat, std::vector<uint8_t>& points) {
    // Cleared first so the output holds only this call's points; vertices must hold 2n vertices
    // for a list of n lines and n + 1 for a strip.
    points.clear();
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    const size_t stride = size_t(layout.stride);
    for (uint32_t i = 0; i < primitiveCount; ++i) {
        // A list uses vertices 2i and 2i + 1, any other type i and i + 1: primitive 3 reads
        // vertices 6 and 7 of a list but 3 and 4 of a strip.
        const size_t first = type == GpuPrimitive::LineList ? 2 * size_t(i) : size_t(i);
        AddLine(layout, bytes + first * stride, bytes + (first + 1) * stride, clip, flat, points);
    }
}

}  // namespace Platform::GpuGl
