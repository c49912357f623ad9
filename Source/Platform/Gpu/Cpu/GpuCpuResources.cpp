// Surfaces and textures of the CPU device: pixel memory with the locking
// rules the interface has (what may be locked, whole blocks of compressed
// formats, one lock at a time).
#include "Platform/Gpu/Core/GpuCoreRules.h"
#include "Platform/Gpu/Cpu/GpuCpu.h"

namespace Platform::GpuCpu {

// ---- Surfaces ---------------------------------------------------------------------------

CpuSurface* CpuSurface::Make(const GpuSurfaceDescription& description, bool lockable) {
    // Make builds a surface that no texture owns. If Allocate fails, the half-built object goes
    // back through Release rather than delete, and the caller gets null.
    auto* surface = new CpuSurface(nullptr, description, lockable);
    if (!surface->Allocate()) {
        surface->Release();
        return nullptr;
    }
    return surface;
}

// owner is the texture a level belongs to, or null for a standalone surface. lockable is fixed
// here and decides whether LockRect can ever succeed.
CpuSurface::CpuSurface(CpuTexture* owner, const GpuSurfaceDescription& description, bool lockable)
    : DescribedSurface(owner, description), lockable_(lockable) {}

GpuResult CpuSurface::LockRect(GpuLockedRect* locked, const GpuRect* rectangle, uint32_t) {
    // A lock fails when there is nowhere to report it, when the surface was made unlockable, when
    // a lock is already held (one at a time), or when the testing hook fails the LockRect step.
    if (!locked || !lockable_ || locked_ || GpuCore::StepFails(Testing::GpuStep::LockRect)) return kGpuErrorInvalidCall;
    GpuRect area;
    // GpuRules::LockArea checks the rectangle against the pixels and fills locked. If it refuses,
    // locked_ stays false and the surface remains unlocked.
    if (!GpuRules::LockArea(Pixels(), rectangle, locked, &area)) return kGpuErrorInvalidCall;
    locked_ = true;
    return kGpuOk;
}

GpuResult CpuSurface::UnlockRect() {
    // Unlocking without a held lock is an invalid call, so a second unlock is reported rather than
    // ignored.
    if (!locked_) return kGpuErrorInvalidCall;
    locked_ = false;
    return kGpuOk;
}

// ---- Textures ---------------------------------------------------------------------------

CpuTexture* CpuTexture::Make(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                             GpuPool pool) {
    // A levels value of 0, or one beyond the full chain, asks for the whole chain. For a 5-level
    // chain, 0 and 9 both become 5, and 3 stays 3.
    uint32_t chain = GpuCore::FullChainLevels(width, height);
    if (levels == 0 || levels > chain) levels = chain;
    auto* texture = new CpuTexture();
    // Every level of the texture shares this one lockability, taken from pool and usage.
    bool lockable = GpuRules::IsLevelLockable(pool, usage);
    for (uint32_t level = 0; level < levels; ++level) {
        GpuSurfaceDescription description = GpuRules::LevelDescription(width, height, level, usage, format, pool);
        auto surface = std::make_unique<CpuSurface>(texture, description, lockable);
        // On failure the texture is released while it holds the levels made so far.
        if (!surface->Allocate()) {
            texture->Release();
            return nullptr;
        }
        // levelBuffers_ gathers the levels' pixel buffers largest first, so the sampler's view can
        // index them as one array.
        texture->levelBuffers_.push_back(surface->Pixels());
        texture->levels_.push_back(std::move(surface));
    }
    // view_ is set only after the loop because each push_back may reallocate levelBuffers_, and an
    // earlier data() pointer could then dangle.
    texture->view_ = {texture->levelBuffers_.data(), int(texture->levelBuffers_.size())};
    return texture;
}

// The constructor and destructor together keep the textures counter equal to the number of live
// textures.
CpuTexture::CpuTexture() { ++GpuCore::TheCounters().textures; }
CpuTexture::~CpuTexture() { --GpuCore::TheCounters().textures; }

}  // namespace Platform::GpuCpu
