// Inside the rasterizer: the body of the quad path's row loops, written once
// over a vector type. Included by one source file per instruction set; its
// contents are file-local there, so no function compiled for a wider set is
// ever shared with code that runs without it.
//
// Arithmetic as in GpuColourMath.h: Mul(x, y) = (t * 257) >> 16 with
// t = x * y + 128, per channel; sums saturate.
#pragma once

#include <cstdint>
#include <cstring>

#include "Platform/Gpu/Cpu/Raster/GpuRasterQuadRows.h"

namespace Platform::GpuRaster::Internal {
namespace {

template <typename T>
struct RowVectors {
    using V = typename T::V;
    V multiplier, addend, texelAlpha, targetAlpha, reference, greater, equal, less, opaque;
};

// One group of pixels shaded from its texels.
template <typename T, QuadBlend blend, QuadAlphaTest test, bool tinted>
inline void ShadeTexels(typename T::V texels, uint32_t* target, const RowVectors<T>& c) {
    using V = typename T::V;
    constexpr int kAll = int(uint32_t((uint64_t(1) << (4 * T::kPixels)) - 1));  // byte mask bits of every lane
    V colour = T::Or(texels, c.texelAlpha);
    if constexpr (tinted) colour = T::Or(T::MulArgb(colour, c.multiplier), c.addend);
    const V alpha = T::Alpha(colour);
    V pass = T::Set(0xFFFFFFFF);
    int passing = kAll;
    if constexpr (test == QuadAlphaTest::Greater) {
        pass = T::CmpGt(alpha, c.reference);
    } else if constexpr (test == QuadAlphaTest::Any) {
        pass = T::Or(T::Or(T::And(T::CmpGt(alpha, c.reference), c.greater), T::And(T::CmpEq(alpha, c.reference), c.equal)),
                     T::And(T::CmpGt(c.reference, alpha), c.less));
    }
    if constexpr (test != QuadAlphaTest::None) {
        passing = T::MoveMask(pass);
        if (passing == 0) return;
    }
    V result = colour;
    V stored{};
    const bool readsTarget = blend != QuadBlend::Replace || passing != kAll;
    if (readsTarget) stored = T::Load(target);
    if constexpr (blend != QuadBlend::Replace) {
        // Opaque source over anything: the source itself, exactly.
        const bool opaque = (blend == QuadBlend::SourceAlpha || blend == QuadBlend::Premultiplied) &&
                            T::MoveMask(T::CmpEq(alpha, c.opaque)) == kAll;
        if (!opaque) {
            const V destination = T::Or(stored, c.targetAlpha);
            const V ones = T::Set(0xFFFFFFFF);
            if constexpr (blend == QuadBlend::SourceAlpha) {
                const V weight = T::ReplicateAlpha(colour);
                result = T::AddSat(T::MulArgb(colour, weight), T::MulArgb(destination, T::Xor(weight, ones)));
            } else if constexpr (blend == QuadBlend::Premultiplied) {
                result = T::AddSat(colour, T::MulArgb(destination, T::Xor(T::ReplicateAlpha(colour), ones)));
            } else if constexpr (blend == QuadBlend::AddByAlpha) {
                result = T::AddSat(T::MulArgb(colour, T::ReplicateAlpha(colour)), destination);
            } else {
                result = T::AddSat(colour, destination);
            }
        }
    }
    T::Store(target, passing == kAll ? result : T::Select(pass, result, stored));
}

template <typename T, QuadBlend blend, QuadAlphaTest test, bool tinted>
inline void ShadeGroup(const uint32_t* texels, uint32_t* target, const RowVectors<T>& c) {
    ShadeTexels<T, blend, test, tinted>(T::Load(texels), target, c);
}

template <typename T, QuadBlend blend, QuadAlphaTest test, bool tinted>
void ShadeRow(const uint32_t* texels, uint32_t* target, int count, const RowVectors<T>& c) {
    int i = 0;
    for (; i + T::kPixels <= count; i += T::kPixels) ShadeGroup<T, blend, test, tinted>(texels + i, target + i, c);
    if (i == count) return;
    // The last pixels through the same step, in a group of their own.
    uint32_t texelTail[T::kPixels] = {}, targetTail[T::kPixels] = {};
    const size_t bytes = size_t(count - i) * 4;
    std::memcpy(texelTail, texels + i, bytes);
    std::memcpy(targetTail, target + i, bytes);
    ShadeGroup<T, blend, test, tinted>(texelTail, targetTail, c);
    std::memcpy(target + i, targetTail, bytes);
}

template <typename T>
RowVectors<T> VectorsOf(const QuadRowConstants& k) {
    return {T::Set(k.multiplier), T::Set(k.addend), T::Set(k.texelAlpha), T::Set(k.targetAlpha), T::Set(k.reference),
            T::Set(k.greater),    T::Set(k.equal),  T::Set(k.less),       T::Set(255)};
}

template <typename T, QuadBlend blend, QuadAlphaTest test, bool tinted>
void ShadeRows(const QuadRows& rows, const QuadRowConstants& k) {
    const RowVectors<T> c = VectorsOf<T>(k);
    for (int r = 0; r < rows.height; ++r) {
        const auto* texels = reinterpret_cast<const uint32_t*>(rows.texels + rows.rows[r] * rows.texelPitch);
        auto* target = reinterpret_cast<uint32_t*>(rows.target + r * rows.targetPitch);
        ShadeRow<T, blend, test, tinted>(texels, target, rows.width, c);
    }
}

// The kernel of a key from a family of kernels, Family<blend, test, tinted>::Run.
template <template <QuadBlend, QuadAlphaTest, bool> class Family, QuadBlend blend, QuadAlphaTest test>
auto KernelOfTint(bool tinted) {
    return tinted ? &Family<blend, test, true>::Run : &Family<blend, test, false>::Run;
}

template <template <QuadBlend, QuadAlphaTest, bool> class Family, QuadBlend blend>
auto KernelOfTest(QuadAlphaTest test, bool tinted) {
    switch (test) {
    case QuadAlphaTest::None: return KernelOfTint<Family, blend, QuadAlphaTest::None>(tinted);
    case QuadAlphaTest::Greater: return KernelOfTint<Family, blend, QuadAlphaTest::Greater>(tinted);
    default: return KernelOfTint<Family, blend, QuadAlphaTest::Any>(tinted);
    }
}

template <template <QuadBlend, QuadAlphaTest, bool> class Family>
auto KernelFor(const QuadKernelKey& key) {
    switch (key.blend) {
    case QuadBlend::Replace: return KernelOfTest<Family, QuadBlend::Replace>(key.test, key.tinted);
    case QuadBlend::SourceAlpha: return KernelOfTest<Family, QuadBlend::SourceAlpha>(key.test, key.tinted);
    case QuadBlend::Premultiplied: return KernelOfTest<Family, QuadBlend::Premultiplied>(key.test, key.tinted);
    case QuadBlend::AddByAlpha: return KernelOfTest<Family, QuadBlend::AddByAlpha>(key.test, key.tinted);
    default: return KernelOfTest<Family, QuadBlend::Add>(key.test, key.tinted);
    }
}

template <typename T>
struct RowKernels {
    template <QuadBlend blend, QuadAlphaTest test, bool tinted>
    struct Family {
        static void Run(const QuadRows& rows, const QuadRowConstants& k) { ShadeRows<T, blend, test, tinted>(rows, k); }
    };
};

template <typename T>
QuadRowFunction RowFor(const QuadKernelKey& key) {
    return KernelFor<RowKernels<T>::template Family>(key);
}

}  // namespace
}  // namespace Platform::GpuRaster::Internal
