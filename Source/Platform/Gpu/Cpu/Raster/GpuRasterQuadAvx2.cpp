// The quad path's rows and the turned sprites' spans in AVX2, eight pixels a step. This file alone is
// compiled for AVX2 and runs only where the processor reports it; so it
// includes no shared inline code, and states the channel product of
// GpuColourMath.h again in eight-pixel form.
#include <immintrin.h>

#include "Platform/Gpu/Cpu/Raster/GpuRasterAffineKernel.h"

namespace Platform::GpuRaster::Internal {

namespace {

// The operations the kernel templates are written over, each one AVX2 instruction on eight 32-bit
// pixels or on their bytes or 16-bit words. It repeats GpuColourMath.h's product in its own code,
// since this file may share no inline code with the narrower levels.
struct Avx2 {
    using V = __m256i;
    static constexpr int kPixels = 8;
    static V Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void Store(uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V Set(uint32_t value) { return _mm256_set1_epi32(int(value)); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    // The arguments are swapped for blendv, which takes bytes from its second operand where a mask
    // byte's top bit is set. Because masks are whole lanes of all ones, each pixel comes entirely
    // from a or entirely from b.
    static V Select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
    static V CmpGt(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static V CmpEq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    // This gives one bit per byte, so 32 bits cover eight pixels. A group that passes wholly gives
    // 0xFFFFFFFF, which matches kAll in ShadeTexels.
    static uint32_t MoveMask(V v) { return uint32_t(_mm256_movemask_epi8(v)); }
    // The logical shift leaves alpha at 0 .. 255, so the signed 32-bit compares of Passes see it
    // as non-negative.
    static V Alpha(V v) { return _mm256_srli_epi32(v, 24); }
    static V AddSat(V a, V b) { return _mm256_adds_epu8(a, b); }
    static V ReplicateAlpha(V v) {
        // The byte shuffle works inside each 128-bit half, so the pattern repeats. Bytes 3, 7, 11
        // and 15 are the pixels' alpha, and each pixel's four bytes become copies of it.
        const V spread = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7,
                                          7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
        return _mm256_shuffle_epi8(v, spread);
    }
    // Worked values: 255 * 255 + 128 = 65153, times 257, shifted right 16, gives 255; 128 * 255 +
    // 128 = 32768 gives 128. The value t never exceeds 65153, so it fits an unsigned word.
    static V Mul16(V x, V y) {
        const V t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
        return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
    }
    // Unpacking against zero widens bytes to words: in each 128-bit half, lo takes pixels 0 and 1
    // and hi takes pixels 2 and 3. The unsigned pack restores that same order, and products of at
    // most 255 never saturate.
    static V MulArgb(V x, V y) {
        const V zero = _mm256_setzero_si256();
        return _mm256_packus_epi16(Mul16(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero)),
                                   Mul16(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero)));
    }

    static V LoadInts(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    static V ShiftRightSigned(V v, int bits) { return _mm256_srai_epi32(v, bits); }
    static V MaxZero(V v) { return _mm256_max_epi32(v, _mm256_setzero_si256()); }
    static V Min(V a, V b) { return _mm256_min_epi32(a, b); }
    // madd multiplies signed 16-bit pairs and adds each adjacent pair of products into one 32-bit
    // lane.
    static V MultiplyAdd16(V a, V b, V sum) { return _mm256_add_epi32(_mm256_madd_epi16(a, b), sum); }
    static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    static V ShiftRight16(V v, int bits) { return _mm256_srli_epi16(v, bits); }
    static V UnpackLo8(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static V UnpackHi8(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V Pack32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V PackU16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static constexpr bool kTexelPairs = false;
    static constexpr bool kMaskRegisters = false;  // masks are lanes of all ones
    // The first `count` (1 .. 7) pixels, the rest zero; and their store.
    static constexpr bool kMaskedStores = true;
    static void MaskStore(uint32_t* p, V mask, V v) { _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask, v); }
    // Lane i is all ones when count > i. For example, count 3 sets lanes 0, 1 and 2; count 0 sets
    // none.
    static V FirstLanes(int count) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    // Masked-off lanes load as zero and their memory is not read, so a row's tail is never read
    // past its end.
    static V LoadPartial(const uint32_t* p, int count) {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), FirstLanes(count));
    }
    static void StorePartial(uint32_t* p, V v, int count) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), FirstLanes(count), v);
    }
    // The indices are signed 32-bit texel numbers; the scale of 4 turns them into byte offsets
    // from base.
    static V Gather(const uint32_t* base, V index) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
    }
};

}  // namespace

// RowFor maps the key's blend, test and tint to a ShadeRows instance built on these operations.
QuadRowFunction QuadRowAvx2(const QuadKernelKey& key) { return RowFor<Avx2>(key); }
AffineSpanFunction AffineSpansAvx2(const AffineKernelKey& key) { return SpansFor<Avx2>(key); }
void TexelRowAvx2(const uint32_t* texels, const int32_t* columns, int count, uint32_t* out) {
    GatherTexelRow<Avx2>(texels, columns, count, out);
}

}  // namespace Platform::GpuRaster::Internal
