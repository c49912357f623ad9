// The pipeline of a draw at work: per primitive its planes, flat colours
// and sampler levels; per span the walkers' start and the passes in turn.
#include <algorithm>
#include <cmath>
#include <memory>

#include "Platform/Gpu/Core/GpuPixelCodec.h"
#include "Platform/Gpu/Cpu/Raster/GpuRasterPipeline.h"

namespace Platform::GpuRaster::Internal {

namespace Codec = GpuPixels::Codec;

namespace {

// Clamps to 0..255, then converts to 1/256 fixed point for the walkers. For example, 127.5 becomes
// 32640.
int64_t ColourValue(double channel) { return RoundToInteger(std::clamp(channel, 0.0, 255.0) * 256); }

int64_t DepthValue(const Pipeline& pipeline, double z) {
    // The bias is added before clamping to 0..1, then the value is scaled to the buffer's maximum
    // and by 256. For example, if DepthMax were 1000, z 0.25 would give 64000, which TestDepth's
    // rounding brings back to 250.
    const double biased = std::clamp(z + pipeline.setup.depthBias, 0.0, 1.0);
    return RoundToInteger(biased * Codec::DepthMax(pipeline.depth->format) * 256);
}

// Slot values of one vertex for the colour and depth slots.
void FixedValues(const Pipeline& pipeline, const Vertex& vertex, int64_t values[kSlotTexture]) {
    // Eight colour channels fill slots 0..7. Depth is 0 without a depth buffer, because DepthValue
    // would dereference pipeline.depth.
    for (int channel = 0; channel < 8; ++channel) values[channel] = ColourValue(vertex.colour[channel]);
    values[kSlotDepth] = pipeline.depth ? DepthValue(pipeline, vertex.z) : 0;
}

// There is no bounds check, so level must come from ChooseLevel for this sampler.
const PixelBuffer& LevelOf(const SamplerSetup& sampler, int level) { return sampler.texture->levels[level]; }

bool PrepareStageLane(Pipeline& pipeline, int stage, int lane, int level, bool linear) {
    // pipeline.sampling[stage] must be non-null; both callers check it first.
    SamplingParameters& p = *pipeline.sampling[stage];
    return PrepareLane(p.lanes[lane], LevelOf(pipeline.setup.samplers[stage], level), linear);
}

}  // namespace

int64_t TexelCoordinate(double coordinate, int size) {
    // Texels are clamped to ±kTexelLimit, then held in 1/256 texel. For example, u 0.5 on a
    // 64-wide level gives 32 texels, stored as 8192.
    const double texels = std::clamp(coordinate * size, -kTexelLimit, kTexelLimit);
    return RoundToInteger(texels * 256);
}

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
    const int lod = LevelOfDetail(along(u, top.width, true), along(v, top.height, true), along(u, top.width, false),
                                  along(v, top.height, false));
    return ChooseLevel(sampler, lod);
}

Pipeline* CreatePipeline(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth) {
    // The caller owns the returned pointer and must release it with DestroyPipeline. unique_ptr
    // frees the pipeline if CompilePipeline throws.
    if (!target.pixels || !StorePass(target.format)) return nullptr;
    auto pipeline = std::make_unique<Pipeline>(setup, target);
    CompilePipeline(*pipeline, depth);
    return pipeline.release();
}

void DestroyPipeline(Pipeline* pipeline) { delete pipeline; }

GpuRect PipelineClip(const Pipeline& pipeline) { return pipeline.clip; }

bool BeginTriangle(Pipeline& pipeline, const Triangle& triangle, const int64_t x[3], const int64_t y[3]) {
    // A zero area means a degenerate triangle; the function returns false before touching any
    // pipeline state.
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return false;
    // Setting planar makes ShadeSpan start each live walker from these planes at every span.
    pipeline.planar = true;
    pipeline.flatDiffuse = triangle.flatDiffuse;
    pipeline.flatSpecular = triangle.flatSpecular;
    int64_t fixed[3][kSlotTexture];
    for (int i = 0; i < 3; ++i) FixedValues(pipeline, triangle.vertex[i], fixed[i]);
    for (int slot = 0; slot < kSlotTexture; ++slot) {
        if (!pipeline.live[slot]) continue;
        const int64_t values[3] = {fixed[0][slot], fixed[1][slot], fixed[2][slot]};
        pipeline.planes[slot] = MakePlane(x, y, area, values);
    }
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        if (!pipeline.sampling[stage]) continue;
        const SamplerSetup& sampler = pipeline.setup.samplers[stage];
        // The modulo keeps any texCoordIndex within the vertex's coordinate sets.
        const int set = int(pipeline.setup.stages[stage].texCoordIndex % kGpuStageCount);
        const double u[3] = {triangle.vertex[0].u[set], triangle.vertex[1].u[set], triangle.vertex[2].u[set]};
        const double v[3] = {triangle.vertex[0].v[set], triangle.vertex[1].v[set], triangle.vertex[2].v[set]};
        const LevelChoice choice = ChooseTriangleLevel(sampler, u, v, x, y, area);
        SamplingParameters& sampling = *pipeline.sampling[stage];
        sampling.blendLevels = choice.secondLevel >= 0;
        sampling.secondWeight = choice.secondWeight;
        for (int lane = 0; lane < (sampling.blendLevels ? 2 : 1); ++lane) {
            const int level = lane == 0 ? choice.level : choice.secondLevel;
            // A level the sampler cannot read returns false at once, with earlier stages already
            // prepared. Coordinates are scaled per lane because the two levels differ in size.
            if (!PrepareStageLane(pipeline, stage, lane, level, choice.linear)) return false;
            const PixelBuffer& buffer = LevelOf(sampler, level);
            int64_t us[3], vs[3];
            for (int i = 0; i < 3; ++i) {
                us[i] = TexelCoordinate(u[i], buffer.width);
                vs[i] = TexelCoordinate(v[i], buffer.height);
            }
            pipeline.planes[TextureSlot(stage, lane)] = MakePlane(x, y, area, us);
            pipeline.planes[TextureSlot(stage, lane) + 1] = MakePlane(x, y, area, vs);
        }
    }
    return true;
}

void BeginPixel(Pipeline& pipeline, const Vertex& values, uint32_t flatDiffuse, uint32_t flatSpecular) {
    // Clearing planar stops ShadeSpan from restarting walkers, so the held constant values serve
    // every pixel. All slots below kSlotTexture are held, live or not.
    pipeline.planar = false;
    pipeline.flatDiffuse = flatDiffuse;
    pipeline.flatSpecular = flatSpecular;
    int64_t fixed[kSlotTexture];
    FixedValues(pipeline, values, fixed);
    for (int slot = 0; slot < kSlotTexture; ++slot) pipeline.span.walkers[slot].Hold(fixed[slot]);
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        if (!pipeline.sampling[stage]) continue;
        const SamplerSetup& sampler = pipeline.setup.samplers[stage];
        const int set = int(pipeline.setup.stages[stage].texCoordIndex % kGpuStageCount);
        pipeline.sampling[stage]->blendLevels = false;
        // A single pixel has no gradient, so sampling uses level 0 with one lane. The result of
        // PrepareStageLane is ignored here.
        const LevelChoice choice = ChooseLevel(sampler, 0);
        PrepareStageLane(pipeline, stage, 0, 0, choice.linear);
        const PixelBuffer& level = LevelOf(sampler, 0);
        pipeline.span.walkers[TextureSlot(stage, 0)].Hold(TexelCoordinate(values.u[set], level.width));
        pipeline.span.walkers[TextureSlot(stage, 0) + 1].Hold(TexelCoordinate(values.v[set], level.height));
    }
}

void ShadeSpan(Pipeline& pipeline, int x, int y, int count) {
    SpanState& span = pipeline.span;
    if (pipeline.planar) {
        for (int i = 0; i < pipeline.liveCount; ++i) {
            const int slot = pipeline.liveSlots[i];
            // Walkers start once per span at its first pixel. Only live slots are started, and
            // their Next calls then continue across chunk boundaries.
            span.walkers[slot].Start(pipeline.planes[slot], x, y);
        }
    }
    span.y = y;
    for (int done = 0; done < count; done += kChunk) {
        span.x = x + done;
        // For example, count = kChunk + 5 runs one full chunk and then a chunk of 5.
        span.count = std::min(kChunk, count - done);
        // The mask is reset per chunk before any pass, because passes only clear lanes. The fill
        // covers all of kChunk, so the extra lanes of the last group of four start as drawn too.
        std::fill(pipeline.buffers.mask, pipeline.buffers.mask + kChunk, 0xFFFFFFFFu);
        for (int i = 0; i < pipeline.passCount; ++i) pipeline.passes[i].run(pipeline.passes[i].parameters, span);
    }
}

}  // namespace Platform::GpuRaster::Internal
