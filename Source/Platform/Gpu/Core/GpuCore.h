// What both devices share: the controls tests drive them with, the
// counters, counted objects, described surfaces, textures as lists of
// levels, swap chains, and pixel memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Gpu/Core/GpuPixels.h"
#include "Platform/Gpu/Gpu.h"
#include "Platform/Testing.h"

namespace Platform::GpuCore {

using GpuPixels::PixelBuffer;

// ---- Controls (driven from Testing.h) ---------------------------------------------

// Whether this call of the step fails (counting a limited failure down).
bool StepFails(Testing::GpuStep step);
bool IsFormatWithdrawn(GpuFormat format);
GpuCaps CurrentCaps();
// Bit n set: multisample type n passes the check.
uint32_t MultiSampleTypes();
// Returns at the display's next vertical blank.
void WaitForNextVerticalBlank();

// Bumped by LoseGpuDevices: a device made in an earlier generation is lost.
uint32_t LossGeneration();
// How far the CPU device's sprite fast paths may go.
Testing::GpuFastPaths FastPathLimit();

struct Counters {
    std::atomic<uint64_t> drawPrimitiveCalls{0}, primitives{0}, clears{0}, presents{0};
    std::atomic<uint64_t> renderStateWrites{0}, stageStateWrites{0}, samplerStateWrites{0}, textureWrites{0};
    std::atomic<uint64_t> texturesMade{0};
    std::atomic<uint64_t> stateTranslations{0}, pipelineCompilations{0}, avx2Quads{0}, sse2Quads{0};
    std::atomic<uint64_t> avx2AffineQuads{0}, sse2AffineQuads{0}, avx2AffineTriangles{0}, sse2AffineTriangles{0};
    std::atomic<uint64_t> avx512AffineQuads{0}, avx512AffineTriangles{0}, linearAffinePrimitives{0};
    std::atomic<int> systems{0}, devices{0}, textures{0}, surfaces{0};
};
Counters& TheCounters();

// ---- Objects ----------------------------------------------------------------------------

// A counted object that frees itself at zero.
template <class Interface>
class Counted : public Interface {
public:
    uint32_t AddRef() override { return references_.fetch_add(1) + 1; }
    uint32_t Release() override {
        uint32_t left = references_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<uint32_t> references_{1};
};

// A surface of its own, counted by itself, or a texture's level, counted
// with its texture; either way with its description. Whatever keeps the
// pixels derives from it.
class DescribedSurface : public GpuSurface {
public:
    uint32_t AddRef() override { return owner_ ? owner_->AddRef() : references_.fetch_add(1) + 1; }
    uint32_t Release() override {
        if (owner_) return owner_->Release();
        uint32_t left = references_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    GpuResult GetDesc(GpuSurfaceDescription* description) override {
        if (!description) return kGpuErrorInvalidCall;
        *description = description_;
        return kGpuOk;
    }

    const GpuSurfaceDescription& Description() const { return description_; }
    GpuRect Bounds() const { return {0, 0, int32_t(description_.width), int32_t(description_.height)}; }

protected:
    DescribedSurface(GpuTexture* owner, const GpuSurfaceDescription& description)
        : description_(description), owner_(owner) {
        ++TheCounters().surfaces;
    }
    ~DescribedSurface() override { --TheCounters().surfaces; }
    bool IsLevel() const { return owner_ != nullptr; }

    const GpuSurfaceDescription description_;

private:
    GpuTexture* owner_;
    std::atomic<uint32_t> references_{1};
};

// A texture as a list of its level surfaces, whatever keeps their pixels.
template <class Surface>
class TextureOfLevels : public Counted<GpuTexture> {
public:
    uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
    GpuResult GetLevelDesc(uint32_t level, GpuSurfaceDescription* description) override {
        if (level >= levels_.size()) return kGpuErrorInvalidCall;
        return levels_[level]->GetDesc(description);
    }
    GpuResult GetSurfaceLevel(uint32_t level, GpuSurface** surface) override {
        if (!surface || level >= levels_.size()) return kGpuErrorInvalidCall;
        this->AddRef();
        *surface = levels_[level].get();
        return kGpuOk;
    }
    GpuResult LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rectangle, uint32_t flags) override {
        if (level >= levels_.size()) return kGpuErrorInvalidCall;
        return levels_[level]->LockRect(locked, rectangle, flags);
    }
    GpuResult UnlockRect(uint32_t level) override {
        if (level >= levels_.size()) return kGpuErrorInvalidCall;
        return levels_[level]->UnlockRect();
    }
    Surface* Level(uint32_t level) { return levels_[level].get(); }

protected:
    std::vector<std::unique_ptr<Surface>> levels_;
};

// A swap chain's one back buffer and parameters; the device it belongs to
// until the device ends.
template <class Device, class Surface>
class SwapChainOf : public Counted<GpuSwapChain> {
public:
    GpuResult GetBackBuffer(uint32_t index, uint32_t, GpuSurface** surface) override {
        if (!surface || index != 0) return kGpuErrorInvalidCall;
        backBuffer_->AddRef();
        *surface = backBuffer_;
        return kGpuOk;
    }
    GpuResult GetPresentParameters(GpuPresentParameters* parameters) override {
        if (!parameters) return kGpuErrorInvalidCall;
        *parameters = parameters_;
        return kGpuOk;
    }
    Surface* BackBuffer() { return backBuffer_; }
    // The device ends: the swap chain no longer reaches it.
    void Detach() { device_ = nullptr; }

protected:
    SwapChainOf(Device* device, const GpuPresentParameters& parameters, Surface* backBuffer)
        : device_(device), parameters_(parameters), backBuffer_(backBuffer) {}
    ~SwapChainOf() override { backBuffer_->Release(); }

    Device* device_;
    GpuPresentParameters parameters_;
    Surface* backBuffer_;
};

// Pixel memory of one surface, rows 16-byte aligned.
class PixelStore {
public:
    bool Allocate(GpuFormat format, int width, int height);
    PixelBuffer& Buffer() { return buffer_; }

private:
    struct Free {
        void operator()(uint8_t* block) const;
    };
    std::unique_ptr<uint8_t, Free> block_;
    PixelBuffer buffer_;
};

// Number of levels of a full chain down to 1 x 1.
uint32_t FullChainLevels(uint32_t width, uint32_t height);
// Whether the rectangle lies inside the bounds and is not empty.
bool IsInside(const GpuRect& rectangle, const GpuRect& bounds);
GpuRect Intersect(const GpuRect& a, const GpuRect& b);

}  // namespace Platform::GpuCore
