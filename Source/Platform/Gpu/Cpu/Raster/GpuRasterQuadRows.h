// Inside the rasterizer: the row loops of the quad path, one per blend,
// alpha test and tint, in an SSE2 form and, where the processor has it, an
// AVX2 form that computes the same pixels eight at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::GpuRaster::Internal {

enum class QuadBlend { Replace, SourceAlpha, Premultiplied, AddByAlpha, Add, Count };
enum class QuadAlphaTest { None, Greater, Any, Count };

// Per-quad constants: the stage makes Mul(texel | texelAlpha, multiplier) |
// addend; blending reads the target | targetAlpha; the alpha test passes
// alpha > reference where `greater` is all ones, and likewise `equal`, `less`.
struct QuadRowConstants {
    uint32_t multiplier, addend, texelAlpha, targetAlpha;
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

// What a row kernel is chosen by.
struct QuadKernelKey {
    QuadBlend blend;
    QuadAlphaTest test;
    bool tinted;  // the stage's constants change the texel
};

// The kernels of one instruction level (null for a key the level lacks).
QuadRowFunction QuadRowSse2(const QuadKernelKey& key);
QuadRowFunction QuadRowAvx2(const QuadKernelKey& key);
}  // namespace Platform::GpuRaster::Internal
