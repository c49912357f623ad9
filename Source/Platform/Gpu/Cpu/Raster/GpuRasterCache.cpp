// Compiled setups, kept: a device's draws mostly repeat a few setups, and
// compiling one costs more than drawing a sprite with it.
#include "Platform/Gpu/Cpu/Raster/GpuRasterCache.h"

#include <algorithm>

#include "Platform/Gpu/Core/GpuCore.h"

namespace Platform::GpuRaster {

namespace {

// Setups compiled at most, the longest unused dropped first.
constexpr size_t kKeptDraws = 16;

bool SameBuffer(const PixelBuffer& a, const PixelBuffer& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height && a.pitch == b.pitch &&
           a.pixels == b.pixels;
}

bool SameSetup(const DrawSetup& a, const DrawSetup& b) {
    if (!(static_cast<const GpuCore::RenderRecord&>(a) == b) || a.depthTest != b.depthTest ||
        a.clip.left != b.clip.left || a.clip.top != b.clip.top || a.clip.right != b.clip.right ||
        a.clip.bottom != b.clip.bottom) {
        return false;
    }
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        const SamplerSetup &first = a.samplers[stage], &second = b.samplers[stage];
        if (!(a.stages[stage] == b.stages[stage]) || first.texture != second.texture ||
            !(static_cast<const GpuCore::SamplerRecord&>(first) == second)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CompiledDraw::CompiledDraw(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth)
    : setup_(setup),
      inputs_(InputsOf(setup, target, depth)),
      pipeline_(Internal::CreatePipeline(setup_, target, depth)) {
    // When no pipeline is created, the draw is kept without a quad path and is not counted as a
    // compilation.
    if (!pipeline_) return;
    ++GpuCore::TheCounters().pipelineCompilations;
    // The quad path is built after the pipeline because it takes the pipeline's clip.
    quads_.reset(Internal::CreateQuadPath(setup_, target, Internal::PipelineClip(*pipeline_)));
}

CompiledDraw::~CompiledDraw() = default;

CompiledDraw::Inputs CompiledDraw::InputsOf(const DrawSetup& setup, const PixelBuffer& target,
                                            const PixelBuffer* depth) {
    // Inputs keep both the address of the target and a copy of its description. A missing depth
    // buffer becomes a null pointer and an empty buffer. Stages without a texture keep default
    // facts.
    Inputs inputs{&target, target, depth, depth ? *depth : PixelBuffer{}, {}};
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        const TextureView* view = setup.samplers[stage].texture;
        if (!view) continue;
        TextureFacts& facts = inputs.textures[stage];
        facts.levels = view->levels;
        facts.levelCount = view->levelCount;
        // The format comes from level 0, and only when the view has levels. Otherwise it stays at
        // its default.
        if (view->levels && view->levelCount > 0) facts.format = view->levels[0].format;
    }
    return inputs;
}

// Both the addresses and the copied descriptions must match. A buffer reused at the same address
// but with a new size, pitch or pixel pointer therefore gives a new compile.
bool CompiledDraw::SameInputs(const Inputs& a, const Inputs& b) {
    if (a.target != b.target || !SameBuffer(a.targetBuffer, b.targetBuffer) || a.depth != b.depth ||
        !SameBuffer(a.depthBuffer, b.depthBuffer)) {
        return false;
    }
    return std::equal(std::begin(a.textures), std::end(a.textures), std::begin(b.textures),
                      [](const TextureFacts& x, const TextureFacts& y) {
                          return x.levels == y.levels && x.levelCount == y.levelCount && x.format == y.format;
                      });
}

// A cached draw is reused only when both its inputs and its whole setup match the requested ones.
bool CompiledDraw::IsCompiledFrom(const DrawSetup& setup, const Inputs& inputs) const {
    return SameInputs(inputs_, inputs) && SameSetup(setup_, setup);
}

PipelineCache::PipelineCache() = default;
PipelineCache::~PipelineCache() = default;

// The search is linear. A hit is moved to the back, so draws_ runs from the least to the most
// recently used. The returned reference stays valid until that draw is evicted or the cache is
// destroyed.
CompiledDraw& PipelineCache::Find(const DrawSetup& setup, const PixelBuffer& target, const PixelBuffer* depth) {
    const CompiledDraw::Inputs inputs = CompiledDraw::InputsOf(setup, target, depth);
    const auto found = std::find_if(draws_.begin(), draws_.end(), [&](const std::unique_ptr<CompiledDraw>& draw) {
        return draw->IsCompiledFrom(setup, inputs);
    });
    std::unique_ptr<CompiledDraw> draw;
    if (found != draws_.end()) {
        draw = std::move(*found);
        draws_.erase(found);
    } else {
        // On a miss with 16 draws kept, draws_[0] is erased. That is the draw unused the longest,
        // and the count goes back to 16 once the new draw is appended.
        if (draws_.size() == kKeptDraws) draws_.erase(draws_.begin());
        draw = std::make_unique<CompiledDraw>(setup, target, depth);
    }
    draws_.push_back(std::move(draw));
    return *draws_.back();
}

}  // namespace Platform::GpuRaster
