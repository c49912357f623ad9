// The turned sprites' spans in AVX-512, sixteen pixels a step. This file
// alone is compiled for AVX-512 (F, BW, DQ, VL, VBMI, VNNI) and runs only
// where the processor reports all of them; like the AVX2 file it includes
// no shared inline code.
//
// A pixel's 2 x 2 texels come as two 64-bit loads, each a row's pair, and
// its filter is two multiply-adds of 16-bit pairs: the pairs across the
// rows, then the two rows' sums (less 32768, so that they fit signed halves).
// Masks travel as lanes of all ones, as at the narrower levels, but where
// a mask register serves directly: the coordinates' carries and the alpha
// test's mask, which goes from its compare straight to the store.
// GCC 12 takes the intrinsics' deliberately undefined operands for uninitialized values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <array>

#include "Platform/Gpu/Cpu/Raster/GpuRasterAffineKernel.h"

namespace Platform::GpuRaster::Internal {

namespace {

struct Avx512 {
    using V = __m512i;
    static constexpr int kPixels = 16;
    static V Load(const uint32_t* p) { return _mm512_loadu_si512(p); }
    static void Store(uint32_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V Set(uint32_t value) { return _mm512_set1_epi32(int(value)); }
    static V Or(V a, V b) { return _mm512_or_si512(a, b); }
    static V And(V a, V b) { return _mm512_and_si512(a, b); }
    static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
    static V Lanes(__mmask16 mask) { return _mm512_movm_epi32(mask); }
    static __mmask16 MaskOf(V lanes) { return _mm512_movepi32_mask(lanes); }
    static V Select(V mask, V a, V b) { return _mm512_mask_blend_epi32(MaskOf(mask), b, a); }
    static V CmpGt(V a, V b) { return Lanes(_mm512_cmpgt_epi32_mask(a, b)); }
    static V CmpEq(V a, V b) { return Lanes(_mm512_cmpeq_epi32_mask(a, b)); }
    static uint64_t MoveMask(V v) { return _mm512_movepi8_mask(v); }
    static V Alpha(V v) { return _mm512_srli_epi32(v, 24); }
    static V AddSat(V a, V b) { return _mm512_adds_epu8(a, b); }
    static V ReplicateAlpha(V v) {
        const V spread = _mm512_broadcast_i32x4(_mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
        return _mm512_shuffle_epi8(v, spread);
    }
    static V Mul16(V x, V y) {
        const V t = _mm512_add_epi16(_mm512_mullo_epi16(x, y), _mm512_set1_epi16(128));
        return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
    }
    static V MulArgb(V x, V y) {
        const V zero = _mm512_setzero_si512();
        return _mm512_packus_epi16(Mul16(_mm512_unpacklo_epi8(x, zero), _mm512_unpacklo_epi8(y, zero)),
                                   Mul16(_mm512_unpackhi_epi8(x, zero), _mm512_unpackhi_epi8(y, zero)));
    }

    static V Gather(const uint32_t* base, V index) { return _mm512_i32gather_epi32(index, base, 4); }
    static V LoadInts(const int32_t* p) { return _mm512_loadu_si512(p); }
    static V Add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }
    static V ShiftRightSigned(V v, int bits) { return _mm512_srai_epi32(v, bits); }
    static V ShiftLeft(V v, int bits) { return _mm512_slli_epi32(v, bits); }
    static V MaxZero(V v) { return _mm512_max_epi32(v, _mm512_setzero_si512()); }
    static V Min(V a, V b) { return _mm512_min_epi32(a, b); }
    static V MultiplyAdd16(V a, V b, V sum) { return _mm512_dpwssd_epi32(sum, a, b); }
    // The first `count` (1 .. 15) pixels, the rest zero; and their store.
    static constexpr bool kMaskedStores = true;
    static void MaskStore(uint32_t* p, V mask, V v) { _mm512_mask_storeu_epi32(p, MaskOf(mask), v); }
    static __mmask16 First(int count) { return __mmask16((1u << count) - 1); }
    static V FirstLanes(int count) { return Lanes(First(count)); }
    static V LoadPartial(const uint32_t* p, int count) { return _mm512_maskz_loadu_epi32(First(count), p); }
    static void StorePartial(uint32_t* p, V v, int count) { _mm512_mask_storeu_epi32(p, First(count), v); }

    // ---- Mask registers

    static constexpr bool kMaskRegisters = true;
    static void MaskStore(uint32_t* p, __mmask16 mask, V v) { _mm512_mask_storeu_epi32(p, mask, v); }
    // The lanes whose alpha is above `reference` (0 .. 255), by one compare of whole pixels.
    static __mmask16 AlphaAbove(V colour, V reference) {
        return _mm512_cmpgt_epu32_mask(colour, _mm512_or_si512(_mm512_slli_epi32(reference, 24), Set(0x00FFFFFF)));
    }
    static __mmask16 NotNegative(V v) { return _mm512_cmpge_epi32_mask(v, _mm512_setzero_si512()); }
    // a + b in the lanes of `where`, `otherwise` in the rest; and a - b.
    static V AddWhere(V otherwise, __mmask16 where, V a, V b) { return _mm512_mask_add_epi32(otherwise, where, a, b); }
    static V SubWhere(V otherwise, __mmask16 where, V a, V b) { return _mm512_mask_sub_epi32(otherwise, where, a, b); }

    // ---- The linear filter on pairs of texels

    static constexpr bool kTexelPairs = true;

    // Bilinear of GpuColourMath.h: each pixel's 2 x 2 texels from `index`
    // on in this row and the next, the second texel weighed `fx` (0 .. 256)
    // across and the second row `fy` down; `tinted`, then times `tint` as
    // Mul does. A channel of every pixel at a time, one pixel a 32-bit lane,
    // so that the weights need no spreading.
    template <bool tinted>
    static V Bilinear(const uint32_t* row, const uint32_t* nextRow, V index, V fx, V fy, V tint) {
        const __m256i first = _mm512_castsi512_si256(index), second = _mm512_extracti64x4_epi64(index, 1);
        const V top[2] = {_mm512_i32gather_epi64(first, row, 4), _mm512_i32gather_epi64(second, row, 4)};
        const V bottom[2] = {_mm512_i32gather_epi64(first, nextRow, 4), _mm512_i32gather_epi64(second, nextRow, 4)};
        const V across = PairWeights(fx), down = PairWeights(fy);
        V upper[4], lower[4], sums[4];
        ChannelPairs(top, 0, upper[0], upper[1]);
        ChannelPairs(top, 2, upper[2], upper[3]);
        ChannelPairs(bottom, 0, lower[0], lower[1]);
        ChannelPairs(bottom, 2, lower[2], lower[3]);
        for (int channel = 0; channel < 4; ++channel) {
            const V upperSum = _mm512_madd_epi16(upper[channel], across);
            const V lowerSum = _mm512_madd_epi16(lower[channel], across);
            // Both sums (0 .. 65280) less 32768 as signed halves: (lower << 16 | upper) ^ 0x80008000.
            const V rows = _mm512_ternarylogic_epi32(_mm512_slli_epi32(lowerSum, 16), upperSum, Set(0x80008000), 0x56);
            // The 32768 * 256 taken above back, and 32768 to round: the channel in bits 16 .. 23.
            sums[channel] = _mm512_dpwssd_epi32(Set(0x808000), rows, down);
        }
        // Two channels a vector as 16-bit halves, blue and red, green and
        // alpha, so that the pixel is the first or the second a byte up.
        V blueRed = HalvesOf(sums[0], sums[2]), greenAlpha = HalvesOf(sums[1], sums[3]);
        if constexpr (tinted) {
            blueRed = Mul16(blueRed, _mm512_and_si512(tint, Set(0x00FF00FF)));
            greenAlpha = Mul16(greenAlpha, _mm512_and_si512(_mm512_srli_epi32(tint, 8), Set(0x00FF00FF)));
        }
        return _mm512_or_si512(blueRed, _mm512_slli_epi32(greenAlpha, 8));
    }

    // Two channels' sums (the channel in bits 16 .. 23, zero above) as the low and the high half.
    static V HalvesOf(V low, V high) {
        return _mm512_ternarylogic_epi32(_mm512_srli_epi32(low, 16), high, Set(0x00FF0000), 0xF8);  // a | b & c
    }

    // (256 - f) in the low half of each lane, f in the high: f in both
    // halves by a byte shuffle, then taken from 256 in the low one.
    static V PairWeights(V f) {
        const V lowHalfTwice =
            _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
        const V both = _mm512_shuffle_epi8(f, lowHalfTwice);
        const __mmask32 lowHalves = 0x55555555;
        return _mm512_mask_sub_epi16(both, lowHalves, _mm512_set1_epi16(256), both);
    }

    // Of sixteen pixels' pairs (one 64-bit part each, eight a vector), two
    // channels of the first texel and of the second: each channel's two as
    // the 16-bit halves of the pixel's lane, one permute for both channels.
    static constexpr std::array<uint8_t, 64> PairSources(int channel) {
        std::array<uint8_t, 64> from{};
        for (int pixel = 0; pixel < 16; ++pixel) {
            const int pair = 64 * (pixel / 8) + 8 * (pixel % 8) + channel;
            for (int byte = 0; byte < 4; ++byte) {
                from[size_t(4 * pixel + byte)] = uint8_t(pair + byte % 2 + byte / 2 * 4);
            }
        }
        return from;
    }
    static void ChannelPairs(const V pairs[2], int channel, V& first, V& second) {
        alignas(64) static constexpr std::array<uint8_t, 64> kSources[2] = {PairSources(0), PairSources(2)};
        // Two one-source permutes, each filling half the lanes, cost less than one of two sources.
        const V sources = _mm512_load_si512(kSources[channel / 2].data());
        const __mmask64 secondEight = 0xFFFFFFFF00000000;
        const V both = _mm512_mask_permutexvar_epi8(_mm512_permutexvar_epi8(sources, pairs[0]), secondEight, sources,
                                                    pairs[1]);
        first = _mm512_and_si512(both, Set(0x00FF00FF));
        second = _mm512_srli_epi16(both, 8);
    }
};

}  // namespace

// Point sampling on any level; the linear filter on levels where a row's
// pair of texels and the next row's always exist (2 x 2 texels or more).
AffineSpanFunction AffineSpansAvx512(const AffineKernelKey& key) {
    if (!key.linear) return KernelFor<SpanKernels<Avx512, false>::template Family>(key.rows);
    if (key.narrow) return nullptr;
    return KernelFor<SpanKernels<Avx512, true>::template Family>(key.rows);
}

}  // namespace Platform::GpuRaster::Internal
