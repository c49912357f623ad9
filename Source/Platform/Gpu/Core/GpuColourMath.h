// Channel arithmetic of the CPU device, defined once. Channels are 8 bits;
// every path (scalar, SSE2, AVX2) computes exactly these values:
//
//   Mul(x, y)        x * y / 255 rounded to nearest: t = x*y + 128, (t + (t >> 8)) >> 8.
//                    The vector code computes (t * 257) >> 16, which equals it for
//                    every pair of 8-bit values.
//   AddSat, SubSat   sums and differences clamped to 0..255.
//   Lerp256(a, b, w) a weighed 256 - w, b weighed w (w 0..256): (a*(256-w) + b*w + 128) >> 8.
//   Bilinear         four texels weighed by 8-bit fractions fx, fy:
//                    (sum of c * wx * wy + 32768) >> 16, one rounding.
//
// Packed colours are 0xAARRGGBB.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace Platform::GpuColour {

constexpr uint32_t Mul(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}
constexpr uint32_t AddSat(uint32_t x, uint32_t y) { return x + y > 255 ? 255 : x + y; }
constexpr uint32_t SubSat(uint32_t x, uint32_t y) { return x > y ? x - y : 0; }

constexpr uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }
constexpr uint32_t Alpha(uint32_t argb) { return argb >> 24; }
constexpr uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The same function of each of the four channels.
template <typename Function>
constexpr uint32_t PerChannel(uint32_t x, uint32_t y, Function function) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) result |= function(Channel(x, shift), Channel(y, shift)) << shift;
    return result;
}
constexpr uint32_t MulArgb(uint32_t x, uint32_t y) { return PerChannel(x, y, Mul); }

constexpr uint32_t Lerp256(uint32_t a, uint32_t b, uint32_t w) { return (a * (256 - w) + b * w + 128) >> 8; }

constexpr uint32_t Bilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t top = Channel(c00, shift) * (256 - fx) + Channel(c10, shift) * fx;
        const uint32_t bottom = Channel(c01, shift) * (256 - fx) + Channel(c11, shift) * fx;
        result |= ((top * (256 - fy) + bottom * fy + 32768) >> 16) << shift;
    }
    return result;
}

// ---- SSE2: channels widened to 16 bits, two pixels a register ----------------------

// Mul of eight 16-bit lanes holding 0..255.
inline __m128i Mul16(__m128i x, __m128i y) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Four packed pixels times four packed pixels, channel by channel.
inline __m128i MulArgb4(__m128i x, __m128i y) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = Mul16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i high = Mul16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    return _mm_packus_epi16(low, high);
}

// Each pixel's alpha in all four of its channels.
inline __m128i ReplicateAlpha4(__m128i argb) {
    const __m128i alpha = _mm_srli_epi32(argb, 24);
    return _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(alpha, 8)),
                        _mm_or_si128(_mm_slli_epi32(alpha, 16), _mm_slli_epi32(alpha, 24)));
}

// Lanes of `mask` (all ones or zero) take `ifSet`, the others `ifClear`.
inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

}  // namespace Platform::GpuColour
