// The quad path's rows and the turned sprites' spans in SSE2, four pixels a step.
#include <emmintrin.h>

#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterAffineKernel.h"

namespace Platform::GpuRaster::Internal {

namespace {

// The four-lane SSE2 set of operations that RowFor, SpansFor and GatherTexelRow are built from
// below; each vector holds four 32-bit pixels, or eight 16-bit channels for the 16-bit members.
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
    static uint32_t MoveMask(V v) { return uint32_t(_mm_movemask_epi8(v)); }
    // A logical shift, so each lane holds its alpha as 0 .. 255 with no sign spread from the top
    // bit.
    static V Alpha(V v) { return _mm_srli_epi32(v, 24); }
    static V AddSat(V a, V b) { return _mm_adds_epu8(a, b); }
    static V ReplicateAlpha(V v) { return GpuColour::ReplicateAlpha4(v); }
    static V MulArgb(V x, V y) { return GpuColour::MulArgb4(x, y); }

    static V LoadInts(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static V Add(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V ShiftRightSigned(V v, int bits) { return _mm_srai_epi32(v, bits); }
    // The arithmetic shift makes a negative lane all ones and a non-negative one zero, and AndNot
    // then clears only the negative lanes: -5 becomes 0, 7 stays 7.
    static V MaxZero(V v) { return _mm_andnot_si128(_mm_srai_epi32(v, 31), v); }
    // A signed comparison: where a > b the lane takes b, else a, so equal lanes take a.
    static V Min(V a, V b) { return Select(_mm_cmpgt_epi32(a, b), b, a); }
    // Multiplies signed 16-bit pairs, adds each adjacent pair of products into one 32-bit lane,
    // then adds sum.
    static V MultiplyAdd16(V a, V b, V sum) { return _mm_add_epi32(_mm_madd_epi16(a, b), sum); }
    static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static V ShiftRight16(V v, int bits) { return _mm_srli_epi16(v, bits); }
    // Widens the low eight bytes to 16-bit lanes with zeros above them; UnpackHi8 does the same
    // for the high eight.
    static V UnpackLo8(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static V UnpackHi8(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    // Narrows 32-bit lanes to 16 bits with signed saturation; PackU16 narrows 16-bit lanes to
    // bytes with unsigned saturation, so 300 becomes 255 and -4 becomes 0.
    static V Pack32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V PackU16(V a, V b) { return _mm_packus_epi16(a, b); }
    static constexpr bool kTexelPairs = false;
    static constexpr bool kMaskRegisters = false;  // masks are lanes of all ones
    // Stores by a mask bypass the cache here: groups are read and blended.
    static constexpr bool kMaskedStores = false;
    static void MaskStore(uint32_t*, V, V) {}
    static V FirstLanes(int) { return V{}; }
    // The first `count` (1 .. 3) pixels, the rest zero; and their store.
    static V LoadPartial(const uint32_t* p, int count) {
        // Reads only p[0] .. p[count - 1]: one pixel by a 32-bit load, two by a 64-bit load, and
        // for three the third goes into lane 2 by the 64-bit unpack, so count 3 gives p0, p1, p2,
        // 0.
        const V first = count == 1 ? _mm_cvtsi32_si128(int(p[0])) : _mm_loadl_epi64(reinterpret_cast<const V*>(p));
        return count == 3 ? _mm_unpacklo_epi64(first, _mm_cvtsi32_si128(int(p[2]))) : first;
    }
    // Writes only p[0] .. p[count - 1], never the pixels after them.
    static void StorePartial(uint32_t* p, V v, int count) {
        if (count == 1) {
            p[0] = uint32_t(_mm_cvtsi128_si32(v));
            return;
        }
        _mm_storel_epi64(reinterpret_cast<V*>(p), v);
        // Moves lane 2 down to lane 0 by an 8-byte shift to store the third pixel alone.
        if (count == 3) p[2] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    }
    // SSE2 has no gather, so the four indices go to an aligned array and are read one by one;
    // indices count texels from base, not bytes, and are not checked here.
    static V Gather(const uint32_t* base, V index) {
        alignas(16) int32_t at[kPixels];
        _mm_store_si128(reinterpret_cast<V*>(at), index);
        return _mm_setr_epi32(int(base[at[0]]), int(base[at[1]]), int(base[at[2]]), int(base[at[3]]));
    }
};

}  // namespace

// Each entry point instantiates the shared templates with the SSE2 operations above.
QuadRowFunction QuadRowSse2(const QuadKernelKey& key) { return RowFor<Sse2>(key); }
AffineSpanFunction AffineSpansSse2(const AffineKernelKey& key) { return SpansFor<Sse2>(key); }
void TexelRowSse2(const uint32_t* texels, const int32_t* columns, int count, uint32_t* out) {
    GatherTexelRow<Sse2>(texels, columns, count, out);
}

}  // namespace Platform::GpuRaster::Internal
