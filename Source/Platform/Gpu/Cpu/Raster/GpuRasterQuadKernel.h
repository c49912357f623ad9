// Inside the rasterizer: the body of the quad path's row loops, written once
// over a vector type. Included by one source file per instruction set; its
// contents are file-local there, so no function compiled for a wider set is
// ever shared with code that runs without it.
//
// Arithmetic as in GpuColourMath.h: Mul(x, y) = (t * 257) >> 16 with
// t = x * y + 128, per channel; sums saturate.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadRows.h"

namespace Platform::GpuRaster::Internal {
namespace {

template <typename T>
struct RowVectors {
    using V = typename T::V;
    V multiplier, addend, targetAlpha, reference, greater, equal, less, opaque;
};

// The stage's colour of a group of texels.
template <typename T, QuadTint tint>
inline typename T::V StageColour(typename T::V texels, const RowVectors<T>& c) {
    if constexpr (tint == QuadTint::Multiply) return T::MulArgb(texels, c.multiplier);
    return T::Or(tint == QuadTint::None ? texels : T::MulArgb(texels, c.multiplier), c.addend);
}

// All ones in the lanes whose alpha passes the test.
template <typename T, QuadAlphaTest test>
inline typename T::V Passes(typename T::V alpha, const RowVectors<T>& c) {
    if constexpr (test == QuadAlphaTest::Greater) return T::CmpGt(alpha, c.reference);
    if constexpr (test == QuadAlphaTest::Any) {
        return T::Or(T::Or(T::And(T::CmpGt(alpha, c.reference), c.greater), T::And(T::CmpEq(alpha, c.reference), c.equal)),
                     T::And(T::CmpGt(c.reference, alpha), c.less));
    }
    return T::Set(0xFFFFFFFF);
}

// The colour blended over the target's pixels.
template <typename T, QuadBlend blend>
inline typename T::V Blended(typename T::V colour, typename T::V stored, const RowVectors<T>& c) {
    using V = typename T::V;
    if constexpr (blend == QuadBlend::Replace) return colour;
    const V destination = T::Or(stored, c.targetAlpha);
    const V ones = T::Set(0xFFFFFFFF);
    if constexpr (blend == QuadBlend::SourceAlpha) {
        const V weight = T::ReplicateAlpha(colour);
        return T::AddSat(T::MulArgb(colour, weight), T::MulArgb(destination, T::Xor(weight, ones)));
    } else if constexpr (blend == QuadBlend::Premultiplied) {
        return T::AddSat(colour, T::MulArgb(destination, T::Xor(T::ReplicateAlpha(colour), ones)));
    } else if constexpr (blend == QuadBlend::AddByAlpha) {
        return T::AddSat(T::MulArgb(colour, T::ReplicateAlpha(colour)), destination);
    } else {
        return T::AddSat(colour, destination);
    }
}

// A group's new pixels from its texels and the target's pixels, without a
// branch: for texels scattered over the texture, where the branches of
// ShadeTexels would be guessed wrong.
template <typename T, QuadBlend blend, QuadAlphaTest test, QuadTint tint>
inline typename T::V Shaded(typename T::V texels, typename T::V stored, const RowVectors<T>& c) {
    const typename T::V colour = StageColour<T, tint>(texels, c);
    const typename T::V result = Blended<T, blend>(colour, stored, c);
    if constexpr (test == QuadAlphaTest::None) return result;
    return T::Select(Passes<T, test>(T::Alpha(colour), c), result, stored);
}

// One group of pixels shaded from its texels, in place. Groups the alpha
// test passes wholly or not at all, and opaque ones, take shortcuts: runs
// of them are long in rows copied straight.
template <typename T, QuadBlend blend, QuadAlphaTest test, QuadTint tint>
inline void ShadeTexels(typename T::V texels, uint32_t* target, const RowVectors<T>& c) {
    using V = typename T::V;
    constexpr uint64_t kAll = ~uint64_t(0) >> (64 - 4 * T::kPixels);  // byte mask bits of every lane
    const V colour = StageColour<T, tint>(texels, c);
    const V alpha = T::Alpha(colour);
    const V pass = Passes<T, test>(alpha, c);
    const uint64_t passing = test == QuadAlphaTest::None ? kAll : T::MoveMask(pass);
    if (passing == 0) return;
    const bool readsTarget = blend != QuadBlend::Replace || passing != kAll;
    const V stored = readsTarget ? T::Load(target) : V{};
    // Opaque source over anything: the source itself, exactly.
    const bool opaque = (blend == QuadBlend::SourceAlpha || blend == QuadBlend::Premultiplied) &&
                        T::MoveMask(T::CmpEq(alpha, c.opaque)) == kAll;
    const V result = opaque ? colour : Blended<T, blend>(colour, stored, c);
    T::Store(target, passing == kAll ? result : T::Select(pass, result, stored));
}

template <typename T, QuadBlend blend, QuadAlphaTest test, QuadTint tint>
inline void ShadeGroup(const uint32_t* texels, uint32_t* target, const RowVectors<T>& c) {
    ShadeTexels<T, blend, test, tint>(T::Load(texels), target, c);
}

template <typename T, QuadBlend blend, QuadAlphaTest test, QuadTint tint>
void ShadeRow(const uint32_t* texels, uint32_t* target, int count, const RowVectors<T>& c) {
    int i = 0;
    for (; i + T::kPixels <= count; i += T::kPixels) ShadeGroup<T, blend, test, tint>(texels + i, target + i, c);
    if (i == count) return;
    // The last pixels through the same step, in a group of their own (the
    // lanes past them zero), loaded and stored in place of a byte copy's call.
    const int rest = count - i;
    uint32_t texelTail[T::kPixels], targetTail[T::kPixels];
    T::Store(texelTail, T::LoadPartial(texels + i, rest));
    T::Store(targetTail, T::LoadPartial(target + i, rest));
    ShadeGroup<T, blend, test, tint>(texelTail, targetTail, c);
    T::StorePartial(target + i, T::Load(targetTail), rest);
}

template <typename T>
RowVectors<T> VectorsOf(const QuadRowConstants& k) {
    return {T::Set(k.multiplier), T::Set(k.addend), T::Set(k.targetAlpha), T::Set(k.reference),
            T::Set(k.greater),    T::Set(k.equal),  T::Set(k.less),        T::Set(255)};
}

template <typename T, QuadBlend blend, QuadAlphaTest test, QuadTint tint>
void ShadeRows(const QuadRows& rows, const QuadRowConstants& k) {
    const RowVectors<T> c = VectorsOf<T>(k);
    for (int r = 0; r < rows.height; ++r) {
        const auto* texels = reinterpret_cast<const uint32_t*>(rows.texels + rows.rows[r] * rows.texelPitch);
        auto* target = reinterpret_cast<uint32_t*>(rows.target + r * rows.targetPitch);
        ShadeRow<T, blend, test, tint>(texels, target, rows.width, c);
    }
}

// The kernel of a key from a family of kernels, Family<blend, test, tint>::Run.
template <template <QuadBlend, QuadAlphaTest, QuadTint> class Family, QuadBlend blend, QuadAlphaTest test>
auto KernelOfTint(QuadTint tint) {
    switch (tint) {
    case QuadTint::None: return &Family<blend, test, QuadTint::None>::Run;
    case QuadTint::Multiply: return &Family<blend, test, QuadTint::Multiply>::Run;
    default: return &Family<blend, test, QuadTint::MultiplyAdd>::Run;
    }
}

template <template <QuadBlend, QuadAlphaTest, QuadTint> class Family, QuadBlend blend>
auto KernelOfTest(QuadAlphaTest test, QuadTint tint) {
    switch (test) {
    case QuadAlphaTest::None: return KernelOfTint<Family, blend, QuadAlphaTest::None>(tint);
    case QuadAlphaTest::Greater: return KernelOfTint<Family, blend, QuadAlphaTest::Greater>(tint);
    default: return KernelOfTint<Family, blend, QuadAlphaTest::Any>(tint);
    }
}

template <template <QuadBlend, QuadAlphaTest, QuadTint> class Family>
auto KernelFor(const QuadKernelKey& key) {
    switch (key.blend) {
    case QuadBlend::Replace: return KernelOfTest<Family, QuadBlend::Replace>(key.test, key.tint);
    case QuadBlend::SourceAlpha: return KernelOfTest<Family, QuadBlend::SourceAlpha>(key.test, key.tint);
    case QuadBlend::Premultiplied: return KernelOfTest<Family, QuadBlend::Premultiplied>(key.test, key.tint);
    case QuadBlend::AddByAlpha: return KernelOfTest<Family, QuadBlend::AddByAlpha>(key.test, key.tint);
    default: return KernelOfTest<Family, QuadBlend::Add>(key.test, key.tint);
    }
}

template <typename T>
struct RowKernels {
    template <QuadBlend blend, QuadAlphaTest test, QuadTint tint>
    struct Family {
        static void Run(const QuadRows& rows, const QuadRowConstants& k) { ShadeRows<T, blend, test, tint>(rows, k); }
    };
};

template <typename T>
QuadRowFunction RowFor(const QuadKernelKey& key) {
    return KernelFor<RowKernels<T>::template Family>(key);
}

}  // namespace
}  // namespace Platform::GpuRaster::Internal
