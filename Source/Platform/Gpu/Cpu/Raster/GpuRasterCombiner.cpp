// The stage combiner: each operation over a chunk of pixels, four at a time
// with SSE2, channels widened to 16 bits and packed back with saturation.
//
// Per channel (Mul and the rest as in GpuColourMath.h; results clamp to 0..255):
//   select 1 / 2       x / y
//   modulate 1x/2x/4x  Mul(x, y) times 1, 2, 4
//   add, subtract      x + y, x - y
//   add signed (2x)    x + y - 128 (times 2)
//   add smooth         x + y - Mul(x, y)
//   blend by alpha a   Mul(x, a) + Mul(y, 255 - a); a from the diffuse colour,
//                      this stage's texel, the texture factor or current.
#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterPasses.h"

namespace Platform::GpuRaster::Internal {

namespace {

using GpuColour::Mul16;

// Each Apply takes two pixels as eight 16-bit channels of x, y and alpha. Results may fall below 0
// or rise above 255, since Combine's saturating pack clamps them afterwards.
struct SelectFirst {
    static __m128i Apply(__m128i x, __m128i, __m128i) { return x; }
};
struct SelectSecond {
    static __m128i Apply(__m128i, __m128i y, __m128i) { return y; }
};
template <int shift>
struct Modulate {
    // A shift of 1 or 2 doubles or quadruples the product before the pack clamps it to 255.
    static __m128i Apply(__m128i x, __m128i y, __m128i) { return _mm_slli_epi16(Mul16(x, y), shift); }
};
struct Add {
    static __m128i Apply(__m128i x, __m128i y, __m128i) { return _mm_add_epi16(x, y); }
};
template <int shift>
struct AddSigned {
    static __m128i Apply(__m128i x, __m128i y, __m128i) {
        // For x = 200 and y = 100 this gives 300 - 128 = 172, and the 2x form gives 344, which
        // packs to 255. For x = 10 and y = 20 it gives -98, which packs to 0.
        return _mm_slli_epi16(_mm_sub_epi16(_mm_add_epi16(x, y), _mm_set1_epi16(128)), shift);
    }
};
struct Subtract {
    // A negative difference, such as 50 - 80, packs to 0.
    static __m128i Apply(__m128i x, __m128i y, __m128i) { return _mm_sub_epi16(x, y); }
};
struct AddSmooth {
    static __m128i Apply(__m128i x, __m128i y, __m128i) { return _mm_sub_epi16(_mm_add_epi16(x, y), Mul16(x, y)); }
};
struct BlendByAlpha {
    static __m128i Apply(__m128i x, __m128i y, __m128i alpha) {
        // y is weighed by 255 minus the alpha lane that weighs x.
        const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
        return _mm_add_epi16(Mul16(x, alpha), Mul16(y, inverse));
    }
};

// Pixels go four at a time with aligned loads and stores, so every array must be 16-byte aligned
// and hold span.count rounded up to a multiple of four. Unpacking low and high gives pixels 0–1
// and 2–3 as 16-bit channels, and the unsigned pack clamps each back to 0..255.
template <typename Operation>
void Combine(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const CombineParameters*>(parameters);
    const __m128i zero = _mm_setzero_si128(), channels = _mm_set1_epi32(int(p.channels));
    for (int i = 0; i < span.count; i += 4) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(p.first + i));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(p.second + i));
        const __m128i alpha =
            GpuColour::ReplicateAlpha4(_mm_load_si128(reinterpret_cast<const __m128i*>(p.alpha + i)));
        const __m128i low = Operation::Apply(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero),
                                             _mm_unpacklo_epi8(alpha, zero));
        const __m128i high = Operation::Apply(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero),
                                              _mm_unpackhi_epi8(alpha, zero));
        auto* out = reinterpret_cast<__m128i*>(p.out + i);
        // Select with the channel mask keeps out's other bytes. This lets a stage's colour
        // operation (0x00FFFFFF) and alpha operation (0xFF000000) write the same array in turn.
        _mm_store_si128(out, GpuColour::Select(channels, _mm_packus_epi16(low, high), _mm_load_si128(out)));
    }
}

// Replication comes before the complement, so with both bits set the complement applies to the
// replicated value. The xor with all ones turns each byte b into 255 - b.
template <bool complement, bool replicate>
void Modify(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const ModifyParameters*>(parameters);
    for (int i = 0; i < span.count; i += 4) {
        __m128i value = _mm_load_si128(reinterpret_cast<const __m128i*>(p.in + i));
        if constexpr (replicate) value = GpuColour::ReplicateAlpha4(value);
        if constexpr (complement) value = _mm_xor_si128(value, _mm_set1_epi32(-1));
        _mm_store_si128(reinterpret_cast<__m128i*>(p.out + i), value);
    }
}

}  // namespace

// Null when neither bit is set, so Argument reads the source array directly without a copy.
PassFunction ModifierPass(uint32_t argument) {
    const bool complement = argument & kGpuArgComplement, replicate = argument & kGpuArgAlphaReplicate;
    if (complement && replicate) return Modify<true, true>;
    if (complement) return Modify<true, false>;
    if (replicate) return Modify<false, true>;
    return nullptr;
}

// The four blending operations share one pass and differ only in the alpha array that BlendWeight
// chooses. Null marks an operation with no pass, which OperationsOf and StageCount treat as
// disabled.
PassFunction OperationPass(GpuTextureOperation operation) {
    switch (operation) {
    case kGpuOpSelectArgument1: return Combine<SelectFirst>;
    case kGpuOpSelectArgument2: return Combine<SelectSecond>;
    case kGpuOpModulate: return Combine<Modulate<0>>;
    case kGpuOpModulate2x: return Combine<Modulate<1>>;
    case kGpuOpModulate4x: return Combine<Modulate<2>>;
    case kGpuOpAdd: return Combine<Add>;
    case kGpuOpAddSigned: return Combine<AddSigned<0>>;
    case kGpuOpAddSigned2x: return Combine<AddSigned<1>>;
    case kGpuOpSubtract: return Combine<Subtract>;
    case kGpuOpAddSmooth: return Combine<AddSmooth>;
    case kGpuOpBlendDiffuseAlpha:
    case kGpuOpBlendTextureAlpha:
    case kGpuOpBlendFactorAlpha:
    case kGpuOpBlendCurrentAlpha: return Combine<BlendByAlpha>;
    default: return nullptr;
    }
}

// Specular's alpha byte is masked off, so only the colour channels add, with unsigned saturation
// (200 + 100 gives 255). The colour's own alpha is kept.
void AddSpecular(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const SumParameters*>(parameters);
    const __m128i colourOnly = _mm_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < span.count; i += 4) {
        const __m128i colour = _mm_load_si128(reinterpret_cast<const __m128i*>(p.colour + i));
        const __m128i specular = _mm_load_si128(reinterpret_cast<const __m128i*>(p.specular + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(p.out + i),
                        _mm_adds_epu8(colour, _mm_and_si128(specular, colourOnly)));
    }
}

}  // namespace Platform::GpuRaster::Internal
