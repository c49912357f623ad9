// A DrawSetup compiled into the passes of its spans, once per draw, and
// the per-primitive part: planes, flat colours, sampler levels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "GpuPixelCodec.h"
#include "GpuRasterPasses.h"

namespace Platform::GpuRaster::Internal {

namespace Codec = GpuPixels::Codec;

// ---- Exact interpolation ---------------------------------------------------------------

int128 FloorDiv128(int128 numerator, int64_t denominator) {
    // A double quotient is off by at most one while it stays below 2^50;
    // the exact remainder corrects it, saving a slow 128-bit division.
    const double estimate = std::floor(double(numerator) / double(denominator));
    // The correction loops keep the remainder in [0, denominator), which needs a positive
    // denominator; MakePlane and Walker::Start pass plane.d, which MakePlane makes positive. For
    // example, -7 / 2 gives an estimate of floor(-3.5) = -4 and a remainder of -7 + 8 = 1, so
    // neither loop runs.
    if (std::abs(estimate) < 0x1p50) {
        auto quotient = int128(estimate);
        int128 remainder = numerator - quotient * denominator;
        for (; remainder < 0; remainder += denominator) --quotient;
        for (; remainder >= denominator; remainder -= denominator) ++quotient;
        return quotient;
    }
    // Outside that range the exact division truncates toward zero, so a negative remainder means
    // the quotient is one too high. For example, -7 / 2 gives -3 with remainder -1, which becomes
    // -4.
    const int128 quotient = numerator / denominator;
    return quotient - (numerator % denominator < 0 ? 1 : 0);
}

namespace {

// ClampToStep saturates 128-bit quotients to this bound before they are narrowed to int64_t.
constexpr int64_t kStepLimit = int64_t(1) << 62;

// It saturates rather than truncates: 2^70 becomes 2^62, not its low 64 bits.
int64_t ClampToStep(int128 value) {
    return int64_t(std::clamp<int128>(value, -kStepLimit, kStepLimit));
}

}  // namespace

// Builds the exact rational plane through three vertices, so the value at pixel (px, py) is (a*px
// + b*py + c) / d. x and y are in sub-pixel units, and a and b are scaled by kSubPixel so that
// walkers step by whole pixels. area is the signed cross product from BeginTriangle and must be
// nonzero.
Plane MakePlane(const int64_t x[3], const int64_t y[3], int64_t area, const int64_t value[3]) {
    // value * area = V0 * area + ax * (X - X0) + ay * (Y - Y0), X = 256 px.
    const int128 dv1 = value[1] - value[0], dv2 = value[2] - value[0];
    // ax and ay are the gradient numerators, so dV/dX = ax / area and dV/dY = ay / area. For
    // example, vertices (0,0), (4,0), (0,4) with values 0, 8, 0 give dv1 = 8, dv2 = 0, ax = 32, ay
    // = 0 and area = 16, so dV/dX = 2.
    const int128 ax = dv1 * (y[2] - y[0]) - dv2 * (y[1] - y[0]);
    const int128 ay = dv2 * (x[1] - x[0]) - dv1 * (x[2] - x[0]);
    Plane plane;
    // Multiplying every term by the sign of the area makes d positive for either winding, which
    // FloorDiv128's correction loops need.
    const int sign = area < 0 ? -1 : 1;
    plane.a = sign * ax * kSubPixel;
    plane.b = sign * ay * kSubPixel;
    // c makes the plane pass through vertex 0: at (x[0], y[0]) the numerator is value[0] * area,
    // and dividing by area gives value[0].
    plane.c = sign * (int128(value[0]) * area - ax * x[0] - ay * y[0]);
    plane.d = sign * area;
    // The per-pixel step splits into a floored whole part and a remainder in [0, d), so a walker
    // can advance without dividing. For example, a = 7 and d = 2 give stepValue 3 and
    // stepRemainder 1.
    const int128 step = FloorDiv128(plane.a, plane.d);
    plane.stepValue = ClampToStep(step);
    // Taken from the unclamped quotient, the remainder lies in [0, d), and d comes from an int64_t
    // area, so the narrowing keeps it exact.
    plane.stepRemainder = int64_t(plane.a - step * plane.d);
    return plane;
}

// Positions a walker at the span's first pixel: value is the floored plane value there and
// remainder the exact leftover numerator, ready for per-pixel steps.
void Walker::Start(const Plane& plane, int px, int py) {
    const int128 numerator = plane.a * px + plane.b * py + plane.c;
    const int128 quotient = FloorDiv128(numerator, plane.d);
    // Only the value saturates; the remainder below uses the unclamped quotient, so it stays in
    // [0, d).
    value = ClampToStep(quotient);
    remainder = int64_t(numerator - quotient * plane.d);
    stepValue = plane.stepValue;
    stepRemainder = plane.stepRemainder;
    d = plane.d;
}

// ---- The pipeline ----------------------------------------------------------------------

class Pipeline {
public:
    // The pipeline keeps references, so the setup and target must outlive it; target parameter
    // blocks also store the target's address.
    const DrawSetup& setup;
    const PixelBuffer& target;
    const PixelBuffer* depth = nullptr;  // null: no depth test
    // The drawable rectangle from CrossedClip, handed out through PipelineClip.
    GpuRect clip;

    // Chunk-sized arrays that passes read and write. Parameter blocks hold pointers into them and
    // into the arena, so the object must stay at its address once compiled.
    SpanBuffers buffers{};
    SpanState span;

    // Passes run in this order for every chunk; Add drops any pass beyond 96.
    Pass passes[96];
    int passCount = 0;
    // live marks slots whose walkers ShadeSpan starts from planes. liveSlots lists each marked
    // slot once, in the order it was first marked, and liveCount is its length.
    bool live[kSlotCount] = {};
    int liveSlots[kSlotCount] = {};
    int liveCount = 0;

    // Per primitive.
    bool planar = false;  // walkers start from planes (triangles) or hold values (points, lines)
    // BeginTriangle rebuilds these, for live slots only, for each triangle.
    Plane planes[kSlotCount];
    // FillFlat passes read these through pointers, so new per-primitive colours need no recompile.
    uint32_t flatDiffuse = 0xFFFFFFFF, flatSpecular = 0;
    bool gouraud = false, diffuseUsed = false, specularUsed = false;
    // Non-null only for stages that got a sampling pass; each primitive re-prepares their lanes
    // through these.
    SamplingParameters* sampling[kGpuStageCount] = {};
    bool stageTextured[kGpuStageCount] = {};  // its texture view is sampled (else white)

    Pipeline(const DrawSetup& drawSetup, const PixelBuffer& drawTarget) : setup(drawSetup), target(drawTarget) {}

    // Bump allocator over the fixed arena: blocks are placed in order, never freed one by one and
    // never destroyed, hence the trivially-destructible requirement. It returns null once the
    // arena is full.
    template <typename Parameters>
    Parameters* Make() {
        static_assert(std::is_trivially_destructible_v<Parameters>);
        // Rounds the used size up to the alignment; for example, 13 bytes used with alignment 8
        // gives start = (13 + 7) / 8 * 8 = 16.
        const size_t start = (arenaUsed + alignof(Parameters) - 1) / alignof(Parameters) * alignof(Parameters);
        if (start + sizeof(Parameters) > sizeof arena) return nullptr;
        arenaUsed = start + sizeof(Parameters);
        return new (arena + start) Parameters{};
    }
    // A null run or parameters pointer drops the pass, so callers can hand a failed Make straight
    // in; a pass beyond the 96 entries is dropped as well.
    void Add(PassFunction run, const void* parameters) {
        if (run && parameters && passCount < int(std::size(passes))) passes[passCount++] = {run, parameters};
    }
    // The live check keeps a slot listed once even when several passes mark it.
    void MakeLive(int slot, int count) {
        for (int i = slot; i < slot + count; ++i) {
            if (!live[i]) liveSlots[liveCount++] = i;
            live[i] = true;
        }
    }

private:
    alignas(16) unsigned char arena[16384];
    size_t arenaUsed = 0;
};

// Every operation except select-argument-2 reads argument 1, and every operation except
// select-argument-1 reads argument 2.
bool UsesFirstArgument(GpuTextureOperation operation) { return operation != kGpuOpSelectArgument2; }
bool UsesSecondArgument(GpuTextureOperation operation) { return operation != kGpuOpSelectArgument1; }

// If the alpha operation has no pass, alpha falls back to selecting Current, which carries the
// previous alpha through the stage.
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

// Stages form a prefix: counting stops at the first colour operation with no pass, so later stages
// are ignored even if they are set.
int StageCount(const DrawSetup& setup) {
    int count = 0;
    while (count < kGpuStageCount && OperationPass(setup.stages[count].colourOperation)) ++count;
    return count;
}

namespace {

// ---- Colours ------------------------------------------------------------------------------

void FillFlat(const void* parameters, SpanState& span) {
    // The colour is read through its pointer on every run, so it follows the flat colour of the
    // current primitive.
    const auto& p = *static_cast<const ColourParameters*>(parameters);
    std::fill(p.out, p.out + span.count, *p.flatColour);
}

// Steps the four consecutive walkers from p.slot as red, green, blue and alpha, and packs them
// into words of the form a<<24 | r<<16 | g<<8 | b.
void WalkGouraud(const void* parameters, SpanState& span) {
    const auto& p = *static_cast<const ColourParameters*>(parameters);
    Walker* channel = span.walkers + p.slot;
    for (int i = 0; i < span.count; ++i) {
        const uint32_t r = RoundChannel(channel[0].Next()), g = RoundChannel(channel[1].Next());
        const uint32_t b = RoundChannel(channel[2].Next()), a = RoundChannel(channel[3].Next());
        p.out[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

// Flat or Gouraud shading is chosen once per compile. Only Gouraud marks the four channel slots
// live, so only then do triangles build planes for them.
void AddColourPass(Pipeline& pipeline, int slot, const uint32_t* flat, uint32_t* out) {
    auto* p = pipeline.Make<ColourParameters>();
    if (!p) return;
    *p = {slot, flat, out};
    if (pipeline.gouraud) pipeline.MakeLive(slot, 4);
    pipeline.Add(pipeline.gouraud ? WalkGouraud : FillFlat, p);
}

// ---- Stages ---------------------------------------------------------------------------------

bool Reads(const StageOperations& operations, uint32_t selector) {
    // Only the select bits are compared, so modifier bits on an argument do not hide which
    // register it reads.
    auto select = [](uint32_t argument) { return argument & kGpuArgSelectMask; };
    // Arguments an operation ignores are skipped, so a selector left in an unused argument does
    // not count as a read.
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
    // The array Current reads: diffuse at first, then the result of the last stage that wrote
    // Current.
    const uint32_t* current;
    // Starts as the zero array and follows the results of stages that write Temp.
    const uint32_t* temp;
};

// Maps a selector to the array that holds it for this chunk. A texture on a stage without a
// sampling pass reads white, and any selector not listed, Current included, reads the current
// register.
const uint32_t* Source(Pipeline& pipeline, int stage, uint32_t selector, const Registers& registers) {
    SpanBuffers& b = pipeline.buffers;
    switch (selector) {
    case kGpuArgDiffuse: return b.diffuse;
    case kGpuArgTexture: return pipeline.stageTextured[stage] ? b.texel[stage] : b.white;
    case kGpuArgTextureFactor: return b.textureFactor;
    case kGpuArgSpecular: return b.specular;
    case kGpuArgTemp: return registers.temp;
    case kGpuArgConstant: return b.constant[stage];
    default: return registers.current;
    }
}

// The argument's array, through a modifier pass into `scratch` when it has modifier bits.
const uint32_t* Argument(Pipeline& pipeline, int stage, uint32_t argument, const Registers& registers,
                         uint32_t* scratch) {
    const uint32_t* source = Source(pipeline, stage, argument & kGpuArgSelectMask, registers);
    const PassFunction modifier = ModifierPass(argument);
    // With no modifier the source array is read in place, with no copy.
    if (!modifier) return source;
    auto* p = pipeline.Make<ModifyParameters>();
    if (!p) return source;
    *p = {source, scratch};
    pipeline.Add(modifier, p);
    // scratch is filled only when the modifier pass runs, and that pass was added just now, so it
    // runs before the combine pass that reads it.
    return scratch;
}

// The array whose alpha weighs the blending operations; any array for the others.
const uint32_t* BlendWeight(Pipeline& pipeline, int stage, GpuTextureOperation operation,
                            const Registers& registers) {
    // Current alpha is taken from the registers as they stand before this stage updates them.
    switch (operation) {
    case kGpuOpBlendDiffuseAlpha: return Source(pipeline, stage, kGpuArgDiffuse, registers);
    case kGpuOpBlendTextureAlpha: return Source(pipeline, stage, kGpuArgTexture, registers);
    case kGpuOpBlendFactorAlpha: return Source(pipeline, stage, kGpuArgTextureFactor, registers);
    case kGpuOpBlendCurrentAlpha: return Source(pipeline, stage, kGpuArgCurrent, registers);
    default: return pipeline.buffers.white;
    }
}

// Adds one combine pass. channels is the mask given to the pass: all bits when colour and alpha
// share the operation, otherwise 0x00FFFFFF for colour and 0xFF000000 for alpha. scratchBase puts
// the colour half's modified arguments in buffers 0 and 1 and the alpha half's in 2 and 3, so
// neither half overwrites the other's.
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
    // Any modifier passes were added inside Argument above, so they precede this combine pass.
    pipeline.Add(OperationPass(operation), p);
}

// When colour and alpha share the operation and both arguments, one pass writes the whole stage
// result; otherwise the colour and alpha passes each write their own channels of the same
// stageResult.
void AddStage(Pipeline& pipeline, int stage, Registers& registers) {
    const StageOperations operations = OperationsOf(pipeline.setup.stages[stage]);
    const bool same = operations.colour == operations.alpha &&
                      operations.colourArguments[0] == operations.alphaArguments[0] &&
                      operations.colourArguments[1] == operations.alphaArguments[1];
    if (same) {
        AddOperation(pipeline, stage, operations.colour, operations.colourArguments, 0xFFFFFFFF, registers, 0);
    } else {
        AddOperation(pipeline, stage, operations.colour, operations.colourArguments, 0x00FFFFFF, registers, 0);
        AddOperation(pipeline, stage, operations.alpha, operations.alphaArguments, 0xFF000000, registers, 2);
    }
    // Each stage has its own result buffer, so an earlier result stays readable through Temp after
    // later stages write Current.
    const uint32_t* result = pipeline.buffers.stageResult[stage];
    // A result argument of Temp sends the stage into Temp; any other selector writes Current.
    if ((pipeline.setup.stages[stage].resultArgument & kGpuArgSelectMask) == kGpuArgTemp) {
        registers.temp = result;
    } else {
        registers.current = result;
    }
}

// ---- Samplers ---------------------------------------------------------------------------

const TextureView* SampledTexture(const SamplerSetup& sampler) {
    // Null when there is no texture, no levels, or a level-0 format that is unsupported or a depth
    // format; Source then reads white for that stage.
    const TextureView* view = sampler.texture;
    if (!view || !view->levels || view->levelCount <= 0) return nullptr;
    const GpuFormat format = view->levels[0].format;
    const auto info = GpuPixels::DescribeFormat(format);
    return info.supported && !info.depth ? view : nullptr;
}

// Each stage has two lanes, one per mip level blended, and each lane walks a U slot and the V slot
// after it. This runs only after SampledTexture has accepted the sampler, so texture is non-null.
// Lane 1's slots become live only when mip filtering is on and there is more than one level.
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
    // Keeping the parameters lets each primitive set the lanes' levels and coordinates without
    // recompiling.
    pipeline.sampling[stage] = p;
    pipeline.stageTextured[stage] = true;
    pipeline.Add(SampleStage, p);
}

// ---- Tests and output ---------------------------------------------------------------------

const PixelBuffer* UsableDepth(const DrawSetup& setup, const PixelBuffer* depth) {
    // Depth testing is dropped, not the draw, when it is off, has no buffer or pixels, or has a
    // format with no depth pass.
    if (!setup.depthTest || !depth || !depth->pixels || !DepthPass(depth->format, false)) return nullptr;
    return depth;
}

// The tests write into buffers.mask, which ShadeSpan resets for each chunk. They are added before
// the output passes, which receive the same mask.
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
        // Depth is walked even under flat shading, so triangles build a plane for it.
        pipeline.MakeLive(kSlotDepth, 1);
        // The depth pass variant depends on the buffer format and on whether depth is written.
        pipeline.Add(DepthPass(pipeline.depth->format, setup.depthWrite), p);
    }
}

struct BlendSides {
    GpuBlend source, destination;
};
// The both-alpha factors set both sides and override destination: BothSourceAlpha gives
// (SourceAlpha, InverseSourceAlpha), and BothInverseSourceAlpha gives the reverse.
BlendSides Resolve(GpuBlend source, GpuBlend destination) {
    if (source == kGpuBlendBothSourceAlpha) return {kGpuBlendSourceAlpha, kGpuBlendInverseSourceAlpha};
    if (source == kGpuBlendBothInverseSourceAlpha) return {kGpuBlendInverseSourceAlpha, kGpuBlendSourceAlpha};
    return {source, destination};
}

// Adds three passes per channel group: one fills the source-factor array, one fills the
// destination-factor array, and one combines colour and destination with them into blended. All
// three blocks are allocated before any pass is added, so a full arena drops the whole group
// rather than part of it.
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

// One times the source plus or minus zero times the destination is the source itself, under Add or
// Subtract, so no read is needed.
bool IsReplace(BlendSides sides, GpuBlendOperation operation) {
    return sides.source == kGpuBlendOne && sides.destination == kGpuBlendZero &&
           (operation == kGpuBlendAdd || operation == kGpuBlendSubtract);
}

// The passes run in this order: read the destination, blend, merge masked channels, store. Each
// step reads the array the previous step wrote.
void AddOutput(Pipeline& pipeline, const uint32_t* colour) {
    const DrawSetup& setup = pipeline.setup;
    SpanBuffers& b = pipeline.buffers;
    const uint32_t channels = ChannelsOfWriteMask(setup.colourWriteMask);
    // A write mask with no channels adds no output passes at all.
    if (channels == 0) return;
    const BlendSides sides = Resolve(setup.sourceBlend, setup.destinationBlend);
    const BlendSides alphaSides =
        setup.separateAlphaBlend ? Resolve(setup.sourceBlendAlpha, setup.destinationBlendAlpha) : sides;
    const GpuBlendOperation alphaOperation = setup.separateAlphaBlend ? setup.blendOperationAlpha : setup.blendOperation;
    // Blending counts only if the colour or the alpha half does more than replace. For example,
    // One/Zero with Add on both halves skips blending and the read.
    const bool blending =
        setup.blend && !(IsReplace(sides, setup.blendOperation) && IsReplace(alphaSides, alphaOperation));
    // Masked-out channels come from the destination, so partial masks need the read even without
    // blending.
    const bool readsTarget = blending || channels != 0xFFFFFFFF;
    auto* target = pipeline.Make<TargetParameters>();
    if (!target) return;
    *target = {&pipeline.target, colour, b.destination, b.mask};
    // The read fills buffers.destination, which the blend and merge passes below use.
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
    // The merge takes masked channels from the destination and the rest from the blended or plain
    // colour, so it follows blending.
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

// Intersects the setup clip with the target, half the guard square and the depth buffer, with left
// and top raised to 0. The result can be empty, with right <= left, and is returned as it is.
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

// Builds the pass list once per draw: constant arrays, colour passes, sampling, stages, the
// specular sum, tests and output, in the order they then run for each chunk.
void Compile(Pipeline& pipeline) {
    const DrawSetup& setup = pipeline.setup;
    SpanBuffers& b = pipeline.buffers;
    // Constant inputs are filled once per compile, not once per chunk.
    std::fill(std::begin(b.white), std::end(b.white), 0xFFFFFFFFu);
    std::fill(std::begin(b.textureFactor), std::end(b.textureFactor), setup.textureFactor);
    const int stages = StageCount(setup);
    for (int stage = 0; stage < stages; ++stage) {
        std::fill(std::begin(b.constant[stage]), std::end(b.constant[stage]), setup.stages[stage].constant);
    }

    // Under flat shading the colour passes fill from the per-primitive flat colours.
    pipeline.gouraud = setup.shade != kGpuShadeFlat;
    pipeline.specularUsed = setup.specularEnable;
    // Current holds the diffuse colour until a stage writes it.
    bool currentIsDiffuse = true;
    for (int stage = 0; stage < stages; ++stage) {
        const StageOperations operations = OperationsOf(setup.stages[stage]);
        // A stage reads diffuse indirectly when it reads Current before any stage has written
        // Current; stages that write Temp leave Current as diffuse.
        const bool readsCurrent = Reads(operations, kGpuArgCurrent) || BlendsBy(operations, kGpuOpBlendCurrentAlpha);
        pipeline.diffuseUsed = pipeline.diffuseUsed || Reads(operations, kGpuArgDiffuse) ||
                               BlendsBy(operations, kGpuOpBlendDiffuseAlpha) || (currentIsDiffuse && readsCurrent);
        pipeline.specularUsed = pipeline.specularUsed || Reads(operations, kGpuArgSpecular);
        if ((setup.stages[stage].resultArgument & kGpuArgSelectMask) != kGpuArgTemp) currentIsDiffuse = false;
    }
    // If no stage writes Current, the final colour is diffuse itself, so diffuse must be produced.
    pipeline.diffuseUsed = pipeline.diffuseUsed || currentIsDiffuse;
    if (pipeline.diffuseUsed) AddColourPass(pipeline, kSlotDiffuse, &pipeline.flatDiffuse, b.diffuse);
    if (pipeline.specularUsed) AddColourPass(pipeline, kSlotSpecular, &pipeline.flatSpecular, b.specular);

    // Sampling passes come before every stage pass, so texel arrays are ready when combining. A
    // stage that never reads its texture gets no sampling pass and no walker slots.
    for (int stage = 0; stage < stages; ++stage) {
        const StageOperations operations = OperationsOf(setup.stages[stage]);
        if ((Reads(operations, kGpuArgTexture) || BlendsBy(operations, kGpuOpBlendTextureAlpha)) &&
            SampledTexture(setup.samplers[stage])) {
            AddSampling(pipeline, stage);
        }
    }
    // Temp starts as the zero array, so reading Temp before any stage writes it gives zero.
    Registers registers{b.diffuse, b.zero};
    for (int stage = 0; stage < stages; ++stage) AddStage(pipeline, stage, registers);
    // With no stages this is still diffuse.
    const uint32_t* colour = registers.current;
    // Only the enable flag adds specular to the colour; a stage reading specular makes it walked
    // but not summed.
    if (setup.specularEnable) {
        auto* p = pipeline.Make<SumParameters>();
        if (p) *p = {colour, b.specular, b.litColour};
        pipeline.Add(AddSpecular, p);
        colour = b.litColour;
    }
    AddTests(pipeline, colour);
    AddOutput(pipeline, colour);
}

// ---- Per-primitive values -----------------------------------------------------------------

int64_t ColourValue(double channel) { return int64_t(std::floor(std::clamp(channel, 0.0, 255.0) * 256 + 0.5)); }

// Depth in buffer units with 8 fraction bits. z plus bias is clamped to [0, 1], then scaled by the
// format's maximum and by 256 and rounded. For example, z 0.5 with a maximum of 65535 gives
// 8388480. It is called only when depth is set.
int64_t DepthValue(const Pipeline& pipeline, double z) {
    const double biased = std::clamp(z + pipeline.setup.depthBias, 0.0, 1.0);
    return int64_t(std::floor(biased * Codec::DepthMax(pipeline.depth->format) * 256 + 0.5));
}

// Slot values of one vertex for the colour and depth slots.
void FixedValues(const Pipeline& pipeline, const Vertex& vertex, int64_t values[kSlotTexture]) {
    // The first eight slot values come from the vertex's eight colour channels, each clamped to
    // [0, 255] and scaled by 256.
    for (int channel = 0; channel < 8; ++channel) values[channel] = ColourValue(vertex.colour[channel]);
    values[kSlotDepth] = pipeline.depth ? DepthValue(pipeline, vertex.z) : 0;
}

// No range check: level must be below the view's levelCount.
const PixelBuffer& LevelOf(const SamplerSetup& sampler, int level) { return sampler.texture->levels[level]; }

// Points one lane of a stage's sampling pass at a mip level; it returns false when PrepareLane
// refuses.
bool PrepareStageLane(Pipeline& pipeline, int stage, int lane, int level, bool linear) {
    SamplingParameters& p = *pipeline.sampling[stage];
    return PrepareLane(p.lanes[lane], LevelOf(pipeline.setup.samplers[stage], level), linear);
}

}  // namespace

// Converts a normalized coordinate to texels with 8 fraction bits, clamped to ±kTexelLimit texels.
// For example, u 0.5 on a 64-wide level gives 32 × 256 = 8192.
int64_t TexelCoordinate(double coordinate, int size) {
    const double texels = std::clamp(coordinate * size, -kTexelLimit, kTexelLimit);
    return int64_t(std::floor(texels * 256 + 0.5));
}

// Uses the triangle's constant texture gradients, the same terms as MakePlane but in doubles.
// Samplers for which the level of detail does not matter take level 0 without this work.
LevelChoice ChooseTriangleLevel(const SamplerSetup& sampler, const double u[3], const double v[3],
                                const int64_t x[3], const int64_t y[3], int64_t area) {
    if (!LevelOfDetailMatters(sampler)) return ChooseLevel(sampler, 0);
    const PixelBuffer& top = sampler.texture->levels[0];
    // Texels per pixel along x and y: the plane's gradients at level 0.
    const double scale = double(kSubPixel) / double(area);
    auto along = [&](const double value[3], double size, bool alongX) {
        const double d1 = value[1] - value[0], d2 = value[2] - value[0];
        const double gradient = alongX ? d1 * double(y[2] - y[0]) - d2 * double(y[1] - y[0])
                                       : d2 * double(x[1] - x[0]) - d1 * double(x[2] - x[0]);
        return gradient * scale * size;
    };
    // The arguments are du/dx, dv/dx, du/dy and dv/dy, in that order.
    const int lod = LevelOfDetail(along(u, top.width, true), along(v, top.height, true), along(u, top.width, false),
                                  along(v, top.height, false));
    return ChooseLevel(sampler, lod);
}

// Returns null when the target has no pixels or its format has no store pass. Otherwise the caller
// owns the result and frees it with DestroyPipeline.
Pipeline* CreatePipeline(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth) {
    if (!target.pixels || !StorePass(target.format)) return nullptr;
    auto pipeline = std::make_unique<Pipeline>(setup, target);
    // Depth is settled first because the clip also shrinks to the depth buffer's size.
    pipeline->depth = UsableDepth(setup, depth);
    pipeline->clip = CrossedClip(setup, target, pipeline->depth);
    Compile(*pipeline);
    // Compile ran on the heap object, so the pointers it stored stay valid after release.
    return pipeline.release();
}

void DestroyPipeline(Pipeline* pipeline) { delete pipeline; }

GpuRect PipelineClip(const Pipeline& pipeline) { return pipeline.clip; }

// Prepares one triangle: flat colours, planes for live slots, and for each sampled stage a level
// choice with U and V planes for each lane used. It returns false for a zero-area triangle or when
// a lane cannot be prepared.
bool BeginTriangle(Pipeline& pipeline, const Triangle& triangle, const int64_t x[3], const int64_t y[3]) {
    // This is the signed cross product in sub-pixel units; its sign is the winding, which
    // MakePlane normalizes away.
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return false;
    pipeline.planar = true;
    pipeline.flatDiffuse = triangle.flatDiffuse;
    pipeline.flatSpecular = triangle.flatSpecular;
    int64_t fixed[3][kSlotTexture];
    for (int i = 0; i < 3; ++i) FixedValues(pipeline, triangle.vertex[i], fixed[i]);
    for (int slot = 0; slot < kSlotTexture; ++slot) {
        // Only live slots need planes, because ShadeSpan starts walkers from exactly these.
        if (!pipeline.live[slot]) continue;
        const int64_t values[3] = {fixed[0][slot], fixed[1][slot], fixed[2][slot]};
        pipeline.planes[slot] = MakePlane(x, y, area, values);
    }
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        if (!pipeline.sampling[stage]) continue;
        const SamplerSetup& sampler = pipeline.setup.samplers[stage];
        // The coordinate-set index wraps modulo the stage count, so index kGpuStageCount reads set
        // 0.
        const int set = int(pipeline.setup.stages[stage].texCoordIndex % kGpuStageCount);
        const double u[3] = {triangle.vertex[0].u[set], triangle.vertex[1].u[set], triangle.vertex[2].u[set]};
        const double v[3] = {triangle.vertex[0].v[set], triangle.vertex[1].v[set], triangle.vertex[2].v[set]};
        const LevelChoice choice = ChooseTriangleLevel(sampler, u, v, x, y, area);
        SamplingParameters& sampling = *pipeline.sampling[stage];
        // A second level means blending two lanes by secondWeight; otherwise only lane 0 is
        // prepared.
        sampling.blendLevels = choice.secondLevel >= 0;
        sampling.secondWeight = choice.secondWeight;
        for (int lane = 0; lane < (sampling.blendLevels ? 2 : 1); ++lane) {
            const int level = lane == 0 ? choice.level : choice.secondLevel;
            if (!PrepareStageLane(pipeline, stage, lane, level, choice.linear)) return false;
            const PixelBuffer& buffer = LevelOf(sampler, level);
            int64_t us[3], vs[3];
            for (int i = 0; i < 3; ++i) {
                us[i] = TexelCoordinate(u[i], buffer.width);
                vs[i] = TexelCoordinate(v[i], buffer.height);
            }
            // Each lane gets a U plane and, in the next slot, a V plane, both in texels × 256 of
            // that lane's level.
            pipeline.planes[TextureSlot(stage, lane)] = MakePlane(x, y, area, us);
            pipeline.planes[TextureSlot(stage, lane) + 1] = MakePlane(x, y, area, vs);
        }
    }
    return true;
}

// Sets up a point or line: walkers hold constant values instead of starting from planes, and
// sampling uses level 0 with no level blending.
void BeginPixel(Pipeline& pipeline, const Vertex& values, uint32_t flatDiffuse, uint32_t flatSpecular) {
    pipeline.planar = false;
    pipeline.flatDiffuse = flatDiffuse;
    pipeline.flatSpecular = flatSpecular;
    int64_t fixed[kSlotTexture];
    FixedValues(pipeline, values, fixed);
    // Every colour and depth slot is held, live or not; ShadeSpan does not restart walkers when
    // planar is false.
    for (int slot = 0; slot < kSlotTexture; ++slot) pipeline.span.walkers[slot].Hold(fixed[slot]);
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        if (!pipeline.sampling[stage]) continue;
        const SamplerSetup& sampler = pipeline.setup.samplers[stage];
        const int set = int(pipeline.setup.stages[stage].texCoordIndex % kGpuStageCount);
        pipeline.sampling[stage]->blendLevels = false;
        const LevelChoice choice = ChooseLevel(sampler, 0);
        // Level 0 is prepared whatever ChooseLevel picks; only its linear flag is used.
        PrepareStageLane(pipeline, stage, 0, 0, choice.linear);
        const PixelBuffer& level = LevelOf(sampler, 0);
        pipeline.span.walkers[TextureSlot(stage, 0)].Hold(TexelCoordinate(values.u[set], level.width));
        pipeline.span.walkers[TextureSlot(stage, 0) + 1].Hold(TexelCoordinate(values.v[set], level.height));
    }
}

// Shades count pixels from (x, y) in chunks of at most kChunk, running every pass in compiled
// order over each chunk. Walkers start once per span, not once per chunk, so they carry across
// chunk boundaries. If kChunk were 32, a count of 70 would run chunks of 32, 32 and 6.
void ShadeSpan(Pipeline& pipeline, int x, int y, int count) {
    SpanState& span = pipeline.span;
    if (pipeline.planar) {
        for (int i = 0; i < pipeline.liveCount; ++i) {
            const int slot = pipeline.liveSlots[i];
            span.walkers[slot].Start(pipeline.planes[slot], x, y);
        }
    }
    span.y = y;
    for (int done = 0; done < count; done += kChunk) {
        span.x = x + done;
        span.count = std::min(kChunk, count - done);
        // Each chunk starts with every pixel enabled, so the test results of the previous chunk do
        // not carry over.
        std::fill(pipeline.buffers.mask, pipeline.buffers.mask + kChunk, 0xFFFFFFFFu);
        for (int i = 0; i < pipeline.passCount; ++i) pipeline.passes[i].run(pipeline.passes[i].parameters, span);
    }
}

}  // namespace Platform::GpuRaster::Internal
