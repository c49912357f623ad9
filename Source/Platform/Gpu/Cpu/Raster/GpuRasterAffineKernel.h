// Inside the rasterizer: the body of the span loops of turned and scaled
// sprites, written once over a vector type like the quad rows (included
// after GpuRasterQuadKernel.h by one source file per instruction set).
//
// Each lane steps its coordinates exactly: value and remainder - d grow by
// the steps of a group of lanes, and one compare of the remainder's sign
// carries into the value. Texels are fetched clamped to the level, so lanes
// past a span's end never read outside it; the sprite's set-up took only
// coordinates that clamping leaves as the general path addresses them.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadKernel.h"

namespace Platform::GpuRaster::Internal {
namespace {

// One axis's steps as vectors: lane j's offset and a group's step, each
// also raised by the 1 that a carry adds; d and the last texel; and for
// pairs of texels, the last pair's first texel and the coordinate (less
// 1/2 texel) of the last texel's centre.
template <typename T>
struct AxisVectors {
    using V = typename T::V;
    V laneValue, laneRaised, laneRemainder, stepValue, stepRaised, stepRemainder, denominator, last, lastPair,
        lastCentre;
    explicit AxisVectors(const AffineAxis& axis)
        : laneValue(T::LoadInts(axis.lane)),
          laneRaised(T::Add(laneValue, T::Set(1))),
          laneRemainder(T::LoadInts(axis.laneRemainder)),
          stepValue(T::Set(uint32_t(axis.lane[T::kPixels]))),
          stepRaised(T::Set(uint32_t(axis.lane[T::kPixels] + 1))),
          stepRemainder(T::Set(uint32_t(axis.laneRemainder[T::kPixels]))),
          denominator(T::Set(uint32_t(axis.denominator))),
          last(T::Set(uint32_t(axis.last))),
          lastPair(T::Set(uint32_t(axis.last - 1))),
          lastCentre(T::Set(uint32_t(axis.last) * 256)) {}
};

// A coordinate in every lane: the value and the remainder less d.
template <typename T>
struct Coordinate {
    typename T::V value, below;
};

// The value moves by `step` and the remainder has moved: lanes whose
// remainder reached d carry one more (`raised`) and take d back. With mask
// registers one mask serves both; elsewhere the sign of the remainder, as
// lanes of all ones where it stays below d, takes the 1 back from `raised`.
template <typename T>
inline void Carry(Coordinate<T>& c, typename T::V step, typename T::V raised, const AxisVectors<T>& axis) {
    if constexpr (T::kMaskRegisters) {
        const auto carries = T::NotNegative(c.below);
        c.value = T::AddWhere(T::Add(c.value, step), carries, c.value, raised);
        c.below = T::SubWhere(c.below, carries, c.below, axis.denominator);
    } else {
        const typename T::V keep = T::ShiftRightSigned(c.below, 31);
        c.value = T::Add(T::Add(c.value, raised), keep);
        c.below = T::Sub(c.below, T::AndNot(keep, axis.denominator));
    }
}

template <typename T>
inline Coordinate<T> StartLanes(int32_t value, int32_t below, const AxisVectors<T>& axis) {
    Coordinate<T> c{T::Set(uint32_t(value)), T::Add(T::Set(uint32_t(below)), axis.laneRemainder)};
    Carry(c, axis.laneValue, axis.laneRaised, axis);
    return c;
}

template <typename T>
inline void StepLanes(Coordinate<T>& c, const AxisVectors<T>& axis) {
    c.below = T::Add(c.below, axis.stepRemainder);
    Carry(c, axis.stepValue, axis.stepRaised, axis);
}

// The texel a coordinate (1/256 texel) addresses, clamped to 0 .. last (a
// coordinate known not to be negative only from above).
template <typename T, bool nonNegative = false>
inline typename T::V TexelIndex(typename T::V coordinate, typename T::V last) {
    const typename T::V texel = T::ShiftRightSigned(coordinate, 8);
    return T::Min(nonNegative ? texel : T::MaxZero(texel), last);
}

template <typename T>
struct SpanSampler {
    using V = typename T::V;
    const uint32_t* texels;
    V pitch;
    AxisVectors<T> u, v;
    const uint32_t* nextRow;
    explicit SpanSampler(const AffineTexture& texture)
        : texels(texture.texels), pitch(T::Set(uint32_t(texture.pitch))), u(texture.u), v(texture.v),
          nextRow(texture.texels + texture.pitch) {}

    // Rows and pitch are below 2^15, so the 16-bit multiply-add gives row * pitch.
    V Fetch(V column, V row) const { return T::Gather(texels, T::MultiplyAdd16(row, pitch, column)); }
    template <bool nonNegative>
    V Point(const Coordinate<T>& cu, const Coordinate<T>& cv) const {
        return Fetch(TexelIndex<T, nonNegative>(cu.value, u.last), TexelIndex<T, nonNegative>(cv.value, v.last));
    }
};

// ---- The linear filter: Bilinear of GpuColourMath.h on 16-bit channels --------------------

// Each pixel's 32-bit weight in the four 16-bit channels of its pixel, in
// the order the texels' channels widen to (low pixels, then high).
template <typename T>
inline void SpreadWeights(typename T::V weight, typename T::V& low, typename T::V& high) {
    const typename T::V pairs = T::UnpackLo16(T::Pack32(weight, weight), T::Pack32(weight, weight));
    low = T::UnpackLo32(pairs, pairs);
    high = T::UnpackHi32(pairs, pairs);
}

// (top (256 - fy) + bottom fy + 32768) >> 16 of the rows' blends, each
// product kept as its 16-bit halves and the low halves' carries added.
template <typename T>
inline typename T::V BlendChannels(typename T::V c00, typename T::V c10, typename T::V c01, typename T::V c11,
                                   typename T::V fx, typename T::V fy) {
    using V = typename T::V;
    const V whole = T::Set(0x01000100), sign = T::Set(0x80008000);
    const V ix = T::Sub16(whole, fx), iy = T::Sub16(whole, fy);
    const V top = T::Add16(T::MulLo16(c00, ix), T::MulLo16(c10, fx));
    const V bottom = T::Add16(T::MulLo16(c01, ix), T::MulLo16(c11, fx));
    const V high = T::Add16(T::MulHiU16(top, iy), T::MulHiU16(bottom, fy));
    const V topLow = T::MulLo16(top, iy), low = T::Add16(topLow, T::MulLo16(bottom, fy));
    const V wrapped = T::CmpGt16(T::Xor(topLow, sign), T::Xor(low, sign));  // all ones: the low sum carried
    return T::Add16(T::Sub16(high, wrapped), T::ShiftRight16(low, 15));
}

template <typename T>
inline typename T::V Bilinear(typename T::V c00, typename T::V c10, typename T::V c01, typename T::V c11,
                              typename T::V fx, typename T::V fy) {
    using V = typename T::V;
    V fxLow, fxHigh, fyLow, fyHigh;
    SpreadWeights<T>(fx, fxLow, fxHigh);
    SpreadWeights<T>(fy, fyLow, fyHigh);
    const V low = BlendChannels<T>(T::UnpackLo8(c00), T::UnpackLo8(c10), T::UnpackLo8(c01), T::UnpackLo8(c11),
                                   fxLow, fyLow);
    const V high = BlendChannels<T>(T::UnpackHi8(c00), T::UnpackHi8(c10), T::UnpackHi8(c01), T::UnpackHi8(c11),
                                    fxHigh, fyHigh);
    return T::PackU16(low, high);
}

// The two texels around a position (the coordinate less 1/2 texel) along
// an axis, and the second's weight; on a padded copy both exist unclamped.
template <typename T, bool padded>
struct LinearAxis {
    typename T::V first, second, fraction;
    LinearAxis(typename T::V position, typename T::V last) {
        const typename T::V texel = T::ShiftRightSigned(position, 8);
        if constexpr (padded) {
            first = texel;
            second = T::Add(texel, T::Set(1));
        } else {
            first = T::Min(T::MaxZero(texel), last);
            second = T::Min(T::MaxZero(T::Add(texel, T::Set(1))), last);
        }
        fraction = T::And(position, T::Set(255));
    }
};

// The same two texels as a pair that starts at most at the last texel but
// one, so that one load takes both: past the level's edges the weight
// (0 .. 256) moves wholly onto the texel the edge repeats, which weighs
// it as clamping both texels to it does. Levels of two texels or more. On
// a padded copy the pair starts at the position's texel, and the weight is
// the position's low byte (its bits above are left in).
template <typename T, bool padded>
struct PairAxis {
    typename T::V first, weight;
    PairAxis(typename T::V position, const AxisVectors<T>& axis) {
        if constexpr (padded) {
            first = T::ShiftRightSigned(position, 8);
            weight = position;
        } else {
            const typename T::V clamped = T::Min(T::MaxZero(position), axis.lastCentre);
            first = T::Min(T::ShiftRightSigned(clamped, 8), axis.lastPair);
            weight = T::Sub(clamped, T::ShiftLeft(first, 8));
        }
    }
};

// ---- Spans ---------------------------------------------------------------------------------

// Linear kernels step positions, the coordinates less 1/2 texel; point
// kernels the coordinates.
template <bool linear>
constexpr int32_t kHalfTexel = linear ? 128 : 0;

// Whether the filter of texel pairs multiplies by the tint, as it puts
// each pixel's channels together; and the tint left to shade after sampling.
template <typename T, bool linear, QuadTint tint>
constexpr bool kFilterTints = linear && T::kTexelPairs && tint == QuadTint::Multiply;
template <typename T, bool linear, QuadTint tint>
constexpr QuadTint kTintAfterSampling = kFilterTints<T, linear, tint> ? QuadTint::None : tint;

// The texel or texels of a group of pixels at these coordinates (positions,
// filtered linearly), multiplied by the tint where kTintAfterSampling says so.
// inside: the group's pixels are all inside the primitive (see ShadeSpansOf).
template <typename T, bool linear, QuadTint tint, bool inside = false>
inline typename T::V Sample(const SpanSampler<T>& sampler, const Coordinate<T>& u, const Coordinate<T>& v,
                            const RowVectors<T>& c) {
    constexpr bool tinted = kFilterTints<T, linear, tint>;
    if constexpr (!linear) {
        return sampler.template Point<inside>(u, v);
    } else if constexpr (T::kTexelPairs) {
        const PairAxis<T, inside> across(u.value, sampler.u), down(v.value, sampler.v);
        const typename T::V index = T::MultiplyAdd16(down.first, sampler.pitch, across.first);
        return T::template Bilinear<tinted, inside>(sampler.texels, sampler.nextRow, index, across.weight,
                                                    down.weight, c.multiplier);
    } else {
        const LinearAxis<T, inside> across(u.value, sampler.u.last), down(v.value, sampler.v.last);
        return Bilinear<T>(sampler.Fetch(across.first, down.first), sampler.Fetch(across.second, down.first),
                           sampler.Fetch(across.first, down.second), sampler.Fetch(across.second, down.second),
                           across.fraction, down.fraction);
    }
}

// Shades a group of texels into the target, all T::kPixels of it or the
// first `count`. Alpha-tested copies store only the passing lanes where the
// processor stores by a mask. Blends take the shortcuts of ShadeTexels for
// whole groups: the work they save (groups wholly transparent or opaque
// come in runs across a sprite) outweighs the branches guessed wrong where
// runs change. Every other group blends with what it read, without a branch.
template <typename T, QuadBlend blend, QuadAlphaTest test, QuadTint tint, bool whole>
inline void StoreShaded(typename T::V texels, uint32_t* target, int count, const RowVectors<T>& c) {
    if constexpr (T::kMaskedStores && blend == QuadBlend::Replace && test != QuadAlphaTest::None) {
        const typename T::V colour = StageColour<T, tint>(texels, c);
        if constexpr (T::kMaskRegisters && test == QuadAlphaTest::Greater) {
            const auto pass = T::AlphaAbove(colour, c.reference);
            T::MaskStore(target, whole ? pass : pass & T::First(count), colour);
        } else {
            const typename T::V pass = Passes<T, test>(T::Alpha(colour), c);
            T::MaskStore(target, whole ? pass : T::And(pass, T::FirstLanes(count)), colour);
        }
    } else if constexpr (whole && blend != QuadBlend::Replace) {
        ShadeTexels<T, blend, test, tint>(texels, target, c);
    } else if constexpr (whole) {
        T::Store(target, Shaded<T, blend, test, tint>(texels, T::Load(target), c));
    } else {
        T::StorePartial(target, Shaded<T, blend, test, tint>(texels, T::LoadPartial(target, count), c), count);
    }
}

// inside: whole groups (all of whose pixels are inside the primitive) need
// less clamping. Point coordinates there are not negative, so they clamp
// from above only; linear positions there address a padded copy of the
// level, which holds every pair of texels they take, so they clamp not at
// all. Each kernel is one function, so that its constants stay in
// registers: GCC otherwise leaves helpers out of line for some of the many.
template <typename T, bool linear, bool inside, QuadBlend blend, QuadAlphaTest test, QuadTint tint>
[[gnu::flatten]] void ShadeSpansOf(const AffineSpan* spans, int spanCount, const AffineTexture& texture,
                                   const QuadRowConstants& k) {
    const RowVectors<T> c = VectorsOf<T>(k);
    const SpanSampler<T> sampler(texture);
    constexpr QuadTint shadeTint = kTintAfterSampling<T, linear, tint>;
    for (const AffineSpan* span = spans; span != spans + spanCount; ++span) {
        Coordinate<T> u = StartLanes(int32_t(uint32_t(span->u) - kHalfTexel<linear>), span->uBelow, sampler.u);
        Coordinate<T> v = StartLanes(int32_t(uint32_t(span->v) - kHalfTexel<linear>), span->vBelow, sampler.v);
        uint32_t* target = span->target;
        const int count = span->count;
        int i = 0;
        for (; i + T::kPixels <= count; i += T::kPixels) {
            StoreShaded<T, blend, test, shadeTint, true>(Sample<T, linear, tint, inside>(sampler, u, v, c),
                                                         target + i, T::kPixels, c);
            StepLanes(u, sampler.u);
            StepLanes(v, sampler.v);
        }
        // The last pixels in a group of their own.
        if (i < count) {
            StoreShaded<T, blend, test, shadeTint, false>(Sample<T, linear, tint>(sampler, u, v, c), target + i,
                                                          count - i, c);
        }
    }
}

template <typename T, bool linear, QuadBlend blend, QuadAlphaTest test, QuadTint tint>
void ShadeSpans(const AffineSpan* spans, int spanCount, const AffineTexture& texture, const QuadRowConstants& k) {
    if (linear ? texture.padded : texture.nonNegative) {
        ShadeSpansOf<T, linear, true, blend, test, tint>(spans, spanCount, texture, k);
    } else {
        ShadeSpansOf<T, linear, false, blend, test, tint>(spans, spanCount, texture, k);
    }
}

template <typename T, bool linear>
struct SpanKernels {
    template <QuadBlend blend, QuadAlphaTest test, QuadTint tint>
    struct Family {
        static void Run(const AffineSpan* spans, int count, const AffineTexture& texture, const QuadRowConstants& k) {
            ShadeSpans<T, linear, blend, test, tint>(spans, count, texture, k);
        }
    };
};

// A row of 32-bit texels at scattered columns, a group at a time.
template <typename T>
void GatherTexelRow(const uint32_t* texels, const int32_t* columns, int count, uint32_t* out) {
    int i = 0;
    for (; i + T::kPixels <= count; i += T::kPixels) T::Store(out + i, T::Gather(texels, T::LoadInts(columns + i)));
    for (; i < count; ++i) out[i] = texels[columns[i]];
}

template <typename T>
AffineSpanFunction SpansFor(const AffineKernelKey& key) {
    return key.linear ? KernelFor<SpanKernels<T, true>::template Family>(key.rows)
                      : KernelFor<SpanKernels<T, false>::template Family>(key.rows);
}

}  // namespace
}  // namespace Platform::GpuRaster::Internal
