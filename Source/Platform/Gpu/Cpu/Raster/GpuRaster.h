// The CPU device's rasterizer: pre-transformed points, lines and triangles
// drawn into a render target through the fixed-function pixel pipeline.
//
// Rules: pixel centres lie on integer coordinates; a triangle covers the
// pixels whose centres are inside it, with the top-left rule on its edges,
// vertex positions snapped to 1/256 pixel; colours and texture coordinates
// are interpolated linearly in screen space (rhw is taken as 1); flat
// shading takes each triangle's first vertex's colours (in a fan, the
// vertex after the centre). Texture coordinate u addresses texel
// u * width - 0.5 at its centre (point sampling takes the texel that holds
// u * width; linear filtering weighs the four around it, anisotropic
// filtering as linear). Channels are 8 bits; a product of two channels is
// x * y / 255 rounded to nearest.
//
// The device compiles its states into a DrawSetup once per draw call; the
// rasterizer picks span routines for it once per draw, never per pixel.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Gpu.h"
#include "Platform/Gpu/Core/GpuCoreVertexLayout.h"
#include "Platform/Gpu/Core/GpuPixels.h"

namespace Platform::GpuRaster {

using GpuPixels::PixelBuffer;

// A texture as its sampler sees it: its levels, largest first.
struct TextureView {
    const PixelBuffer* levels = nullptr;
    int levelCount = 0;
};

struct SamplerSetup {
    const TextureView* texture = nullptr;  // null: the stage's texture reads white 0xFFFFFFFF
    GpuTextureFilter magnification = kGpuFilterPoint;
    GpuTextureFilter minification = kGpuFilterPoint;
    GpuTextureFilter mip = kGpuFilterNone;
    GpuTextureAddress addressU = kGpuAddressWrap;
    GpuTextureAddress addressV = kGpuAddressWrap;
    uint32_t borderColour = 0;  // 0xAARRGGBB
};

// One stage of the combiner, as set with SetTextureStageState. Arguments
// are GpuArgument values with their modifier bits.
struct StageSetup {
    GpuTextureOperation colourOperation = kGpuOpDisable;
    uint32_t colourArgument0 = kGpuArgCurrent, colourArgument1 = kGpuArgTexture, colourArgument2 = kGpuArgCurrent;
    GpuTextureOperation alphaOperation = kGpuOpDisable;
    uint32_t alphaArgument0 = kGpuArgCurrent, alphaArgument1 = kGpuArgTexture, alphaArgument2 = kGpuArgCurrent;
    uint32_t resultArgument = kGpuArgCurrent;  // current or temp
    uint32_t texCoordIndex = 0;
    uint32_t constant = 0;
};

struct DrawSetup {
    // Stages run from 0 up to the first whose colour operation is Disable.
    StageSetup stages[kGpuStageCount];
    SamplerSetup samplers[kGpuStageCount];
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

    // The depth buffer is used only with depthTest: depthWrite alone writes nothing.
    bool depthTest = false;
    bool depthWrite = false;
    GpuCompare depthFunction = kGpuCompareLessEqual;
    float depthBias = 0;

    uint32_t colourWriteMask = 0xF;  // bit 0 red, 1 green, 2 blue, 3 alpha

    // Pixels outside this rectangle (right and bottom exclusive) are never
    // touched: the viewport, the scissor rectangle and the target, crossed.
    // The rasterizer also keeps to the target, the depth buffer in use and
    // the first 16384 columns and rows.
    GpuRect clip;
};

using GpuCore::VertexLayout;

// Draws primitiveCount primitives of the vertices into the target (and the
// depth buffer, null for none).
void DrawPrimitives(const DrawSetup& setup, const VertexLayout& layout, GpuPrimitive type,
                    uint32_t primitiveCount, const void* vertices, const PixelBuffer& target,
                    const PixelBuffer* depth);

}  // namespace Platform::GpuRaster
