// The CPU device's objects, shared by its files: surfaces and textures over
// pixel memory, drawn into by the rasterizer, and the swap chain.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Cpu/Raster/GpuRaster.h"

namespace Platform::GpuCpu {

using GpuCore::PixelStore;
using GpuPixels::PixelBuffer;

class CpuTexture;

class CpuSurface final : public GpuCore::DescribedSurface {
public:
    // A surface of its own (back buffer, render target, depth, plain).
    static CpuSurface* Make(const GpuSurfaceDescription& description, bool lockable);
    // A texture's level: counted with the texture.
    CpuSurface(CpuTexture* owner, const GpuSurfaceDescription& description, bool lockable);

    GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rectangle, uint32_t flags) override;
    GpuResult UnlockRect() override;

    PixelBuffer& Pixels() { return store_.Buffer(); }
    bool Allocate() {
        return store_.Allocate(description_.format, int(description_.width), int(description_.height));
    }

private:
    bool lockable_;
    bool locked_ = false;
    PixelStore store_;
};

class CpuTexture final : public GpuCore::TextureOfLevels<CpuSurface> {
public:
    static CpuTexture* Make(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                            GpuPool pool);
    ~CpuTexture() override;

    const GpuRaster::TextureView& View() const { return view_; }

private:
    CpuTexture();
    std::vector<PixelBuffer> levelBuffers_;
    GpuRaster::TextureView view_;
};

class CpuDevice;

class CpuSwapChain final : public GpuCore::SwapChainOf<CpuDevice, CpuSurface> {
public:
    CpuSwapChain(CpuDevice* device, const GpuPresentParameters& parameters, CpuSurface* backBuffer)
        : SwapChainOf(device, parameters, backBuffer) {}

    GpuResult Present(const GpuRect* source, const GpuRect* destination, Window* window, const void* dirtyRegion,
                      uint32_t flags) override;

private:
    std::vector<uint32_t> converted_;  // a 16-bit back buffer as 32-bit rows
};

// Makes a device for the system object (which it keeps referenced).
GpuResult MakeCpuDevice(GpuSystem* system, bool extended, Window* focusWindow,
                        GpuPresentParameters* parameters, GpuDevice** device);
bool IsLost(const CpuDevice* device);

}  // namespace Platform::GpuCpu
