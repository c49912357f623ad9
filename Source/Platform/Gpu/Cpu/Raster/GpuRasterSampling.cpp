// Texture sampling: level of detail, address modes and the two filters.
//
// Coordinates arrive in 1/256 texel of the sampled level (u * width * 256).
// Point sampling takes the texel holding the coordinate; linear filtering
// takes the two texels around coordinate - 0.5 on each axis, the second
// weighed by the 8-bit fraction, and mixes the four with Bilinear. The
// level of detail is log2 of the larger of the two screen-axis footprints,
// in 1/256 steps; above 0 the minification filter applies, and the mip
// filter picks the nearest level (point) or the two around it (linear).
#include <algorithm>
#include <cmath>

#include "Platform/Gpu/Core/GpuColourMath.h"
#include "Platform/Gpu/Core/GpuPixelCodec.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterPasses.h"

namespace Platform::GpuRaster::Internal {

namespace Codec = GpuPixels::Codec;

namespace {

// The bound of a level of detail in 1/256 steps; it keeps the value within int and is the result
// for a zero or undefined footprint.
constexpr int kLodLimit = 1 << 20;

// Anisotropic filtering is treated as linear filtering.
bool IsLinear(GpuTextureFilter filter) { return filter == kGpuFilterLinear || filter == kGpuFilterAnisotropic; }

}  // namespace

// Half of log2 of the larger squared length is log2 of the larger length: with dudx = 2 and the
// rest 0 the footprint is 4, log2 is 2, half is 1, so the result is 256, one level down.
int LevelOfDetail(double dudx, double dvdx, double dudy, double dvdy) {
    const double footprint = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
    // The negated test also catches NaN, so both zero and undefined footprints count as the most
    // magnified.
    if (!(footprint > 0)) return -kLodLimit;
    const double lod = std::floor(0.5 * std::log2(footprint) * 256);
    // Clamping in double before the cast keeps an infinite footprint from overflowing the
    // conversion.
    return int(std::clamp(lod, double(-kLodLimit), double(kLodLimit)));
}

// False only when every level of detail gives the same choice: with one level in use and both
// filters equally linear, ChooseLevel returns the same result for any lodFixed.
bool LevelOfDetailMatters(const SamplerSetup& sampler) {
    const bool oneLevel = sampler.mip == kGpuFilterNone || !sampler.texture || sampler.texture->levelCount <= 1;
    return !oneLevel || IsLinear(sampler.magnification) != IsLinear(sampler.minification);
}

// A lodFixed of 0 counts as magnified; past that test lodFixed is positive, so the shifts below
// never see a negative value.
LevelChoice ChooseLevel(const SamplerSetup& sampler, int lodFixed) {
    LevelChoice choice;
    const bool magnified = lodFixed <= 0;
    choice.linear = IsLinear(magnified ? sampler.magnification : sampler.minification);
    // A null texture acts as a one-level texture.
    const int last = sampler.texture ? sampler.texture->levelCount - 1 : 0;
    if (magnified || sampler.mip == kGpuFilterNone || last <= 0) return choice;
    if (!IsLinear(sampler.mip)) {
        // Rounds to the nearest level: 383 gives 511 >> 8 = 1 and 384 gives 512 >> 8 = 2, both
        // clamped to the last level.
        choice.level = std::min((lodFixed + 128) >> 8, last);
        return choice;
    }
    // The linear mip filter takes the level below and, when there is one above, the next with the
    // fraction as its weight: 320 gives level 1, second level 2, weight 64; a whole number or the
    // last level gives no second level.
    choice.level = std::min(lodFixed >> 8, last);
    if (choice.level < last && (lodFixed & 255) != 0) {
        choice.secondLevel = choice.level + 1;
        choice.secondWeight = uint32_t(lodFixed & 255);
    }
    return choice;
}

namespace {

// The shift floors, so -1 (just left of texel 0) gives texel -1 before addressing; second and
// fraction are left untouched and only keep the AxisFunction signature.
template <GpuTextureAddress mode>
void AlongPoint(const int32_t* coordinate, int size, int32_t* first, int32_t*, int32_t*, int count) {
    for (int i = 0; i < count; ++i) first[i] = AddressTexel(mode, coordinate[i] >> 8, size);
}

template <GpuTextureAddress mode>
void AlongLinear(const int32_t* coordinate, int size, int32_t* first, int32_t* second, int32_t* fraction,
                 int count) {
    for (int i = 0; i < count; ++i) {
        // Taking half a texel off puts the pair around the texel centres: 640 (the centre of texel
        // 2) gives texels 2 and 3 with fraction 0, and 700 gives 2 and 3 with fraction 60.
        const int32_t position = coordinate[i] - 128;
        first[i] = AddressTexel(mode, position >> 8, size);
        // The second texel is addressed on its own, so at an edge it can land on another texel
        // than first + 1, such as the first texel again or the far end.
        second[i] = AddressTexel(mode, (position >> 8) + 1, size);
        // The mask matches the flooring shift for negatives: position -28 gives texel -1 and
        // fraction 228.
        fraction[i] = position & 255;
    }
}

// Any mode not listed addresses as clamp.
AxisFunction AxisFor(GpuTextureAddress mode, bool linear) {
    switch (mode) {
    case kGpuAddressWrap: return linear ? AlongLinear<kGpuAddressWrap> : AlongPoint<kGpuAddressWrap>;
    case kGpuAddressMirror: return linear ? AlongLinear<kGpuAddressMirror> : AlongPoint<kGpuAddressMirror>;
    case kGpuAddressBorder: return linear ? AlongLinear<kGpuAddressBorder> : AlongPoint<kGpuAddressBorder>;
    case kGpuAddressMirrorOnce:
        return linear ? AlongLinear<kGpuAddressMirrorOnce> : AlongPoint<kGpuAddressMirrorOnce>;
    default: return linear ? AlongLinear<kGpuAddressClamp> : AlongPoint<kGpuAddressClamp>;
    }
}

// Texel (x, y) of a level of an uncompressed format, or of a block format.
template <typename PixelCodec>
struct TexelReader {
    static uint32_t Read(const PixelBuffer& level, int x, int y) {
        // The level's pitch is in bytes; x steps by the codec's bytes per texel.
        return PixelCodec::Load(level.pixels + ptrdiff_t(y) * level.pitch + ptrdiff_t(x) * PixelCodec::kBytes);
    }
};
struct BlockReader {
    static uint32_t Read(const PixelBuffer& level, int x, int y) {
        // Texels are stored in 4x4 blocks of 8 bytes for Dxt1 and 16 for the other block formats,
        // and the pitch spans one row of blocks.
        const int blockBytes = level.format == GpuFormat::Dxt1 ? 8 : 16;
        const uint8_t* block = level.pixels + ptrdiff_t(y / 4) * level.pitch + ptrdiff_t(x / 4) * blockBytes;
        return Codec::DecodeBlockTexel(level.format, block, x % 4, y % 4);
    }
};

template <typename Reader>
inline uint32_t TexelOrBorder(const SamplerLane& lane, int x, int y) {
    // A negative index on either axis stands for the border colour instead of a texel read.
    return x < 0 || y < 0 ? lane.border : Reader::Read(*lane.level, x, y);
}

template <typename Reader>
void FetchPoint(const SamplerLane& lane, const SpanBuffers& buffers, uint32_t* out, int count) {
    // Point sampling reads only the first index of each axis: index[0] for x, index[2] for y.
    for (int i = 0; i < count; ++i) out[i] = TexelOrBorder<Reader>(lane, buffers.index[0][i], buffers.index[2][i]);
}

template <typename Reader>
void FetchLinear(const SamplerLane& lane, const SpanBuffers& buffers, uint32_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        const int x0 = buffers.index[0][i], x1 = buffers.index[1][i];
        const int y0 = buffers.index[2][i], y1 = buffers.index[3][i];
        // The four texels go as (x0, y0), (x1, y0), (x0, y1), (x1, y1), weighed by the u fraction
        // then the v fraction.
        out[i] = GpuColour::Bilinear(TexelOrBorder<Reader>(lane, x0, y0), TexelOrBorder<Reader>(lane, x1, y0),
                                     TexelOrBorder<Reader>(lane, x0, y1), TexelOrBorder<Reader>(lane, x1, y1),
                                     uint32_t(buffers.fraction[0][i]), uint32_t(buffers.fraction[1][i]));
    }
}

template <typename Reader>
FetchFunction FetchFor(bool linear) {
    return linear ? FetchLinear<Reader> : FetchPoint<Reader>;
}

void SampleLane(const SamplerLane& lane, SpanState& span, SpanBuffers& buffers, uint32_t* out) {
    // Local copies stay in registers through the loop.
    Walker u = span.walkers[lane.slotU], v = span.walkers[lane.slotV];
    // Each pixel steps both walkers once; storing them back leaves the span's walkers span.count
    // steps further on.
    for (int i = 0; i < span.count; ++i) {
        buffers.coordinate[0][i] = int32_t(u.Next());
        buffers.coordinate[1][i] = int32_t(v.Next());
    }
    span.walkers[lane.slotU] = u;
    span.walkers[lane.slotV] = v;
    // The axis functions turn the coordinates into indices and fractions in the shared buffers,
    // which the fetch then reads, so each buffer must hold span.count entries.
    lane.alongU(buffers.coordinate[0], lane.level->width, buffers.index[0], buffers.index[1], buffers.fraction[0],
                span.count);
    lane.alongV(buffers.coordinate[1], lane.level->height, buffers.index[2], buffers.index[3], buffers.fraction[1],
                span.count);
    lane.fetch(lane, buffers, out, span.count);
}

}  // namespace

bool PrepareLane(SamplerLane& lane, const PixelBuffer& level, bool linear) {
    if (!level.pixels || level.width <= 0 || level.height <= 0) return false;
    lane.level = &level;
    lane.alongU = AxisFor(lane.addressU, linear);
    lane.alongV = AxisFor(lane.addressV, linear);
    // Cleared first so that a format with no colour codec leaves fetch null and the lane reports
    // false.
    lane.fetch = nullptr;
    if (Codec::IsCompressed(level.format)) {
        lane.fetch = FetchFor<BlockReader>(linear);
    } else {
        Codec::WithColourCodec(level.format,
                               [&](auto codec) { lane.fetch = FetchFor<TexelReader<decltype(codec)>>(linear); });
    }
    return lane.fetch != nullptr;
}

// The first lane samples into out; with blendLevels the second lane samples the next level into
// secondTexel, and each channel of the two is mixed by secondWeight into out.
void SampleStage(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const SamplingParameters*>(parameters);
    SampleLane(p.lanes[0], span, *p.buffers, p.out);
    if (!p.blendLevels) return;
    SampleLane(p.lanes[1], span, *p.buffers, p.buffers->secondTexel);
    for (int i = 0; i < span.count; ++i) {
        const uint32_t first = p.out[i], second = p.buffers->secondTexel[i];
        p.out[i] = GpuColour::PerChannel(first, second,
                                         [&](uint32_t a, uint32_t b) { return GpuColour::Lerp256(a, b, p.secondWeight); });
    }
}

}  // namespace Platform::GpuRaster::Internal
