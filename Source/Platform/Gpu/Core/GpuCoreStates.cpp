/*
 * Turns the raw state arrays into the typed records that both back ends draw with, decoding only
 * the groups whose change bits are set. Each Of helper reads its array by the state enum's index,
 * then casts, clamps or masks each value into its record field. TranslateStates picks which
 * helpers run. Groups whose bits are clear keep their earlier contents in the record.
 */
#include "Platform/Gpu/Core/GpuCoreStates.h"

#include <algorithm>
#include <cstring>

namespace Platform::GpuCore {
namespace {

RenderRecord RenderRecordOf(const GpuRules::RenderStates& states) {
    auto state = [&states](GpuRenderState which) { return states[size_t(which)]; };
    RenderRecord record;
    record.textureFactor = state(GpuRenderState::TextureFactor);
    record.shade = GpuShade(state(GpuRenderState::ShadeMode));
    record.fill = GpuFill(state(GpuRenderState::FillMode));
    record.cull = GpuCull(state(GpuRenderState::CullMode));
    record.specularEnable = state(GpuRenderState::SpecularEnable) != 0;
    record.alphaTest = state(GpuRenderState::AlphaTestEnable) != 0;
    record.alphaFunction = GpuCompare(state(GpuRenderState::AlphaFunction));
    // An alpha reference above 255 clamps to 255, so 300 is stored as 255.
    record.alphaReference = uint8_t(std::min<uint32_t>(state(GpuRenderState::AlphaReference), 255));
    record.blend = state(GpuRenderState::AlphaBlendEnable) != 0;
    record.sourceBlend = GpuBlend(state(GpuRenderState::SourceBlend));
    record.destinationBlend = GpuBlend(state(GpuRenderState::DestinationBlend));
    record.blendOperation = GpuBlendOperation(state(GpuRenderState::BlendOperation));
    record.separateAlphaBlend = state(GpuRenderState::SeparateAlphaBlendEnable) != 0;
    record.sourceBlendAlpha = GpuBlend(state(GpuRenderState::SourceBlendAlpha));
    record.destinationBlendAlpha = GpuBlend(state(GpuRenderState::DestinationBlendAlpha));
    record.blendOperationAlpha = GpuBlendOperation(state(GpuRenderState::BlendOperationAlpha));
    record.blendFactor = state(GpuRenderState::BlendFactor);
    record.depthWrite = state(GpuRenderState::ZWriteEnable) != 0;
    record.depthFunction = GpuCompare(state(GpuRenderState::ZFunction));
    // The bias is a float stored in the state's bits.
    const uint32_t bias = state(GpuRenderState::DepthBias);
    // The state's bits are copied unchanged into the float, not converted as an integer, so the
    // float 0.5 set by the caller comes back as 0.5.
    std::memcpy(&record.depthBias, &bias, sizeof bias);
    // Only the four channel bits survive, so 0x1F becomes 0xF.
    record.colourWriteMask = state(GpuRenderState::ColourWriteEnable) & 0xF;
    return record;
}

StageRecord StageRecordOf(const uint32_t* states) {
    auto state = [states](GpuStageState which) { return states[size_t(which)]; };
    StageRecord record;
    record.colourOperation = GpuTextureOperation(state(GpuStageState::ColourOperation));
    record.colourArgument0 = state(GpuStageState::ColourArgument0);
    record.colourArgument1 = state(GpuStageState::ColourArgument1);
    record.colourArgument2 = state(GpuStageState::ColourArgument2);
    record.alphaOperation = GpuTextureOperation(state(GpuStageState::AlphaOperation));
    record.alphaArgument0 = state(GpuStageState::AlphaArgument0);
    record.alphaArgument1 = state(GpuStageState::AlphaArgument1);
    record.alphaArgument2 = state(GpuStageState::AlphaArgument2);
    record.resultArgument = state(GpuStageState::ResultArgument);
    // The high half of the index holds generation flags no device here offers.
    record.texCoordIndex = (state(GpuStageState::TexCoordIndex) & 0xFFFF) % kGpuStageCount;
    record.constant = state(GpuStageState::Constant);
    return record;
}

// Only two addressing axes are read. AddressW and MaxAnisotropy, which SetDefaultStates also sets,
// are not carried into the record.
SamplerRecord SamplerRecordOf(const uint32_t* states) {
    auto state = [states](GpuSamplerState which) { return states[size_t(which)]; };
    SamplerRecord record;
    record.magnification = GpuTextureFilter(state(GpuSamplerState::MagnificationFilter));
    record.minification = GpuTextureFilter(state(GpuSamplerState::MinificationFilter));
    record.mip = GpuTextureFilter(state(GpuSamplerState::MipFilter));
    record.addressU = GpuTextureAddress(state(GpuSamplerState::AddressU));
    record.addressV = GpuTextureAddress(state(GpuSamplerState::AddressV));
    record.borderColour = state(GpuSamplerState::BorderColour);
    return record;
}

}  // namespace

// Only the three record bits matter here. A changes value of kChangedTextures alone leaves the
// record untouched, and kChangedEverything rebuilds all of it.
void TranslateStates(const GpuRules::RenderStates& render, const GpuRules::StageStates& stages,
                     const GpuRules::SamplerStates& samplers, uint32_t changes, StateRecord* record) {
    if (changes & kChangedRenderStates) record->render = RenderRecordOf(render);
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        // Stage and sampler records are rebuilt per stage only when their own bit is set. The loop
        // runs over kGpuStageCount entries for both.
        if (changes & kChangedStageStates) record->stages[stage] = StageRecordOf(stages[stage]);
        if (changes & kChangedSamplerStates) record->samplers[stage] = SamplerRecordOf(samplers[stage]);
    }
}

}  // namespace Platform::GpuCore
