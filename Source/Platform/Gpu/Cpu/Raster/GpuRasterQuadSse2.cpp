// The quad path's rows in SSE2, four pixels a step.
#include <emmintrin.h>

#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadKernel.h"

namespace Platform::GpuRaster::Internal {

namespace {

struct Sse2 {
    using V = __m128i;
    static constexpr int kPixels = 4;
    static V Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void Store(uint32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V Set(uint32_t value) { return _mm_set1_epi32(int(value)); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    static V Select(V mask, V a, V b) { return GpuColour::Select(mask, a, b); }
    static V CmpGt(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V CmpEq(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static int MoveMask(V v) { return _mm_movemask_epi8(v); }
    static V Alpha(V v) { return _mm_srli_epi32(v, 24); }
    static V AddSat(V a, V b) { return _mm_adds_epu8(a, b); }
    static V ReplicateAlpha(V v) { return GpuColour::ReplicateAlpha4(v); }
    static V MulArgb(V x, V y) { return GpuColour::MulArgb4(x, y); }
};

}  // namespace

QuadRowFunction QuadRowSse2(const QuadKernelKey& key) { return RowFor<Sse2>(key); }

}  // namespace Platform::GpuRaster::Internal
