// Inside the rasterizer: the sprite fast paths. A draw whose state they
// take (one textured stage whose colour and alpha are the texel, a uniform
// colour or their product; a common blend; any alpha test; a 32-bit target,
// or a 16-bit one for turned sprites) has a QuadPath, and its sprites are
// drawn by it:
//
// - an axis-aligned, unrotated, point-sampled quad (two triangles of a list
//   sharing the diagonal, P0 top left, P1 top right, P2 bottom left, then P3
//   bottom right, P4 = P2, P5 = P1, in either direction along each axis)
//   row by row as a copy (GpuRasterQuad.cpp);
// - a turned or scaled one, or any textured triangle, span by span with its
//   texture coordinates stepped per pixel (GpuRasterAffine.cpp).
//
// An untextured draw of the same state (its texel reads white) has a
// QuadPath too: its axis-aligned quads are rows of one colour, tested and
// blended by the same row kernels, on a 32- or 16-bit target.
//
// Each covers exactly the pixels the triangles cover and writes exactly the
// pixels the general path writes.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadLevels.h"
#include "Platform/Testing.h"

namespace Platform::GpuRaster::Internal {

// One channel group's result: the texel, a uniform argument, or their product.
struct Term {
    enum Kind { Texel, Uniform, TexelTimesUniform, UniformTimesUniform } kind;
    uint32_t uniforms[2];  // arguments with their modifier bits
};

// The texels of one row at the given columns, decoded to 0xAARRGGBB.
using TexelGather = void (*)(const uint8_t* row, const int32_t* columns, int count, uint32_t* out);

inline bool IsArgb32(GpuFormat format) { return format == GpuFormat::A8R8G8B8 || format == GpuFormat::X8R8G8B8; }
inline bool Is16Bit(GpuFormat format) {
    return format == GpuFormat::R5G6B5 || format == GpuFormat::X1R5G5B5 || format == GpuFormat::A1R5G5B5 ||
           format == GpuFormat::A4R4G4B4;
}

// The turned sprites' kernel and constants for the last diffuse colour,
// level format and shape, filter and limit they were found for.
struct AffineChoice {
    uint32_t diffuse = 0;
    GpuFormat format = GpuFormat::Unknown;
    bool linear = false, narrow = false;
    Testing::GpuFastPaths limit = Testing::GpuFastPaths::None;
    QuadRowConstants constants{};
    LevelKernel<AffineSpanFunction> kernel;  // null run: none found yet
};

// An untextured draw's kernel, constants and colour for the last diffuse
// colour and limit they were found for; `filled` pixels of the colour row
// hold the colour.
struct SolidChoice {
    uint32_t diffuse = 0;
    Testing::GpuFastPaths limit = Testing::GpuFastPaths::None;
    QuadRowConstants constants{};
    uint32_t colour = 0;
    int filled = 0;
    LevelKernel<QuadRowFunction> kernel;  // null run: none found yet
};

// A copy of a rectangle of a level's texels, its columns and rows past the
// level repeating the level's edges, made for turned sprites filtered
// linearly (GpuRasterAffine.cpp); or the rectangle last asked for.
struct PaddedTexels {
    struct Rectangle {
        const uint8_t* source = nullptr;  // the level's pixels; null: none asked for
        int64_t left = 0, top = 0, width = 0, height = 0;
        bool operator==(const Rectangle&) const = default;
    };
    std::vector<uint32_t> texels;
    Rectangle of;
    bool made = false;  // texels hold the rectangle
};

struct QuadPath {
    QuadPath(const DrawSetup& drawSetup, const PixelBuffer& drawTarget, const GpuRect& drawClip)
        : setup(drawSetup), target(drawTarget), clip(drawClip) {}

    const DrawSetup& setup;
    const PixelBuffer& target;
    GpuRect clip;
    const PixelBuffer* level = nullptr;  // top level of stage 0's texture; null: untextured
    TexelGather gather = nullptr;        // for formats other than the two 32-bit ones
    int coordinateSet = 0;
    Term colour{}, alpha{};
    bool diffuseUsed = false;
    QuadBlend blend = QuadBlend::Replace;
    QuadAlphaTest test = QuadAlphaTest::None;
    LevelCounts drawn[kQuadLevelCount] = {};  // by level, not yet counted
    std::vector<int32_t> columns, rows;
    std::vector<uint32_t> gathered;
    AffineChoice affineChoice;
    SolidChoice solidChoice;
    // A 16-bit target's pixels as 0xAARRGGBB and back, through a row of the clip.
    void (*decodeTarget)(const uint8_t* pixels, int count, uint32_t* out) = nullptr;
    void (*encodeTarget)(const uint32_t* argb, int count, uint8_t* pixels) = nullptr;
    std::vector<uint32_t> targetRow;
    std::vector<AffineSpan> spans;         // one a row of the clip
    std::vector<int32_t> spanLows, spanHighs;  // each row's first and last column
    PaddedTexels padded;                       // for the draw call alone
};

inline bool IsUntextured(const QuadPath& path) { return !path.level; }

// Null when the draw's state is beyond the quad path.
QuadPath* CreateQuadPath(const DrawSetup& setup, const PixelBuffer& target, const GpuRect& clip);
struct QuadPathDeleter {
    void operator()(QuadPath* path) const;
};
// Ends a draw call: adds the sprites drawn to the device counters, and
// drops the copy of texels made for it (the texture may change after it).
void EndQuadDraw(QuadPath& path);

// The stage, test and blend of the draw as the kernels' constants for a
// primitive of this diffuse colour and texel format, and the key of its kernel.
QuadRowConstants RowConstants(const QuadPath& path, uint32_t diffuse, GpuFormat texelFormat);
QuadKernelKey KernelKey(const QuadPath& path, const QuadRowConstants& constants);
// Whether the diffuse colours of a quad's corners give both triangles the
// same uniform colour (or the stage reads none).
bool SameDiffuse(const QuadPath& path, const uint32_t diffuse[6]);

// Each draws with the fastest kernels the limit allows and returns true,
// or returns false, having drawn nothing, when the primitive's geometry,
// colours or texture coordinates are beyond it.
//
// The quad of six corners (with their diffuse colours) as an unturned sprite,
// or, untextured, as rows of one colour.
bool DrawQuad(QuadPath& path, Testing::GpuFastPaths limit, const Vertex corners[6], const uint32_t diffuse[6]);
// The same quad, turned or scaled, when its corners are a parallelogram on
// one plane of texture coordinates; not culled (the caller culls).
bool DrawAffineQuad(QuadPath& path, Testing::GpuFastPaths limit, const Vertex corners[6], const uint32_t diffuse[6]);
// One triangle inside the guard square, not culled.
bool DrawAffineTriangle(QuadPath& path, Testing::GpuFastPaths limit, const Triangle& triangle);

}  // namespace Platform::GpuRaster::Internal
