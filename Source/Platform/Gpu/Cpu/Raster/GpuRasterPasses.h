// Inside the rasterizer: the passes a draw is compiled into. Each pass runs
// over a chunk of up to kChunk pixels of one span, reading and writing the
// arrays of SpanBuffers; which passes run, and which template variant of
// each, is decided once per draw (samplers: once per primitive), so no pass
// looks at the draw state per pixel.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Cpu/Raster/GpuRasterInternal.h"

namespace Platform::GpuRaster::Internal {

struct alignas(16) SpanBuffers {
    uint32_t diffuse[kChunk], specular[kChunk];
    uint32_t white[kChunk], zero[kChunk], textureFactor[kChunk];
    uint32_t constant[kGpuStageCount][kChunk];
    uint32_t texel[kGpuStageCount][kChunk], secondTexel[kChunk];
    uint32_t argument[kGpuStageCount][6][kChunk];  // modified arguments
    uint32_t stageResult[kGpuStageCount][kChunk];
    uint32_t litColour[kChunk];  // after the specular sum
    uint32_t destination[kChunk], sourceFactor[kChunk], destinationFactor[kChunk], blended[kChunk], merged[kChunk];
    uint32_t mask[kChunk];  // all ones: the pixel is still drawn
    int32_t coordinate[2][kChunk];
    int32_t index[4][kChunk];  // u, second u, v, second v (linear filter)
    int32_t fraction[2][kChunk];
};

// Compare bits of a GpuCompare: which of greater, equal and less pass.
struct CompareBits {
    uint32_t greater, equal, less;  // all ones or zero
};
CompareBits CompareBitsOf(GpuCompare function);

// ---- Colours (GpuRasterPipeline.cpp) -------------------------------------------------------

struct ColourParameters {
    int slot;                    // first of four channel slots (Gouraud)
    const uint32_t* flatColour;  // the primitive's (flat)
    uint32_t* out;
};

// ---- Sampling (GpuRasterSampling.cpp) ------------------------------------------------------

struct SamplerLane;
// Texel indices along one axis from coordinates in 1/256 texel: the texel
// holding each (first), or for the linear filter the two around it with
// the second's weight (fraction).
using AxisFunction = void (*)(const int32_t* coordinate, int size, int32_t* first, int32_t* second,
                              int32_t* fraction, int count);
using FetchFunction = void (*)(const SamplerLane& lane, const SpanBuffers& buffers, uint32_t* out, int count);

// One level of one stage's texture, as sampled for the current primitive.
struct SamplerLane {
    int slotU = 0, slotV = 0;
    const PixelBuffer* level = nullptr;
    GpuTextureAddress addressU = kGpuAddressWrap, addressV = kGpuAddressWrap;
    uint32_t border = 0;
    // Chosen per primitive from the filter.
    AxisFunction alongU = nullptr, alongV = nullptr;
    FetchFunction fetch = nullptr;
};

struct SamplingParameters {
    SamplerLane lanes[2];  // the level, and the second mip level
    bool blendLevels = false;
    uint32_t secondWeight = 0;
    SpanBuffers* buffers = nullptr;
    uint32_t* out = nullptr;
};
void SampleStage(const void* parameters, SpanState& span);
// Points the lane at a level with a filter; false for a format it cannot sample.
bool PrepareLane(SamplerLane& lane, const PixelBuffer& level, bool linear);

// ---- Combiner (GpuRasterCombiner.cpp) --------------------------------------------------------

struct ModifyParameters {
    const uint32_t* in;
    uint32_t* out;
};
// The pass of the complement and alpha-replicate bits; null for none.
PassFunction ModifierPass(uint32_t argument);

struct CombineParameters {
    const uint32_t *first, *second, *alpha;  // alpha: the blend operations' weight
    uint32_t* out;
    uint32_t channels;  // the channel bits of out this pass writes
};
PassFunction OperationPass(GpuTextureOperation operation);

struct SumParameters {
    const uint32_t *colour, *specular;
    uint32_t* out;
};
void AddSpecular(const void* parameters, SpanState& span);

// ---- Tests and output (GpuRasterOutput.cpp) ----------------------------------------------------

struct AlphaTestParameters {
    const uint32_t* colour;
    uint32_t* mask;
    CompareBits compare;
    uint32_t reference;
};
void AlphaTest(const void* parameters, SpanState& span);

struct DepthParameters {
    const PixelBuffer* depth;
    uint32_t* mask;
    CompareBits compare;
    uint32_t maximum;
};
// Tests (and with write, stores) the depth of the walker's slot.
PassFunction DepthPass(GpuFormat format, bool write);

struct TargetParameters {
    const PixelBuffer* target;
    const uint32_t* colour;  // Store: what is written
    uint32_t* destination;   // Read: where the target's pixels go
    const uint32_t* mask;
};
PassFunction ReadPass(GpuFormat format);
PassFunction StorePass(GpuFormat format);

struct BlendParameters {
    const uint32_t *source, *destination;
    uint32_t factor;  // the blend factor colour
    uint32_t* out;
    uint32_t channels;
};
PassFunction BlendFactorPass(GpuBlend factor);

struct BlendOperationParameters {
    const uint32_t *source, *destination, *sourceFactor, *destinationFactor;
    uint32_t* out;
    uint32_t channels;
};
PassFunction BlendOperationPass(GpuBlendOperation operation);

struct WriteMaskParameters {
    const uint32_t *colour, *destination;
    uint32_t* out;
    uint32_t channels;
};
void MergeChannels(const void* parameters, SpanState& span);

// ---- Shared helpers ------------------------------------------------------------------------

// Writes `result` into the channels of out[i] that `channels` selects.
inline void WriteChannels(uint32_t* out, int i, uint32_t result, uint32_t channels) {
    out[i] = (out[i] & ~channels) | (result & channels);
}

// Channel bits of a colour write mask (bit 0 red, 1 green, 2 blue, 3 alpha).
constexpr uint32_t ChannelsOfWriteMask(uint32_t writeMask) {
    return (writeMask & 1 ? 0x00FF0000u : 0) | (writeMask & 2 ? 0x0000FF00u : 0) | (writeMask & 4 ? 0x000000FFu : 0) |
           (writeMask & 8 ? 0xFF000000u : 0);
}

}  // namespace Platform::GpuRaster::Internal
