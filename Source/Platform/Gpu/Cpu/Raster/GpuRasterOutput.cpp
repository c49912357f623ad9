// What happens to a shaded pixel: alpha test, depth test and write, reading
// the target, blending, the colour write mask, and the store.
//
// Blending per channel (Mul as in GpuColourMath.h, results clamped to 0..255):
//   add          Mul(s, fs) + Mul(d, fd)
//   subtract     Mul(s, fs) - Mul(d, fd)
//   reverse      Mul(d, fd) - Mul(s, fs)
//   min, max     of s and d, factors unused
// The saturated source alpha factor is min(source alpha, 255 - destination
// alpha) in red, green and blue, and 255 in alpha. Depth: the interpolated
// depth rounded to the buffer's unit, compared as an unsigned integer.
#include <type_traits>

#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Core/GpuPixelCodec.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterPasses.h"

namespace Platform::GpuRaster::Internal {

namespace Codec = GpuPixels::Codec;

// Returns which of the value-to-reference relations pass, as {greater, equal, less}. Passes ORs in
// the bit for whichever relation holds. For example, LessEqual {0, all, all} passes on equal or
// less. The default case covers Always and any unlisted value, and lets every pixel pass.
CompareBits CompareBitsOf(GpuCompare function) {
    const uint32_t all = 0xFFFFFFFF;
    switch (function) {
    case kGpuCompareNever: return {0, 0, 0};
    case kGpuCompareLess: return {0, 0, all};
    case kGpuCompareEqual: return {0, all, 0};
    case kGpuCompareLessEqual: return {0, all, all};
    case kGpuCompareGreater: return {all, 0, 0};
    case kGpuCompareNotEqual: return {all, 0, all};
    case kGpuCompareGreaterEqual: return {all, all, 0};
    default: return {all, all, all};
    }
}

namespace {

// Exactly one of the three relations holds, so the result is all ones or zero. That makes it
// usable directly as a mask lane.
inline uint32_t Passes(uint32_t value, uint32_t reference, const CompareBits& bits) {
    return (value > reference ? bits.greater : 0) | (value == reference ? bits.equal : 0) |
           (value < reference ? bits.less : 0);
}

// This is an aligned load, so array + i must sit on a 16-byte boundary. Callers step i by four
// over the 16-byte-aligned SpanBuffers arrays.
inline __m128i Load(const uint32_t* array, int i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(array + i));
}
inline void Store(uint32_t* array, int i, __m128i value) {
    _mm_store_si128(reinterpret_cast<__m128i*>(array + i), value);
}

// The row offset and column offset are widened to ptrdiff_t before multiplying, so large pitches
// or coordinates do not overflow int.
uint8_t* PixelAt(const PixelBuffer& buffer, int x, int y, int bytes) {
    return buffer.pixels + ptrdiff_t(y) * buffer.pitch + ptrdiff_t(x) * bytes;
}

// Decodes span.count pixels, starting at the span's first pixel, into destination so the blend
// passes can read them as 32-bit colours.
template <typename PixelCodec>
void ReadTarget(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const TargetParameters*>(parameters);
    const uint8_t* in = PixelAt(*p.target, span.x, span.y, PixelCodec::kBytes);
    for (int i = 0; i < span.count; ++i, in += PixelCodec::kBytes) p.destination[i] = PixelCodec::Load(in);
}

template <typename PixelCodec>
void StoreTarget(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const TargetParameters*>(parameters);
    uint8_t* out = PixelAt(*p.target, span.x, span.y, PixelCodec::kBytes);
    int i = 0;
    if constexpr (PixelCodec::kBytes == 4) {
        // The stored word is the colour itself: four at a time, reading the
        // target only where some of the four are masked out.
        for (; i + 4 <= span.count; i += 4, out += 16) {
            auto* pixels = reinterpret_cast<__m128i*>(out);
            const __m128i mask = Load(p.mask, i);
            // movemask takes the top bit of each of the 16 bytes. Mask lanes are all ones or zero,
            // so each drawn pixel contributes four bits. For example, only the first and third
            // drawn gives 0x0F0F. All four drawn gives 0xFFFF and needs no read of the target;
            // zero skips the group entirely.
            const int drawn = _mm_movemask_epi8(mask);
            if (drawn == 0xFFFF) {
                _mm_storeu_si128(pixels, Load(p.colour, i));
            } else if (drawn != 0) {
                // Mixed groups read the four target pixels back and keep them where the mask is
                // zero. These are unaligned loads and stores because the target row address
                // carries no alignment.
                _mm_storeu_si128(pixels, GpuColour::Select(mask, Load(p.colour, i), _mm_loadu_si128(pixels)));
            }
        }
    }
    // This scalar loop handles the count % 4 leftovers of a 4-byte format, or the whole span for
    // other sizes. It writes only pixels whose mask lane is nonzero.
    for (; i < span.count; ++i, out += PixelCodec::kBytes) {
        if (p.mask[i]) PixelCodec::Write(out, p.colour[i]);
    }
}

// D16 stores 16-bit words and the other formats 32-bit words. D24X8 keeps depth in the top 24
// bits, so it shifts right on load and left on store, which zeroes the low 8 bits it writes.
template <GpuFormat format, bool write>
void TestDepth(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const DepthParameters*>(parameters);
    using Stored = std::conditional_t<format == GpuFormat::D16, uint16_t, uint32_t>;
    constexpr int shift = format == GpuFormat::D24X8 ? 8 : 0;
    uint8_t* out = PixelAt(*p.depth, span.x, span.y, sizeof(Stored));
    Walker& walker = span.walkers[kSlotDepth];
    for (int i = 0; i < span.count; ++i, out += sizeof(Stored)) {
        // Walker values are depth units times 256, so adding 128 and shifting by 8 rounds to
        // nearest. For example, 1000.6 units gives a walker value of 256154, and (256154 + 128) >>
        // 8 = 1001. The walker advances for every pixel, masked or not, so it stays in step with
        // i.
        const int64_t rounded = (walker.Next() + 128) >> 8;
        const auto depth = uint32_t(rounded < 0 ? 0 : rounded > int64_t(p.maximum) ? p.maximum : rounded);
        const uint32_t stored = uint32_t(Codec::LoadRaw<Stored>(out)) >> shift;
        // The result is ANDed into the mask, so a pixel already rejected, for example by the alpha
        // test, stays rejected. With write, only pixels still drawn get their new depth stored.
        p.mask[i] &= Passes(depth, stored, p.compare);
        if (write && p.mask[i]) Codec::StoreRaw(out, Stored(depth << shift));
    }
}

// ---- Blending ------------------------------------------------------------------------------

template <GpuBlend factor>
__m128i Factor(__m128i source, __m128i destination, __m128i constant) {
    using GpuColour::ReplicateAlpha4;
    // Each lane holds one packed ARGB colour, and an inverse factor is 255 minus each byte, done
    // by XOR with all ones. Saturated example: source alpha 200 and destination alpha 100 give
    // min(200, 155) = 155 in red, green and blue. The final return gives factor one for
    // kGpuBlendOne and any unlisted value.
    const __m128i ones = _mm_set1_epi32(-1);
    if constexpr (factor == kGpuBlendZero) return _mm_setzero_si128();
    if constexpr (factor == kGpuBlendSourceColour) return source;
    if constexpr (factor == kGpuBlendInverseSourceColour) return _mm_xor_si128(source, ones);
    if constexpr (factor == kGpuBlendSourceAlpha) return ReplicateAlpha4(source);
    if constexpr (factor == kGpuBlendInverseSourceAlpha) return _mm_xor_si128(ReplicateAlpha4(source), ones);
    if constexpr (factor == kGpuBlendDestinationAlpha) return ReplicateAlpha4(destination);
    if constexpr (factor == kGpuBlendInverseDestinationAlpha) return _mm_xor_si128(ReplicateAlpha4(destination), ones);
    if constexpr (factor == kGpuBlendDestinationColour) return destination;
    if constexpr (factor == kGpuBlendInverseDestinationColour) return _mm_xor_si128(destination, ones);
    if constexpr (factor == kGpuBlendSourceAlphaSaturated) {
        return _mm_or_si128(_mm_min_epu8(ReplicateAlpha4(source), _mm_xor_si128(ReplicateAlpha4(destination), ones)),
                            _mm_set1_epi32(int(0xFF000000u)));
    }
    if constexpr (factor == kGpuBlendFactor) return constant;
    if constexpr (factor == kGpuBlendInverseFactor) return _mm_xor_si128(constant, ones);
    return ones;
}

template <GpuBlend factor>
void ComputeFactor(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const BlendParameters*>(parameters);
    // The constant factor colour is broadcast to all four lanes. channels selects which bytes of
    // out this pass replaces; Select keeps the rest of out, so separate passes can fill different
    // channels of the same array.
    const __m128i constant = _mm_set1_epi32(int(p.factor)), channels = _mm_set1_epi32(int(p.channels));
    for (int i = 0; i < span.count; i += 4) {
        const __m128i value = Factor<factor>(Load(p.source, i), Load(p.destination, i), constant);
        Store(p.out, i, GpuColour::Select(channels, value, Load(p.out, i)));
    }
}

template <GpuBlendOperation operation>
__m128i Blend(__m128i source, __m128i destination, __m128i sourceFactor, __m128i destinationFactor) {
    using GpuColour::MulArgb4;
    // Minimum and maximum compare unsigned bytes and ignore both factors.
    if constexpr (operation == kGpuBlendMinimum) return _mm_min_epu8(source, destination);
    if constexpr (operation == kGpuBlendMaximum) return _mm_max_epu8(source, destination);
    const __m128i weighedSource = MulArgb4(source, sourceFactor);
    const __m128i weighedDestination = MulArgb4(destination, destinationFactor);
    // Saturating unsigned byte arithmetic gives the 0..255 clamp. For example, subtracting 90 from
    // 40 yields 0, and adding 200 to 100 yields 255. Add is the default, covering any unlisted
    // operation.
    if constexpr (operation == kGpuBlendSubtract) return _mm_subs_epu8(weighedSource, weighedDestination);
    if constexpr (operation == kGpuBlendReverseSubtract) return _mm_subs_epu8(weighedDestination, weighedSource);
    return _mm_adds_epu8(weighedSource, weighedDestination);
}

template <GpuBlendOperation operation>
void ComputeBlend(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const BlendOperationParameters*>(parameters);
    const __m128i channels = _mm_set1_epi32(int(p.channels));
    // This loop works in groups of four like the others, so lanes past span.count up to the next
    // multiple of four are computed too. Only StoreTarget limits what reaches the target, and it
    // stops at span.count.
    for (int i = 0; i < span.count; i += 4) {
        const __m128i value = Blend<operation>(Load(p.source, i), Load(p.destination, i), Load(p.sourceFactor, i),
                                               Load(p.destinationFactor, i));
        Store(p.out, i, GpuColour::Select(channels, value, Load(p.out, i)));
    }
}

}  // namespace

void AlphaTest(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const AlphaTestParameters*>(parameters);
    const __m128i reference = _mm_set1_epi32(int(p.reference));
    const __m128i greater = _mm_set1_epi32(int(p.compare.greater)), equal = _mm_set1_epi32(int(p.compare.equal));
    const __m128i less = _mm_set1_epi32(int(p.compare.less));
    for (int i = 0; i < span.count; i += 4) {
        // After the shift, alpha is 0..255. The signed 32-bit compares then order it against the
        // reference as expected for references in that range.
        const __m128i alpha = _mm_srli_epi32(Load(p.colour, i), 24);
        const __m128i passes = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(alpha, reference), greater),
                         _mm_and_si128(_mm_cmpeq_epi32(alpha, reference), equal)),
            _mm_and_si128(_mm_cmplt_epi32(alpha, reference), less));
        Store(p.mask, i, _mm_and_si128(Load(p.mask, i), passes));
    }
}

// Returns null for any format that is not one of the three depth formats.
PassFunction DepthPass(GpuFormat format, bool write) {
    switch (format) {
    case GpuFormat::D16: return write ? TestDepth<GpuFormat::D16, true> : TestDepth<GpuFormat::D16, false>;
    case GpuFormat::D24X8: return write ? TestDepth<GpuFormat::D24X8, true> : TestDepth<GpuFormat::D24X8, false>;
    case GpuFormat::D32: return write ? TestDepth<GpuFormat::D32, true> : TestDepth<GpuFormat::D32, false>;
    default: return nullptr;
    }
}

PassFunction ReadPass(GpuFormat format) {
    PassFunction pass = nullptr;
    // The lambda runs only if WithColourCodec finds a codec for the format. Otherwise pass stays
    // null, which CreatePipeline uses to reject a target.
    Codec::WithColourCodec(format, [&](auto codec) { pass = ReadTarget<decltype(codec)>; });
    return pass;
}

PassFunction StorePass(GpuFormat format) {
    PassFunction pass = nullptr;
    Codec::WithColourCodec(format, [&](auto codec) { pass = StoreTarget<decltype(codec)>; });
    return pass;
}

PassFunction BlendFactorPass(GpuBlend factor) {
    switch (factor) {
    case kGpuBlendZero: return ComputeFactor<kGpuBlendZero>;
    case kGpuBlendSourceColour: return ComputeFactor<kGpuBlendSourceColour>;
    case kGpuBlendInverseSourceColour: return ComputeFactor<kGpuBlendInverseSourceColour>;
    case kGpuBlendSourceAlpha: return ComputeFactor<kGpuBlendSourceAlpha>;
    case kGpuBlendInverseSourceAlpha: return ComputeFactor<kGpuBlendInverseSourceAlpha>;
    case kGpuBlendDestinationAlpha: return ComputeFactor<kGpuBlendDestinationAlpha>;
    case kGpuBlendInverseDestinationAlpha: return ComputeFactor<kGpuBlendInverseDestinationAlpha>;
    case kGpuBlendDestinationColour: return ComputeFactor<kGpuBlendDestinationColour>;
    case kGpuBlendInverseDestinationColour: return ComputeFactor<kGpuBlendInverseDestinationColour>;
    case kGpuBlendSourceAlphaSaturated: return ComputeFactor<kGpuBlendSourceAlphaSaturated>;
    case kGpuBlendFactor: return ComputeFactor<kGpuBlendFactor>;
    case kGpuBlendInverseFactor: return ComputeFactor<kGpuBlendInverseFactor>;
    // kGpuBlendOne and any unlisted factor both map to factor one.
    default: return ComputeFactor<kGpuBlendOne>;
    }
}

PassFunction BlendOperationPass(GpuBlendOperation operation) {
    switch (operation) {
    case kGpuBlendSubtract: return ComputeBlend<kGpuBlendSubtract>;
    case kGpuBlendReverseSubtract: return ComputeBlend<kGpuBlendReverseSubtract>;
    case kGpuBlendMinimum: return ComputeBlend<kGpuBlendMinimum>;
    case kGpuBlendMaximum: return ComputeBlend<kGpuBlendMaximum>;
    default: return ComputeBlend<kGpuBlendAdd>;
    }
}

void MergeChannels(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const WriteMaskParameters*>(parameters);
    const __m128i channels = _mm_set1_epi32(int(p.channels));
    for (int i = 0; i < span.count; i += 4) {
        // Enabled channels take the blended colour, and disabled ones keep the destination value
        // read from the target. The store then rewrites them unchanged.
        Store(p.out, i, GpuColour::Select(channels, Load(p.colour, i), Load(p.destination, i)));
    }
}

}  // namespace Platform::GpuRaster::Internal
