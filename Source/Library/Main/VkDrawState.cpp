// The device-state cache: what was last written of each state, whether it
// is known at all, and the force flag that rewrites values after a device
// was made again.
#include "Library/Main/VkDrawState.h"

#include <cstring>

#include "Library/Main/VkGraphicsDevice.h"

namespace Velkor {
namespace {

using Platform::kGpuRenderStateCount;
using Platform::kGpuSamplerCount;
using Platform::kGpuSamplerStateCount;
using Platform::kGpuStageCount;
using Platform::kGpuStageStateCount;

// One slot per state index of a kind; while known[i] is false the cached value is not trusted, so
// the next write at i reaches the device whatever values[i] holds.
template <int Count>
struct CACHED_VALUES {
    uint32_t values[Count];
    bool known[Count];
};

// A value-initialised cache has every known flag false, force false and no flush callback;
// ForgetAllCachedStates rebuilds it that way.
struct DEVICE_STATE_CACHE {
    CACHED_VALUES<kGpuRenderStateCount> renderStates;
    CACHED_VALUES<kGpuStageStateCount> stageStates[kGpuStageCount];
    CACHED_VALUES<kGpuSamplerStateCount> samplerStates[kGpuSamplerCount];
    Platform::GpuTexture* textures[kGpuStageCount];
    bool texturesKnown[kGpuStageCount];
    Platform::GpuViewport viewport;
    bool viewportKnown;
    Platform::GpuRect scissor;
    bool scissorKnown;
    uint32_t fvf;
    bool fvfKnown;
    Platform::GpuMaterial material;
    bool materialKnown;
    bool force;
    // Set by SetBatchFlush and kept across ForgetAllCachedStates; while null, state changes flush
    // nothing.
    BatchFlush flush;
};
DEVICE_STATE_CACHE stateCache;

// Called before any changed state reaches the device, so vertices already collected are drawn
// under the states they were collected with.
void FlushBatch() {
    if (stateCache.flush) stateCache.flush();
}

// Whether a write of `value` is needed; flushes the batch when it is.
template <int Count>
bool NeedsWrite(CACHED_VALUES<Count>& cache, int index, uint32_t value) {
    // With force on, an equal value still passes; this is how RewriteAllCachedStates sends values
    // it already holds.
    if (cache.known[index] && cache.values[index] == value && !stateCache.force) return false;
    FlushBatch();
    // The cache takes the value before the caller's device call, and the value stays known
    // afterwards.
    cache.values[index] = value;
    cache.known[index] = true;
    return true;
}

bool SameViewport(const Platform::GpuViewport& a, const Platform::GpuViewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.minZ == b.minZ &&
           a.maxZ == b.maxZ;
}

bool SameRect(const Platform::GpuRect& a, const Platform::GpuRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// The device is checked first, so without a device the cache is left unchanged and a later write
// with a device still goes through.
void WriteRenderState(Platform::GpuRenderState state, uint32_t value) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    int index = int(state);
    if (!device || index >= kGpuRenderStateCount || !NeedsWrite(stateCache.renderStates, index, value)) return;
    device->SetRenderState(state, value);
}

void WriteStageState(int stage, Platform::GpuStageState state, uint32_t value) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    int index = int(state);
    if (!device || stage < 0 || stage >= kGpuStageCount || index >= kGpuStageStateCount ||
        !NeedsWrite(stateCache.stageStates[stage], index, value))
        return;
    device->SetTextureStageState(uint32_t(stage), state, value);
}

void WriteSamplerState(int sampler, Platform::GpuSamplerState state, uint32_t value) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    int index = int(state);
    if (!device || sampler < 0 || sampler >= kGpuSamplerCount || index >= kGpuSamplerStateCount ||
        !NeedsWrite(stateCache.samplerStates[sampler], index, value))
        return;
    device->SetSamplerState(uint32_t(sampler), state, value);
}

// Textures are compared by pointer only; a null texture is cached as known like any other, so two
// WriteTexture(0, nullptr) calls write once.
void WriteTexture(int stage, Platform::GpuTexture* texture) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    if (!device || stage < 0 || stage >= kGpuStageCount) return;
    if (stateCache.texturesKnown[stage] && stateCache.textures[stage] == texture && !stateCache.force) return;
    FlushBatch();
    stateCache.textures[stage] = texture;
    stateCache.texturesKnown[stage] = true;
    device->SetTexture(uint32_t(stage), texture);
}

// Unlike the other writes, a changed viewport also ends an open scene. Only a kGpuOk result marks
// it known, so after a failure the same viewport is tried again on the next call.
Platform::GpuResult WriteViewport(const Platform::GpuViewport& viewport) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    if (!device) return Platform::kGpuErrorInvalidCall;
    if (stateCache.viewportKnown && SameViewport(stateCache.viewport, viewport) && !stateCache.force)
        return Platform::kGpuOk;
    FlushBatch();
    EndSceneIfOpen();
    Platform::GpuResult result = device->SetViewport(&viewport);
    stateCache.viewport = viewport;
    stateCache.viewportKnown = result == Platform::kGpuOk;
    return result;
}

// Like the viewport, a changed scissor ends an open scene, but it is marked known without any
// result being checked.
void WriteScissor(const Platform::GpuRect& rectangle) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    if (!device) return;
    if (stateCache.scissorKnown && SameRect(stateCache.scissor, rectangle) && !stateCache.force) return;
    FlushBatch();
    EndSceneIfOpen();
    device->SetScissorRect(&rectangle);
    stateCache.scissor = rectangle;
    stateCache.scissorKnown = true;
}

// No FlushBatch here: a changed vertex format reaches the device without sending the pending batch
// first.
void WriteFvf(uint32_t fvf) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    if (!device || (stateCache.fvfKnown && stateCache.fvf == fvf && !stateCache.force)) return;
    stateCache.fvf = fvf;
    stateCache.fvfKnown = true;
    device->SetFVF(fvf);
}

void WriteMaterial(const Platform::GpuMaterial& material) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    if (!device) return;
    if (stateCache.materialKnown && !stateCache.force &&
        std::memcmp(&stateCache.material, &material, sizeof material) == 0)
        return;
    FlushBatch();
    stateCache.material = material;
    stateCache.materialKnown = true;
    device->SetMaterial(&material);
}

// No device call and no flush: after a new render target the device already holds this viewport,
// and the scissor is given as the full viewport.
void NoteDeviceViewport(const Platform::GpuViewport& viewport, const Platform::GpuRect& scissor) {
    stateCache.viewport = viewport;
    stateCache.viewportKnown = true;
    stateCache.scissor = scissor;
    stateCache.scissorKnown = true;
}

void SetBatchFlush(BatchFlush flush) { stateCache.flush = flush; }

// Force and flush are settings of the cache rather than device values, so they survive the reset;
// everything else becomes unknown.
void ForgetAllCachedStates() {
    bool force = stateCache.force;
    BatchFlush flush = stateCache.flush;
    stateCache = DEVICE_STATE_CACHE{};
    stateCache.force = force;
    stateCache.flush = flush;
}

void ForgetCachedTextures() {
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        stateCache.textures[stage] = nullptr;
        stateCache.texturesKnown[stage] = false;
    }
}

// On false, *texture is left untouched.
bool QueryCachedTexture(int stage, Platform::GpuTexture** texture) {
    if (stage < 0 || stage >= kGpuStageCount || !stateCache.texturesKnown[stage]) return false;
    *texture = stateCache.textures[stage];
    return true;
}

// Known values are written again as they are; unknown ones stay unknown.
void RewriteAllCachedStates() {
    // Force is raised so that each Write function passes its equality check, then restored, so a
    // caller that had force on keeps it on. Each write still flushes the batch and updates its
    // known flag as usual.
    bool wasForced = stateCache.force;
    stateCache.force = true;
    for (int index = 0; index < kGpuRenderStateCount; ++index)
        if (stateCache.renderStates.known[index])
            WriteRenderState(Platform::GpuRenderState(index), stateCache.renderStates.values[index]);
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        for (int index = 0; index < kGpuStageStateCount; ++index)
            if (stateCache.stageStates[stage].known[index])
                WriteStageState(stage, Platform::GpuStageState(index), stateCache.stageStates[stage].values[index]);
        if (stateCache.texturesKnown[stage]) WriteTexture(stage, stateCache.textures[stage]);
    }
    for (int sampler = 0; sampler < kGpuSamplerCount; ++sampler)
        for (int index = 0; index < kGpuSamplerStateCount; ++index)
            if (stateCache.samplerStates[sampler].known[index])
                WriteSamplerState(sampler, Platform::GpuSamplerState(index),
                                  stateCache.samplerStates[sampler].values[index]);
    // Rewriting the viewport and scissor also ends an open scene, as their ordinary writes do.
    if (stateCache.viewportKnown) WriteViewport(stateCache.viewport);
    if (stateCache.scissorKnown) WriteScissor(stateCache.scissor);
    if (stateCache.fvfKnown) WriteFvf(stateCache.fvf);
    if (stateCache.materialKnown) WriteMaterial(stateCache.material);
    stateCache.force = wasForced;
}

// While on, every Write call reaches the device even when the value equals the cache.
void SetForceWrites(bool force) { stateCache.force = force; }
bool AreWritesForced() { return stateCache.force; }

}  // namespace Velkor
