// A DrawSetup compiled into the passes of its spans, once per draw: the
// colours, the samplers, the combiner's stages with their registers, the
// tests and the output.
#include <algorithm>

#include "Platform/Gpu/Core/GpuPixelCodec.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterPipeline.h"

namespace Platform::GpuRaster::Internal {

namespace Codec = GpuPixels::Codec;

// Every operation except the other select reads both arguments, so an unknown operation counts as
// reading both.
bool UsesFirstArgument(GpuTextureOperation operation) { return operation != kGpuOpSelectArgument2; }
bool UsesSecondArgument(GpuTextureOperation operation) { return operation != kGpuOpSelectArgument1; }

// An alpha operation with no pass becomes select-first of current, so alpha carries over unchanged
// from the stage before. The colour operation is left as given.
StageOperations OperationsOf(const StageSetup& stage) {
    StageOperations operations{stage.colourOperation,
                               stage.alphaOperation,
                               {stage.colourArgument1, stage.colourArgument2},
                               {stage.alphaArgument1, stage.alphaArgument2}};
    if (!OperationPass(operations.alpha)) {
        operations.alpha = kGpuOpSelectArgument1;
        operations.alphaArguments[0] = kGpuArgCurrent;
    }
    return operations;
}

// Counts stages up to the first whose colour operation has no pass. Stages after it are never
// compiled, even when enabled.
int StageCount(const DrawSetup& setup) {
    int count = 0;
    while (count < kGpuStageCount && OperationPass(setup.stages[count].colourOperation)) ++count;
    return count;
}

namespace {

// ---- Colours ------------------------------------------------------------------------------

void FillFlat(const void* parameters, SpanState& span) {
    // flatColour points into the pipeline (flatDiffuse or flatSpecular) and is read when the pass
    // runs. This lets each primitive's flat colour apply without recompiling.
    const auto& p = *static_cast<const ColourParameters*>(parameters);
    std::fill(p.out, p.out + span.count, *p.flatColour);
}

// Four walkers starting at the slot give r, g, b and a. Each Next advances one pixel and its 1/256
// value is rounded. The channels are packed as alpha, red, green, blue from the top byte down.
void WalkGouraud(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const ColourParameters*>(parameters);
    Walker* channel = span.walkers + p.slot;
    for (int i = 0; i < span.count; ++i) {
        const uint32_t r = RoundChannel(channel[0].Next()), g = RoundChannel(channel[1].Next());
        const uint32_t b = RoundChannel(channel[2].Next()), a = RoundChannel(channel[3].Next());
        p.out[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

// The slot's four walkers are made live only under Gouraud shading, since flat filling reads none.
// When Make returns null, no pass is added.
void AddColourPass(Pipeline& pipeline, int slot, const uint32_t* flat, uint32_t* out) {
    auto* p = pipeline.Make<ColourParameters>();
    if (!p) return;
    *p = {slot, flat, out};
    if (pipeline.gouraud) pipeline.MakeLive(slot, 4);
    pipeline.Add(pipeline.gouraud ? WalkGouraud : FillFlat, p);
}

// ---- Stages ---------------------------------------------------------------------------------

bool Reads(const StageOperations& operations, uint32_t selector) {
    // Only the arguments an operation reads count. For example, select 1 with argument 2 set to
    // texture does not count as reading the texture, so no sampling is added for it.
    auto select = [](uint32_t argument) { return argument & kGpuArgSelectMask; };
    return (UsesFirstArgument(operations.colour) && select(operations.colourArguments[0]) == selector) ||
           (UsesSecondArgument(operations.colour) && select(operations.colourArguments[1]) == selector) ||
           (UsesFirstArgument(operations.alpha) && select(operations.alphaArguments[0]) == selector) ||
           (UsesSecondArgument(operations.alpha) && select(operations.alphaArguments[1]) == selector);
}

bool BlendsBy(const StageOperations& operations, GpuTextureOperation operation) {
    return operations.colour == operation || operations.alpha == operation;
}

// Where the combiner's registers stand while stages are added.
struct Registers {
    const uint32_t* current;
    const uint32_t* temp;
};

const uint32_t* Source(Pipeline& pipeline, int stage, uint32_t selector, const Registers& registers) {
    SpanBuffers& b = pipeline.buffers;
    switch (selector) {
    case kGpuArgDiffuse: return b.diffuse;
    // A stage whose texture is not sampled reads white.
    case kGpuArgTexture: return pipeline.stageTextured[stage] ? b.texel[stage] : b.white;
    case kGpuArgTextureFactor: return b.textureFactor;
    case kGpuArgSpecular: return b.specular;
    case kGpuArgTemp: return registers.temp;
    case kGpuArgConstant: return b.constant[stage];
    // Any other selector, current among them, reads the current register.
    default: return registers.current;
    }
}

// The argument's array, through a modifier pass into `scratch` when it has modifier bits.
const uint32_t* Argument(Pipeline& pipeline, int stage, uint32_t argument, const Registers& registers,
                         uint32_t* scratch) {
    // A modifier pass writes into scratch and is added before the operation pass that reads it.
    // When no modifier bit is set, or Make returns null, the source array is used unmodified.
    const uint32_t* source = Source(pipeline, stage, argument & kGpuArgSelectMask, registers);
    const PassFunction modifier = ModifierPass(argument);
    if (!modifier) return source;
    auto* p = pipeline.Make<ModifyParameters>();
    if (!p) return source;
    *p = {source, scratch};
    pipeline.Add(modifier, p);
    return scratch;
}

// The array whose alpha weighs the blending operations; any array for the others.
const uint32_t* BlendWeight(Pipeline& pipeline, int stage, GpuTextureOperation operation,
                            const Registers& registers) {
    switch (operation) {
    case kGpuOpBlendDiffuseAlpha: return Source(pipeline, stage, kGpuArgDiffuse, registers);
    case kGpuOpBlendTextureAlpha: return Source(pipeline, stage, kGpuArgTexture, registers);
    case kGpuOpBlendFactorAlpha: return Source(pipeline, stage, kGpuArgTextureFactor, registers);
    case kGpuOpBlendCurrentAlpha: return Source(pipeline, stage, kGpuArgCurrent, registers);
    // Operations that do not blend ignore the alpha array; white gives them a filled one.
    default: return pipeline.buffers.white;
    }
}

// scratchBase keeps the colour operation's modified arguments (0 and 1) apart from the alpha
// operation's (2 and 3) within the stage's argument arrays. The operation pass is added after any
// modifier passes that Argument adds, so those run first.
void AddOperation(Pipeline& pipeline, int stage, GpuTextureOperation operation, const uint32_t arguments[2],
                  uint32_t channels, const Registers& registers, int scratchBase) {
    auto* p = pipeline.Make<CombineParameters>();
    if (!p) return;
    uint32_t(*scratch)[kChunk] = pipeline.buffers.argument[stage] + scratchBase;
    p->first = UsesFirstArgument(operation) ? Argument(pipeline, stage, arguments[0], registers, scratch[0])
                                    : pipeline.buffers.white;
    p->second = UsesSecondArgument(operation) ? Argument(pipeline, stage, arguments[1], registers, scratch[1])
                                      : pipeline.buffers.white;
    p->alpha = BlendWeight(pipeline, stage, operation, registers);
    p->out = pipeline.buffers.stageResult[stage];
    p->channels = channels;
    pipeline.Add(OperationPass(operation), p);
}

void AddStage(Pipeline& pipeline, int stage, Registers& registers) {
    const StageOperations operations = OperationsOf(pipeline.setup.stages[stage]);
    // When colour and alpha share the same operation and arguments, one pass writes all four
    // channels. Otherwise the colour pass writes 0x00FFFFFF and the alpha pass writes 0xFF000000
    // of the same result array. Both read the registers as the previous stage left them, since the
    // registers change only after both passes are added.
    const bool same = operations.colour == operations.alpha &&
                      operations.colourArguments[0] == operations.alphaArguments[0] &&
                      operations.colourArguments[1] == operations.alphaArguments[1];
    if (same) {
        AddOperation(pipeline, stage, operations.colour, operations.colourArguments, 0xFFFFFFFF, registers, 0);
    } else {
        AddOperation(pipeline, stage, operations.colour, operations.colourArguments, 0x00FFFFFF, registers, 0);
        AddOperation(pipeline, stage, operations.alpha, operations.alphaArguments, 0xFF000000, registers, 2);
    }
    const uint32_t* result = pipeline.buffers.stageResult[stage];
    // A result aimed at temp leaves current as it was, so later stages and the output still read
    // the older current.
    if ((pipeline.setup.stages[stage].resultArgument & kGpuArgSelectMask) == kGpuArgTemp) {
        registers.temp = result;
    } else {
        registers.current = result;
    }
}

// ---- Samplers ---------------------------------------------------------------------------

const TextureView* SampledTexture(const SamplerSetup& sampler) {
    // Returns null for a missing view, a view without levels, or a level-0 format that is
    // unsupported or a depth format. Such a stage is not sampled and its texture argument reads
    // white.
    const TextureView* view = sampler.texture;
    if (!view || !view->levels || view->levelCount <= 0) return nullptr;
    const GpuFormat format = view->levels[0].format;
    const auto info = GpuPixels::DescribeFormat(format);
    return info.supported && !info.depth ? view : nullptr;
}

// Called only after SampledTexture accepted the sampler, so texture is not null. Both lanes are
// filled, but the second mip lane's slots go live only with mip filtering and more than one level.
void AddSampling(Pipeline& pipeline, int stage) {
    const SamplerSetup& sampler = pipeline.setup.samplers[stage];
    auto* p = pipeline.Make<SamplingParameters>();
    if (!p) return;
    p->buffers = &pipeline.buffers;
    p->out = pipeline.buffers.texel[stage];
    for (int lane = 0; lane < 2; ++lane) {
        p->lanes[lane].slotU = TextureSlot(stage, lane);
        p->lanes[lane].slotV = TextureSlot(stage, lane) + 1;
        p->lanes[lane].addressU = sampler.addressU;
        p->lanes[lane].addressV = sampler.addressV;
        p->lanes[lane].border = sampler.borderColour;
    }
    pipeline.MakeLive(TextureSlot(stage, 0), 2);
    if (sampler.mip != kGpuFilterNone && sampler.texture->levelCount > 1) pipeline.MakeLive(TextureSlot(stage, 1), 2);
    pipeline.sampling[stage] = p;
    pipeline.stageTextured[stage] = true;
    pipeline.Add(SampleStage, p);
}

// ---- Tests and output ---------------------------------------------------------------------

const PixelBuffer* UsableDepth(const DrawSetup& setup, const PixelBuffer* depth) {
    // Returns null when the test is disabled, the buffer or its pixels are missing, or DepthPass
    // has no pass for the format. Null turns the depth test off and keeps the depth buffer out of
    // the clip.
    if (!setup.depthTest || !depth || !depth->pixels || !DepthPass(depth->format, false)) return nullptr;
    return depth;
}

// The alpha test is added before the depth pass, and both work on buffers.mask. The depth pass
// also takes the format's maximum from Codec::DepthMax.
void AddTests(Pipeline& pipeline, const uint32_t* colour) {
    const DrawSetup& setup = pipeline.setup;
    if (setup.alphaTest) {
        auto* p = pipeline.Make<AlphaTestParameters>();
        if (p) *p = {colour, pipeline.buffers.mask, CompareBitsOf(setup.alphaFunction), setup.alphaReference};
        pipeline.Add(AlphaTest, p);
    }
    if (pipeline.depth) {
        auto* p = pipeline.Make<DepthParameters>();
        if (p) {
            *p = {pipeline.depth, pipeline.buffers.mask, CompareBitsOf(setup.depthFunction),
                  Codec::DepthMax(pipeline.depth->format)};
        }
        pipeline.MakeLive(kSlotDepth, 1);
        pipeline.Add(DepthPass(pipeline.depth->format, setup.depthWrite), p);
    }
}

struct BlendSides {
    GpuBlend source, destination;
};
// The two "both" source modes set both sides and override the destination given. For example,
// both-source-alpha gives source alpha and inverse source alpha.
BlendSides Resolve(GpuBlend source, GpuBlend destination) {
    if (source == kGpuBlendBothSourceAlpha) return {kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha};
    if (source == kGpuBlendBothInverseSourceAlpha) return {kGpuBlendInverseSourceAlpha, kGpuBlendSourceAlpha};
    return {source, destination};
}

// Two factor passes fill sourceFactor and destinationFactor, then the operation pass combines them
// into blended under the channel mask. When any Make returns null, nothing is added for these
// channels.
void AddBlendChannels(Pipeline& pipeline, const uint32_t* colour, BlendSides sides, GpuBlendOperation operation,
                      uint32_t channels) {
    SpanBuffers& b = pipeline.buffers;
    auto* sourceFactor = pipeline.Make<BlendParameters>();
    auto* destinationFactor = pipeline.Make<BlendParameters>();
    auto* blend = pipeline.Make<BlendOperationParameters>();
    if (!sourceFactor || !destinationFactor || !blend) return;
    *sourceFactor = {colour, b.destination, pipeline.setup.blendFactor, b.sourceFactor, channels};
    *destinationFactor = {colour, b.destination, pipeline.setup.blendFactor, b.destinationFactor, channels};
    *blend = {colour, b.destination, b.sourceFactor, b.destinationFactor, b.blended, channels};
    pipeline.Add(BlendFactorPass(sides.source), sourceFactor);
    pipeline.Add(BlendFactorPass(sides.destination), destinationFactor);
    pipeline.Add(BlendOperationPass(operation), blend);
}

// One and zero with add or subtract leave the source colour unchanged (s * 1 ± d * 0). Any other
// operation still blends.
bool IsReplace(BlendSides sides, GpuBlendOperation operation) {
    return sides.source == kGpuBlendOne && sides.destination == kGpuBlendZero &&
           (operation == kGpuBlendAdd || operation == kGpuBlendSubtract);
}

// A zero write mask adds no passes at all. Blending is dropped when both the colour and alpha
// sides only replace. The target is read when blending or when the mask is partial. For example,
// writing only red, green and blue gives channels 0x00FFFFFF: the destination is read, merged so
// its alpha is kept, then stored.
void AddOutput(Pipeline& pipeline, const uint32_t* colour) {
    const DrawSetup& setup = pipeline.setup;
    SpanBuffers& b = pipeline.buffers;
    const uint32_t channels = ChannelsOfWriteMask(setup.colourWriteMask);
    if (channels == 0) return;
    const BlendSides sides = Resolve(setup.sourceBlend, setup.destinationBlend);
    const BlendSides alphaSides =
        setup.separateAlphaBlend ? Resolve(setup.sourceBlendAlpha, setup.destinationBlendAlpha) : sides;
    const GpuBlendOperation alphaOperation = setup.separateAlphaBlend ? setup.blendOperationAlpha : setup.blendOperation;
    const bool blending =
        setup.blend && !(IsReplace(sides, setup.blendOperation) && IsReplace(alphaSides, alphaOperation));
    const bool readsTarget = blending || channels != 0xFFFFFFFF;
    auto* target = pipeline.Make<TargetParameters>();
    if (!target) return;
    *target = {&pipeline.target, colour, b.destination, b.mask};
    if (readsTarget) pipeline.Add(ReadPass(pipeline.target.format), target);
    if (blending) {
        if (setup.separateAlphaBlend) {
            AddBlendChannels(pipeline, colour, sides, setup.blendOperation, 0x00FFFFFF);
            AddBlendChannels(pipeline, colour, alphaSides, alphaOperation, 0xFF000000);
        } else {
            AddBlendChannels(pipeline, colour, sides, setup.blendOperation, 0xFFFFFFFF);
        }
        colour = b.blended;
    }
    if (channels != 0xFFFFFFFF) {
        auto* merge = pipeline.Make<WriteMaskParameters>();
        if (merge) *merge = {colour, b.destination, b.merged, channels};
        pipeline.Add(MergeChannels, merge);
        colour = b.merged;
    }
    auto* store = pipeline.Make<TargetParameters>();
    if (!store) return;
    *store = {&pipeline.target, colour, b.destination, b.mask};
    pipeline.Add(StorePass(pipeline.target.format), store);
}

// The clip never starts below 0. It ends at the smallest of the setup's clip, the target, half the
// guard square (16384) and, when usable, the depth buffer. For example, a clip right of 100000 on
// a 640-wide target gives 640.
GpuRect CrossedClip(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth) {
    // Beyond the guard square the edge arithmetic is not exact.
    const int limit = int(kGuardPixels) / 2;
    GpuRect clip{std::max({setup.clip.left, 0}), std::max({setup.clip.top, 0}),
                 std::min({setup.clip.right, target.width, limit}), std::min({setup.clip.bottom, target.height, limit})};
    if (depth) {
        clip.right = std::min(clip.right, depth->width);
        clip.bottom = std::min(clip.bottom, depth->height);
    }
    return clip;
}

// Passes are added in the order they run per span: colours, samplers, stages, specular sum, tests,
// then output. The white, texture factor and constant arrays are filled here once, before any pass
// runs.
void CompilePasses(Pipeline& pipeline) {
    const DrawSetup& setup = pipeline.setup;
    SpanBuffers& b = pipeline.buffers;
    std::fill(std::begin(b.white), std::end(b.white), 0xFFFFFFFFu);
    std::fill(std::begin(b.textureFactor), std::end(b.textureFactor), setup.textureFactor);
    const int stages = StageCount(setup);
    for (int stage = 0; stage < stages; ++stage) {
        std::fill(std::begin(b.constant[stage]), std::end(b.constant[stage]), setup.stages[stage].constant);
    }

    pipeline.gouraud = setup.shade != kGpuShadeFlat;
    pipeline.specularUsed = setup.specularEnable;
    // Current holds the diffuse colour until a stage writes it.
    bool currentIsDiffuse = true;
    // Diffuse is computed when a stage reads it or blends by its alpha. It is also computed when a
    // stage reads current while no earlier stage has written current, since writing temp keeps
    // current as diffuse.
    for (int stage = 0; stage < stages; ++stage) {
        const StageOperations operations = OperationsOf(setup.stages[stage]);
        const bool readsCurrent = Reads(operations, kGpuArgCurrent) || BlendsBy(operations, kGpuOpBlendCurrentAlpha);
        pipeline.diffuseUsed = pipeline.diffuseUsed || Reads(operations, kGpuArgDiffuse) ||
                               BlendsBy(operations, kGpuOpBlendDiffuseAlpha) || (currentIsDiffuse && readsCurrent);
        pipeline.specularUsed = pipeline.specularUsed || Reads(operations, kGpuArgSpecular);
        if ((setup.stages[stage].resultArgument & kGpuArgSelectMask) != kGpuArgTemp) currentIsDiffuse = false;
    }
    // With no stages, or only stages writing temp, current is still diffuse and the output reads
    // it. For example, a draw with its first colour operation disabled shows the diffuse colour.
    pipeline.diffuseUsed = pipeline.diffuseUsed || currentIsDiffuse;
    if (pipeline.diffuseUsed) AddColourPass(pipeline, kSlotDiffuse, &pipeline.flatDiffuse, b.diffuse);
    // Specular is computed when it is enabled for the sum or when any stage reads it.
    if (pipeline.specularUsed) AddColourPass(pipeline, kSlotSpecular, &pipeline.flatSpecular, b.specular);

    for (int stage = 0; stage < stages; ++stage) {
        const StageOperations operations = OperationsOf(setup.stages[stage]);
        // A stage is sampled only when it reads its texture or blends by texture alpha, and the
        // texture can be sampled.
        if ((Reads(operations, kGpuArgTexture) || BlendsBy(operations, kGpuOpBlendTextureAlpha)) &&
            SampledTexture(setup.samplers[stage])) {
            AddSampling(pipeline, stage);
        }
    }
    // Current starts as diffuse and temp as the zero array.
    Registers registers{b.diffuse, b.zero};
    for (int stage = 0; stage < stages; ++stage) AddStage(pipeline, stage, registers);
    const uint32_t* colour = registers.current;
    // Specular is added to the final current, not to temp.
    if (setup.specularEnable) {
        auto* p = pipeline.Make<SumParameters>();
        if (p) *p = {colour, b.specular, b.litColour};
        pipeline.Add(AddSpecular, p);
        colour = b.litColour;
    }
    AddTests(pipeline, colour);
    AddOutput(pipeline, colour);
}

}  // namespace

// The depth buffer is settled first, because the clip is crossed with it only when it is usable.
// The passes come last.
void CompilePipeline(Pipeline& pipeline, const PixelBuffer* depth) {
    pipeline.depth = UsableDepth(pipeline.setup, depth);
    pipeline.clip = CrossedClip(pipeline.setup, pipeline.target, pipeline.depth);
    CompilePasses(pipeline);
}

}  // namespace Platform::GpuRaster::Internal
