// The device states as both back ends draw with them: decoded once, when
// they changed, into one record, with the bits that tell a back end which
// of its inputs changed since its last draw.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Core/GpuCoreRules.h"
#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuCore {

// One stage of the combiner, as set with SetTextureStageState. Arguments
// are GpuArgument values with their modifier bits.
struct StageRecord {
    GpuTextureOperation colourOperation = kGpuOpDisable;
    uint32_t colourArgument0 = kGpuArgCurrent, colourArgument1 = kGpuArgTexture, colourArgument2 = kGpuArgCurrent;
    GpuTextureOperation alphaOperation = kGpuOpDisable;
    uint32_t alphaArgument0 = kGpuArgCurrent, alphaArgument1 = kGpuArgTexture, alphaArgument2 = kGpuArgCurrent;
    uint32_t resultArgument = kGpuArgCurrent;  // current or temp
    uint32_t texCoordIndex = 0;                // the vertex's coordinate set, 0 .. kGpuStageCount - 1
    uint32_t constant = 0;

    bool operator==(const StageRecord&) const = default;
};

// How a stage's texture is sampled.
struct SamplerRecord {
    GpuTextureFilter magnification = kGpuFilterPoint;
    GpuTextureFilter minification = kGpuFilterPoint;
    GpuTextureFilter mip = kGpuFilterNone;
    GpuTextureAddress addressU = kGpuAddressWrap;
    GpuTextureAddress addressV = kGpuAddressWrap;
    uint32_t borderColour = 0;  // 0xAARRGGBB

    bool operator==(const SamplerRecord&) const = default;
};

// The render states a draw is shaped by.
struct RenderRecord {
    uint32_t textureFactor = 0xFFFFFFFF;

    GpuShade shade = kGpuShadeGouraud;
    GpuFill fill = kGpuFillSolid;
    GpuCull cull = kGpuCullCounterClockwise;
    bool specularEnable = false;  // adds the specular colour after the stages

    bool alphaTest = false;
    GpuCompare alphaFunction = kGpuCompareAlways;
    uint8_t alphaReference = 0;

    bool blend = false;
    GpuBlend sourceBlend = kGpuBlendOne, destinationBlend = kGpuBlendZero;
    GpuBlendOperation blendOperation = kGpuBlendAdd;
    bool separateAlphaBlend = false;
    GpuBlend sourceBlendAlpha = kGpuBlendOne, destinationBlendAlpha = kGpuBlendZero;
    GpuBlendOperation blendOperationAlpha = kGpuBlendAdd;
    uint32_t blendFactor = 0xFFFFFFFF;

    // Whether a depth test, when there is one, writes the depth it passes.
    bool depthWrite = false;
    GpuCompare depthFunction = kGpuCompareLessEqual;
    float depthBias = 0;

    uint32_t colourWriteMask = 0xF;  // bit 0 red, 1 green, 2 blue, 3 alpha

    bool operator==(const RenderRecord&) const = default;
};

struct StateRecord {
    RenderRecord render;
    // Stages run from 0 up to the first whose colour operation is Disable.
    StageRecord stages[kGpuStageCount];
    SamplerRecord samplers[kGpuStageCount];
};

// What changed since a back end last drew.
enum StateChange : uint32_t {
    kChangedRenderStates = 1u << 0,
    kChangedStageStates = 1u << 1,
    kChangedSamplerStates = 1u << 2,
    kChangedTextures = 1u << 3,
    kChangedTargets = 1u << 4,  // the render target or the depth surface
    kChangedClip = 1u << 5,     // the viewport or the scissor rectangle
    kChangedEverything = (1u << 6) - 1,
};
// The changes the record is translated anew for.
inline constexpr uint32_t kChangesOfRecord = kChangedRenderStates | kChangedStageStates | kChangedSamplerStates;

// Translates the parts of the record that the changes touch.
void TranslateStates(const GpuRules::RenderStates& render, const GpuRules::StageStates& stages,
                     const GpuRules::SamplerStates& samplers, uint32_t changes, StateRecord* record);

}  // namespace Platform::GpuCore
