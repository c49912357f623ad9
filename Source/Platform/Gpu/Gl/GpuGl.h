// The GL device's objects, shared by its files: what the probe found of
// the GL implementation, the context the device and its resources share,
// surfaces and textures kept in GL textures (with CPU shadows where the
// interface lets them be locked), the device and its swap chain.
//
// Every surface is stored with its row 0 at GL row 0 and drawn with device
// pixel (x, y) at GL window position (x + 0.5, y + 0.5): GL's pixel centres
// at half-integers become the device's integer centres, and GL's top-left
// fill rule in that row order is the device's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Core/GpuCoreRules.h"
#include "Platform/Gpu/Gl/GpuGlContext.h"
#include "Platform/Gpu/Gl/GpuGlFormats.h"

namespace Platform::GpuGl {

using GpuCore::Counted;
using GpuCore::PixelStore;
using GpuPixels::PixelBuffer;

// ---- The adapter ------------------------------------------------------------------------

// What a probe context told of the GL implementation.
struct AdapterFacts {
    bool headless = false;  // contexts of its own without a display
    std::string renderer, version;
    bool blocksInGl = false;  // the block compression extension
    uint32_t maxTextureSize = 0;
    std::vector<GpuFormat> stored;      // formats textures are made in
    std::vector<GpuFormat> attachable;  // formats a framebuffer takes
};

// Whether a renderer's name says it rasterizes in software.
bool IsSoftwareRenderer(const std::string& renderer);

// The back end a new system object uses: facts of the GL adapter, or null
// for the CPU device, with why the CPU device was chosen over a GL that
// could be had ("chosen over OpenGL on ..."), empty when GL was not tried.
struct AdapterChoice {
    const AdapterFacts* gl = nullptr;
    std::string cpuReason;
};
// False when GL is forced and cannot be had; the reason then went to
// standard error.
bool ChooseAdapter(AdapterChoice* choice);
void DescribeAdapter(const AdapterFacts& facts, GpuAdapterIdentifier* identifier);
// The CPU device's caps within GL's limits.
GpuCaps AdapterCaps(const AdapterFacts& facts);
// Whether GL keeps the format for the use (render targets and depth
// surfaces need a framebuffer that takes them).
bool OffersFormat(const AdapterFacts& facts, GpuFormat format, uint32_t usage);
GpuResult MakeGlDevice(GpuSystem* system, const AdapterFacts& facts, bool extended, Window* focusWindow,
                       GpuPresentParameters* parameters, GpuDevice** device);

// ---- The shared context --------------------------------------------------------------------

class GlSurface;

// The context with the two framebuffers that move pixels between surfaces;
// it lives while the device or any of its resources does.
class GlShared {
public:
    GlShared(std::unique_ptr<GlContext> context, const AdapterFacts& facts);
    ~GlShared();

    // Makes the context current; every GL call comes after it.
    const GlFunctions& Use();
    GlContext& Context() { return *context_; }
    const AdapterFacts& Facts() const { return facts_; }
    // Binds the surface as the framebuffer pixels are read from (false:
    // GL cannot read it through one).
    bool BindRead(const GlSurface& surface);
    // Binds the framebuffer that draws into the colour surface (null: none)
    // and the depth surface (null: none).
    void BindDraw(const GlSurface* colour, const GlSurface* depth);
    // Copies between surfaces a framebuffer takes, stretching; false for others.
    bool Blit(const GlSurface& from, const GpuRect& area, GlSurface& to, const GpuRect& landing, bool linear);
    // The surface, whole and upright, onto the window's default framebuffer.
    void ShowOnWindow(const GlSurface& image);

private:
    std::unique_ptr<GlContext> context_;
    const AdapterFacts& facts_;
    GLuint readFramebuffer_ = 0, drawFramebuffer_ = 0;
};
using SharedGl = std::shared_ptr<GlShared>;

// ---- Surfaces and textures -------------------------------------------------------------------

class GlTexture;

// A level of a texture, a back buffer, a render target, a depth surface or
// a plain surface. System-memory surfaces live only in their CPU shadow;
// the others in a GL texture, and those that may be locked also in a shadow:
// kept equal to the texture (managed and dynamic levels), or read from GL
// when locked (render targets, plain surfaces).
class GlSurface final : public GpuCore::DescribedSurface {
public:
    // A surface of its own.
    static GlSurface* Make(SharedGl shared, const GpuSurfaceDescription& description, bool lockable);
    GlSurface(GlTexture* owner, SharedGl shared, const GpuSurfaceDescription& description, bool lockable,
              GLuint texture, int level);
    ~GlSurface() override;

    GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rectangle, uint32_t flags) override;
    GpuResult UnlockRect() override;

    const GlFormat& Format() const { return format_; }
    bool InGl() const { return texture_ != 0; }
    GLuint Texture() const { return texture_; }
    int Level() const { return level_; }
    // The shadow of a system-memory surface, or of a mirrored one.
    const PixelBuffer* Shadow();

    // The rectangle's pixels from GL into the buffer (same format) at the point.
    bool Read(const GpuRect& rectangle, const PixelBuffer& into, GpuPoint at);
    // The rectangle of the buffer (same format) into this surface at the point.
    void Write(const PixelBuffer& from, const GpuRect& rectangle, GpuPoint at);
    // After GL drew or copied into the rectangle: a mirrored shadow follows.
    void Drawn(const GpuRect& rectangle);

    // Allocates the pixels (GL texture, shadow) of a surface of its own.
    bool Allocate();

private:
    bool Mirrored() const;
    void Upload(const PixelBuffer& from, const GpuRect& rectangle, GpuPoint at);

    SharedGl shared_;
    GlFormat format_;
    bool lockable_;
    GLuint texture_ = 0;
    int level_ = 0;
    PixelStore shadow_;
    bool shadowMade_ = false;
    bool locked_ = false;
    GpuRect lockedRect_;
    uint32_t lockFlags_ = 0;
};

class GlTexture final : public GpuCore::TextureOfLevels<GlSurface> {
public:
    static GlTexture* Make(SharedGl shared, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                           GpuFormat format, GpuPool pool);
    ~GlTexture() override;

    // The GL texture, 0 for one in system memory.
    GLuint Name() const { return name_; }

private:
    explicit GlTexture(SharedGl shared);
    SharedGl shared_;
    GLuint name_ = 0;
};

// Allocates the GL storage of a texture's levels (all of them zero, as CPU
// pixel memory starts) with the format's swizzle; 0 when GL refuses.
GLuint MakeGlTexture(const GlFunctions& gl, const GlFormat& format, uint32_t width, uint32_t height,
                     uint32_t levels, GpuFormat deviceFormat);

// ---- Swap chain ---------------------------------------------------------------------------

class GlDevice;

class GlSwapChain final : public GpuCore::SwapChainOf<GlDevice, GlSurface> {
public:
    GlSwapChain(GlDevice* device, SharedGl shared, const GpuPresentParameters& parameters, GlSurface* backBuffer);
    ~GlSwapChain() override;

    GpuResult Present(const GpuRect* source, const GpuRect* destination, Window* window, const void* dirtyRegion,
                      uint32_t flags) override;

private:
    void ShowByBufferSwap(const GpuRules::Presentation& presentation);

    SharedGl shared_;
    PixelStore readBack_;
    std::vector<uint32_t> converted_;
    // What the window shows, kept so that a present onto part of it keeps the rest.
    GlSurface* windowImage_ = nullptr;
};

bool IsLost(const GlDevice* device);

}  // namespace Platform::GpuGl
