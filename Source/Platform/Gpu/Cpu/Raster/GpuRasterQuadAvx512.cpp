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
    // across and the second row `fy` down, or (`fractions`) by their low
    // bytes; `tinted`, then times `tint` as Mul does. The pixels go in two
    // sets of eight, two pixels of a set to each 128-bit lane, the lane of
    // their weights: set 0 holds pixels 4k and 4k + 1, set 1 pixels 4k + 2
    // and 4k + 3. Within a set a pixel's channels stay side by side, two to
    // a vector, so that shuffles inside lanes pair its texels and its
    // weights follow it.
    template <bool tinted, bool fractions>
    static V Bilinear(const uint32_t* row, const uint32_t* nextRow, V index, V fx, V fy, V tint) {
        V words[2];
        for (int set = 0; set < 2; ++set) {
            const __m256i pairs = _mm512_castsi512_si256(_mm512_permutexvar_epi64(SetQuads(set), index));
            const V top = _mm512_i32gather_epi64(pairs, row, 4), bottom = _mm512_i32gather_epi64(pairs, nextRow, 4);
            const V across = PairWeights<fractions>(fx, set), down = PairWeights<fractions>(fy, set);
            V sums[2];
            for (int half = 0; half < 2; ++half) {
                const V channels = ChannelPairs(half);
                const V upperSum = _mm512_madd_epi16(_mm512_shuffle_epi8(top, channels), across);
                const V lowerSum = _mm512_madd_epi16(_mm512_shuffle_epi8(bottom, channels), across);
                // Both sums (0 .. 65280) less 32768 as signed halves: (lower << 16 | upper) ^ 0x80008000.
                const V rows =
                    _mm512_ternarylogic_epi32(_mm512_slli_epi32(lowerSum, 16), upperSum, Set(0x80008000), 0x56);
                // The 32768 * 256 taken above back, and 32768 to round: the channel in the high half.
                sums[half] = _mm512_dpwssd_epi32(Set(0x808000), rows, down);
            }
            words[set] = _mm512_permutex2var_epi8(sums[0], SetChannelsIndex(), sums[1]);
            if constexpr (tinted) words[set] = Mul16(words[set], TintWords(tint));
        }
        return _mm512_permutex2var_epi8(words[0], PixelBytesIndex(), words[1]);
    }

    // A tint the same in every lane as the 16-bit words of a pixel's four
    // channels: a broadcast of 64 bits, which a loop short of registers
    // reloads rather than widening the tint again on every group.
    static V TintWords(V tint) { return _mm512_broadcastq_epi64(_mm_cvtepu8_epi16(_mm512_castsi512_si128(tint))); }

    // Of `index`, the 64-bit parts that hold a set's pixels (0, 2, 4, 6 or 1, 3, 5, 7).
    static V SetQuads(int set) { return _mm512_setr_epi64(set, set + 2, set + 4, set + 6, 0, 0, 0, 0); }

    // (256 - f) in the low half of a 32-bit lane, f in the high, for the
    // set's pixels: 32-bit lanes 0 and 1 of each 128-bit lane weigh its
    // first pixel, lanes 2 and 3 its second. f is the low 16 bits of each
    // pixel's lane, or (lowByte) its low byte.
    template <bool lowByte>
    static V PairWeights(V f, int set) {
        const char first = char(8 * set), second = char(8 * set + 4);
        const char firstHigh = lowByte ? char(0x80) : char(first + 1);  // 0x80: a zero byte
        const char secondHigh = lowByte ? char(0x80) : char(second + 1);
        const V spread = _mm512_broadcast_i32x4(_mm_setr_epi8(first, firstHigh, first, firstHigh, first, firstHigh,
                                                              first, firstHigh, second, secondHigh, second,
                                                              secondHigh, second, secondHigh, second, secondHigh));
        const V both = _mm512_shuffle_epi8(f, spread);
        const __mmask32 lowHalves = 0x55555555;
        return _mm512_mask_sub_epi16(both, lowHalves, _mm512_set1_epi16(256), both);
    }

    // A 128-bit lane holds two pixels' pairs of texels (8 bytes each):
    // half 0 gives each pixel's blue and green, half 1 its red and alpha,
    // as 16-bit pairs of the first texel's and the second's channel.
    static V ChannelPairs(int half) {
        const char zero = char(0x80), c = char(2 * half);
        return _mm512_broadcast_i32x4(_mm_setr_epi8(c, zero, char(c + 4), zero, char(c + 1), zero, char(c + 5), zero,
                                                    char(c + 8), zero, char(c + 12), zero, char(c + 9), zero,
                                                    char(c + 13), zero));
    }

    // The filtered channels sit in the high halves of a set's two sums, a
    // pixel's blue and green in two 32-bit lanes of the first, its red and
    // alpha in the same lanes of the second. SetChannels puts each pixel's
    // four in order as 16-bit words; PixelBytes takes their low bytes from
    // both sets, pixel by pixel.
    static constexpr std::array<uint8_t, 64> SetChannels() {
        std::array<uint8_t, 64> from{};
        for (int pixel = 0; pixel < 8; ++pixel) {
            for (int channel = 0; channel < 4; ++channel) {
                const int lane = 2 * (pixel / 2) * 2 + (pixel % 2) * 2 + channel % 2;  // its dword in a sum
                const int high = 4 * lane + 2 + (channel / 2) * 64;                    // the high half's first byte
                from[size_t(8 * pixel + 2 * channel)] = uint8_t(high);
                from[size_t(8 * pixel + 2 * channel + 1)] = uint8_t(high + 1);
            }
        }
        return from;
    }
    static constexpr std::array<uint8_t, 64> PixelBytes() {
        std::array<uint8_t, 64> from{};
        for (int pixel = 0; pixel < 16; ++pixel) {
            const int set = pixel / 2 % 2, inSet = pixel / 4 * 2 + pixel % 2;
            for (int channel = 0; channel < 4; ++channel) {
                from[size_t(4 * pixel + channel)] = uint8_t(64 * set + 2 * (4 * inSet + channel));
            }
        }
        return from;
    }
    static V SetChannelsIndex() {
        alignas(64) static constexpr std::array<uint8_t, 64> kBytes = SetChannels();
        return _mm512_load_si512(kBytes.data());
    }
    static V PixelBytesIndex() {
        alignas(64) static constexpr std::array<uint8_t, 64> kBytes = PixelBytes();
        return _mm512_load_si512(kBytes.data());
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
