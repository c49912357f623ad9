// Inside the rasterizer: vertices, exact interpolation, and the span
// pipeline that a DrawSetup is compiled into once per draw.
//
// Interpolation is exact: a quantity with integer values V0, V1, V2 at the
// snapped vertices takes, at a pixel centre, the floor of the exact value of
// the plane through them. Two triangles on one plane (the halves of a quad)
// therefore give the same value at every pixel, whatever their vertices.
// Per pixel this is an integer step with a carried remainder, no division.
// Fixed points: colours in 1/256 of a channel step (rounded to the nearest
// step when used), texture coordinates in 1/256 texel, depth in 1/256 of
// the depth buffer's unit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Platform/Gpu/Cpu/Raster/GpuRaster.h"

namespace Platform::GpuRaster::Internal {

inline constexpr int kSubPixelBits = 8;  // vertex positions snap to 1/256 pixel
inline constexpr int64_t kSubPixel = int64_t(1) << kSubPixelBits;
// Vertices farther out are clipped to this square first, so edge and plane
// arithmetic stays far inside 64 bits.
inline constexpr double kGuardPixels = 32768;
// Texture coordinates are limited to this many texels either side of 0.
inline constexpr double kTexelLimit = 1 << 22;
inline constexpr int kChunk = 64;  // pixels a pass handles at once

using int128 = __int128;

// Quotients rounded down and up; denominator > 0.
inline int64_t FloorDiv(int64_t numerator, int64_t denominator) {
    const int64_t quotient = numerator / denominator;
    return quotient - (numerator % denominator < 0 ? 1 : 0);
}
inline int64_t CeilDiv(int64_t numerator, int64_t denominator) { return -FloorDiv(-numerator, denominator); }
int128 FloorDiv128(int128 numerator, int64_t denominator);

// ---- Vertices ---------------------------------------------------------------------------

struct Vertex {
    double x = 0, y = 0, z = 0;  // pixels; z as given
    double colour[8] = {};       // diffuse r, g, b, a, then specular, 0..255
    double u[kGpuStageCount] = {}, v[kGpuStageCount] = {};
};

// A triangle's vertices and its flat colours (its first vertex's, packed).
struct Triangle {
    Vertex vertex[3];
    uint32_t flatDiffuse = 0xFFFFFFFF, flatSpecular = 0;
};

// The integer at or below a value well inside 64 bits (no library call).
inline int64_t FloorToInteger(double value) {
    const auto truncated = int64_t(value);
    return truncated - (double(truncated) > value ? 1 : 0);
}
// Nearest integer, halves rounded up.
inline int64_t RoundToInteger(double value) { return FloorToInteger(value + 0.5); }

// Position snapped to 1/256 pixel (inside the guard square).
inline int64_t Snap(double coordinate) { return RoundToInteger(coordinate * double(kSubPixel)); }

// ---- Interpolants -----------------------------------------------------------------------

// Slots of the interpolated quantities.
enum Slot : int {
    kSlotDiffuse = 0,   // r, g, b, a
    kSlotSpecular = 4,  // r, g, b, a
    kSlotDepth = 8,
    kSlotTexture = 9,  // per stage: u, v of the sampled level, u, v of the second mip level
    kSlotCount = kSlotTexture + 4 * kGpuStageCount,
};
inline constexpr int TextureSlot(int stage, int lane) { return kSlotTexture + 4 * stage + 2 * lane; }

// value * d = a * px + b * py + c at pixel (px, py), d > 0.
struct Plane {
    int128 a = 0, b = 0, c = 0;
    int64_t d = 1;
    int64_t stepValue = 0, stepRemainder = 0;  // a / d as quotient and remainder
};
Plane MakePlane(const int64_t x[3], const int64_t y[3], int64_t area, const int64_t value[3]);

// Walks a plane along a row: floor(value) at each pixel in turn.
struct Walker {
    int64_t value = 0, remainder = 0, stepValue = 0, stepRemainder = 0, d = 1;
    void Start(const Plane& plane, int px, int py);
    void Hold(int64_t constant) { *this = Walker{constant, 0, 0, 0, 1}; }
    int64_t Next() {
        // Without a branch (the carry is as likely as not along a span), and
        // with the remainder's two candidates computed side by side: a short
        // chain from one remainder to the next.
        const int64_t current = value;
        const int64_t kept = remainder + stepRemainder, carried = remainder + (stepRemainder - d);
        const bool carry = carried >= 0;
        remainder = carry ? carried : kept;
        value += stepValue + carry;
        return current;
    }
};

// Whether every value a walker takes is a texel's centre (coordinates in
// 1/256 texel): whole texels a step and a centre at the start. The linear
// filter weighs one texel alone there, the one point sampling takes.
inline bool StaysOnTexelCentres(const Walker& walker) {
    const auto wholeTexels = [](int64_t value) { return value % kSubPixel == 0; };
    return walker.remainder == 0 && walker.stepRemainder == 0 && wholeTexels(walker.stepValue) &&
           wholeTexels(walker.value - kSubPixel / 2);
}

// A colour channel in 1/256 steps rounded to the nearest step, 0..255.
inline uint32_t RoundChannel(int64_t fixed) {
    const int64_t channel = (fixed + 128) >> 8;
    return uint32_t(channel < 0 ? 0 : channel > 255 ? 255 : channel);
}

// ---- Level of detail and texel addressing -------------------------------------------------

// What a sampler does for one primitive: the level (and, for linear mip
// filtering, the next one with its weight of 256) and the filter.
struct LevelChoice {
    int level = 0, secondLevel = -1;
    uint32_t secondWeight = 0;
    bool linear = false;
};
// lodFixed: log2 of texels per pixel in 1/256 steps (0 for points and lines).
LevelChoice ChooseLevel(const SamplerSetup& sampler, int lodFixed);
// False when every level of detail gives the same choice.
bool LevelOfDetailMatters(const SamplerSetup& sampler);
// lodFixed from the level-0 texel gradients of a triangle.
int LevelOfDetail(double dudx, double dvdx, double dudy, double dvdy);

// A texture coordinate in 1/256 texel of a level `size` texels across,
// rounded, and limited to kTexelLimit.
int64_t TexelCoordinate(double coordinate, int size);
// The level and filter for a triangle from its coordinates (one set) at its
// snapped vertices; area is twice its signed area in 1/65536 pixel.
LevelChoice ChooseTriangleLevel(const SamplerSetup& sampler, const double u[3], const double v[3],
                                const int64_t x[3], const int64_t y[3], int64_t area);

// The texel index of an integer coordinate under an address mode; -1 for
// the border colour.
inline int AddressTexel(GpuTextureAddress mode, int64_t index, int size) {
    if (index >= 0 && index < size) return int(index);
    switch (mode) {
    case kGpuAddressWrap: return int(index - FloorDiv(index, size) * size);
    case kGpuAddressMirror: {
        const int64_t period = index - FloorDiv(index, 2 * int64_t(size)) * 2 * size;
        return int(period < size ? period : 2 * size - 1 - period);
    }
    case kGpuAddressBorder: return -1;
    case kGpuAddressMirrorOnce: return int(std::min<int64_t>(index < 0 ? -index - 1 : index, size - 1));
    default: return index < 0 ? 0 : size - 1;
    }
}

// ---- Stages ------------------------------------------------------------------------------

// A stage's operations as the combiner runs them: an alpha operation left
// disabled (or unknown) under an enabled colour operation passes current.
struct StageOperations {
    GpuTextureOperation colour, alpha;
    uint32_t colourArguments[2], alphaArguments[2];
};
StageOperations OperationsOf(const StageSetup& stage);
// Stages run: those before the first disabled (or unknown) colour operation.
int StageCount(const DrawSetup& setup);
bool UsesFirstArgument(GpuTextureOperation operation);
bool UsesSecondArgument(GpuTextureOperation operation);

// ---- The span pipeline -------------------------------------------------------------------

struct SpanState {
    int x = 0, y = 0, count = 0;
    Walker walkers[kSlotCount];
};

using PassFunction = void (*)(const void* parameters, SpanState& span);
struct Pass {
    PassFunction run = nullptr;
    const void* parameters = nullptr;
};

class Pipeline;
// Builds the pipeline of a draw; null when it draws nothing (no target).
Pipeline* CreatePipeline(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth);
void DestroyPipeline(Pipeline* pipeline);

// The rectangle pixels may be written in (clip, target and depth buffer crossed).
GpuRect PipelineClip(const Pipeline& pipeline);
// Prepares a triangle (snapped positions in 1/256 pixel): its planes, flat
// colours and sampler levels. False when it has no area.
bool BeginTriangle(Pipeline& pipeline, const Triangle& triangle, const int64_t x[3], const int64_t y[3]);
// Prepares one pixel's values for points and lines (no derivatives).
void BeginPixel(Pipeline& pipeline, const Vertex& values, uint32_t flatDiffuse, uint32_t flatSpecular);
// Shades pixels x .. x + count - 1 of row y: from the triangle's planes, or
// with the values of BeginPixel.
void ShadeSpan(Pipeline& pipeline, int x, int y, int count);

// ---- Geometry ----------------------------------------------------------------------------

// Every value of the vertex between first (t = 0) and second (t = 1).
Vertex Interpolate(const Vertex& first, const Vertex& second, double t);

// Guard clipping: a triangle cut to the guard square as a fan of up to
// kMaxClippedTriangles triangles (flat colours kept). Lines cut themselves.
inline constexpr int kMaxClippedTriangles = 5;
bool InsideGuard(const Vertex& vertex);
int ClipToGuard(const Triangle& triangle, Triangle out[kMaxClippedTriangles]);
// Whether the cull mode removes the triangle (windingFlipped: an odd
// triangle of a strip).
bool IsCulled(const Vertex vertices[3], GpuCull cull, bool windingFlipped);

// A triangle's edge from (x0, y0) to (x1, y1), snapped:
// sign * ((x1 - x0) * (Y - y0) - (y1 - y0) * (X - x0)) at pixel centre (X, Y) = 256 (px, py)
// is positive inside, for the sign that makes the third vertex positive.
struct Edge {
    int64_t dx, dy, x0, y0;
    int sign;
    int64_t threshold;  // least value inside: 0 on top and left edges, else 1
};
inline Edge MakeEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int sign) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const bool left = -sign * dy > 0, top = dy == 0 && sign * dx > 0;
    return {dx, dy, x0, y0, sign, left || top ? 0 : 1};
}

void RasterizeTriangle(Pipeline& pipeline, const Triangle& triangle);
void RasterizeLine(Pipeline& pipeline, const Vertex& first, const Vertex& second, uint32_t flatDiffuse,
                   uint32_t flatSpecular);
void RasterizePoint(Pipeline& pipeline, const Vertex& point, uint32_t flatDiffuse, uint32_t flatSpecular);

}  // namespace Platform::GpuRaster::Internal
