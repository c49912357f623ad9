// Inside the rasterizer: the row loops of the quad path, one per blend,
// alpha test and tint, in an SSE2 form and, where the processor has it, an
// AVX2 form that computes the same pixels eight at a time; and the span
// loops of turned and scaled sprites, which sample as they go (linearly
// filtered ones also in AVX-512, sixteen at a time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::GpuRaster::Internal {

enum class QuadBlend { Replace, SourceAlpha, Premultiplied, AddByAlpha, Add, Count };
enum class QuadAlphaTest { None, Greater, Any, Count };
// What the stage does to a texel: texel | addend, Mul(texel, multiplier),
// or Mul(texel, multiplier) | addend.
enum class QuadTint { None, Multiply, MultiplyAdd };

// Per-quad constants: the stage makes Mul(texel, multiplier) | addend (the
// texel itself | addend with a multiplier of all ones); blending reads the
// target | targetAlpha; the alpha test passes alpha > reference where
// `greater` is all ones, and likewise `equal`, `less`.
struct QuadRowConstants {
    uint32_t multiplier, addend, targetAlpha;
    uint32_t reference, greater, equal, less;
};

// Rows of one quad: row r reads `width` texels from texels + rows[r] * texelPitch
// bytes and shades as many target pixels from target + r * targetPitch bytes.
struct QuadRows {
    const uint8_t* texels;
    const int32_t* rows;
    ptrdiff_t texelPitch;
    uint8_t* target;
    ptrdiff_t targetPitch;
    int width, height;
};

using QuadRowFunction = void (*)(const QuadRows& rows, const QuadRowConstants& c);
// out[i] = texels[columns[i]] for i below count.
using TexelRowFunction = void (*)(const uint32_t* texels, const int32_t* columns, int count, uint32_t* out);

// What a row kernel is chosen by.
struct QuadKernelKey {
    QuadBlend blend;
    QuadAlphaTest test;
    QuadTint tint;
};

// The kernels of one instruction level (null for a key the level lacks).
QuadRowFunction QuadRowSse2(const QuadKernelKey& key);
QuadRowFunction QuadRowAvx2(const QuadKernelKey& key);
void TexelRowSse2(const uint32_t* texels, const int32_t* columns, int count, uint32_t* out);
void TexelRowAvx2(const uint32_t* texels, const int32_t* columns, int count, uint32_t* out);

// ---- Turned and scaled sprites ----------------------------------------------------------

// A texture coordinate in 1/256 texel stepped exactly along a span: the
// value at pixel j is floor(N_j / d) with N_j = N_0 + a j, kept as the value
// and `below` = the remainder minus d, in -d .. -1.
struct AffineAxis {
    int32_t lane[17], laneRemainder[17];  // floor(a j / d) and a j mod d, j = 0 .. 16
    int32_t denominator;                // d, below 2^31
    int32_t last;                       // the last texel of the level along the axis
};

// The level sampled, with the steps of its two coordinates.
struct AffineTexture {
    const uint32_t* texels;
    int32_t pitch;  // texels from one row to the next
    AffineAxis u, v;
    bool nonNegative;  // no coordinate at a pixel of the primitive is below 0
    bool padded;       // texels past the level's edges, for every pair a pixel's position takes
};

// One row's pixels: `count` pixels from `target` on, the coordinates at the first.
struct AffineSpan {
    uint32_t* target;
    int32_t count;
    int32_t u, uBelow, v, vBelow;
};

using AffineSpanFunction = void (*)(const AffineSpan* spans, int count, const AffineTexture& texture,
                                    const QuadRowConstants& c);

// What a span kernel is chosen by.
struct AffineKernelKey {
    QuadKernelKey rows;
    bool linear;  // the linear filter, else the point
    bool narrow;  // the level is one texel wide or high
};

AffineSpanFunction AffineSpansSse2(const AffineKernelKey& key);
AffineSpanFunction AffineSpansAvx2(const AffineKernelKey& key);
AffineSpanFunction AffineSpansAvx512(const AffineKernelKey& key);
}  // namespace Platform::GpuRaster::Internal
