/*
 * Sets the interface's initial render, stage and sampler states, and checks the arguments of
 * resource creation, locks, transfers, draws and presentation before a device acts on them. Every
 * Check function returns kGpuErrorInvalidCall on the first rule broken and kGpuOk otherwise.
 * Several also write out the rectangles or points a call resolves to when its optional pointers
 * are null, and the caller then works from those outputs. Format questions combine
 * GpuPixels::DescribeFormat with GpuCore's withdrawn formats and multisample mask. Presenting
 * takes two steps: PresentationOf resolves the window and rectangles, then ShowThroughWindowPiece
 * hands the pixels over.
 */
#include "Platform/Gpu/Core/GpuCoreRules.h"

#include <algorithm>
#include <cstring>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Core/GpuPixels.h"

namespace Platform::GpuRules {

void SetDefaultStates(RenderStates& render, SamplerStates& samplers, StageStates& stages) {
    // Each state is stored at its enum's index. States not named here keep whatever the caller's
    // arrays already held.
    auto set = [&render](GpuRenderState state, uint32_t value) { render[size_t(state)] = value; };
    set(GpuRenderState::ZEnable, kGpuDepthOff);
    set(GpuRenderState::FillMode, kGpuFillSolid);
    set(GpuRenderState::ShadeMode, kGpuShadeGouraud);
    set(GpuRenderState::ZWriteEnable, 1);
    set(GpuRenderState::SourceBlend, kGpuBlendOne);
    set(GpuRenderState::DestinationBlend, kGpuBlendZero);
    set(GpuRenderState::CullMode, kGpuCullCounterClockwise);
    set(GpuRenderState::ZFunction, kGpuCompareLessEqual);
    set(GpuRenderState::AlphaFunction, kGpuCompareAlways);
    set(GpuRenderState::Lighting, 1);
    set(GpuRenderState::TextureFactor, 0xFFFFFFFF);
    set(GpuRenderState::ColourWriteEnable, 0xF);
    set(GpuRenderState::BlendOperation, kGpuBlendAdd);
    set(GpuRenderState::BlendFactor, 0xFFFFFFFF);
    set(GpuRenderState::SourceBlendAlpha, kGpuBlendOne);
    set(GpuRenderState::DestinationBlendAlpha, kGpuBlendZero);
    set(GpuRenderState::BlendOperationAlpha, kGpuBlendAdd);
    // FogEnd holds a float in its 32 bits, so 1.0f is copied bit for bit. Storing the integer 1
    // would read back as a tiny denormal float instead of 1.
    float one = 1.0f;
    std::memcpy(&render[size_t(GpuRenderState::FogEnd)], &one, sizeof one);
    // Only stage 0 is active by default: it modulates the texture by the current colour and takes
    // the texture's alpha. Every later stage is set to Disable, so the chain stops after stage 0.
    for (int stage = 0; stage < kGpuStageCount; ++stage) {
        uint32_t* states = stages[stage];
        states[size_t(GpuStageState::ColourOperation)] = stage == 0 ? kGpuOpModulate : kGpuOpDisable;
        states[size_t(GpuStageState::AlphaOperation)] = stage == 0 ? kGpuOpSelectArgument1 : kGpuOpDisable;
        states[size_t(GpuStageState::ColourArgument1)] = kGpuArgTexture;
        states[size_t(GpuStageState::ColourArgument2)] = kGpuArgCurrent;
        states[size_t(GpuStageState::AlphaArgument1)] = kGpuArgTexture;
        states[size_t(GpuStageState::AlphaArgument2)] = kGpuArgCurrent;
        states[size_t(GpuStageState::ColourArgument0)] = kGpuArgCurrent;
        states[size_t(GpuStageState::AlphaArgument0)] = kGpuArgCurrent;
        states[size_t(GpuStageState::ResultArgument)] = kGpuArgCurrent;
        // Each stage reads the coordinate set that matches its own number, so stage 2 reads set 2.
        states[size_t(GpuStageState::TexCoordIndex)] = uint32_t(stage);
    }
    // Every sampler starts out wrapping on all three axes, point-filtered, with no mip filtering.
    for (auto& sampler : samplers) {
        sampler[size_t(GpuSamplerState::AddressU)] = kGpuAddressWrap;
        sampler[size_t(GpuSamplerState::AddressV)] = kGpuAddressWrap;
        sampler[size_t(GpuSamplerState::AddressW)] = kGpuAddressWrap;
        sampler[size_t(GpuSamplerState::MagnificationFilter)] = kGpuFilterPoint;
        sampler[size_t(GpuSamplerState::MinificationFilter)] = kGpuFilterPoint;
        sampler[size_t(GpuSamplerState::MipFilter)] = kGpuFilterNone;
        sampler[size_t(GpuSamplerState::MaxAnisotropy)] = 1;
    }
}

bool IsUsableFormat(GpuFormat format) {
    return GpuPixels::DescribeFormat(format).supported && !GpuCore::IsFormatWithdrawn(format);
}

bool IsDepthFormat(GpuFormat format) { return GpuPixels::DescribeFormat(format).depth; }

// The type is a bit index into the offered-types mask, and types of 32 and above are refused
// before the shift. For example, type 4 is offered only when bit 4 of the mask is set.
bool IsMultiSampleOffered(uint32_t type) { return type < 32 && (GpuCore::MultiSampleTypes() >> type & 1); }

namespace {

// The largest texture side: what the caps report, the device's own limit
// when they report none.
uint32_t LargestTextureSide(uint32_t reported) { return reported ? reported : 4096; }

// A zero width or zero height makes a resource empty, and each of the four creation checks refuses
// an empty resource.
bool IsEmpty(uint32_t width, uint32_t height) { return width == 0 || height == 0; }

}  // namespace

GpuResult CheckTexture(const GpuCaps& caps, uint32_t width, uint32_t height, uint32_t usage, GpuFormat format,
                       GpuPool pool) {
    GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(format);
    if (IsEmpty(width, height) || width > LargestTextureSide(caps.maxTextureWidth) ||
        height > LargestTextureSide(caps.maxTextureHeight))
        return kGpuErrorInvalidCall;
    // x & (x - 1) is zero only for powers of two (zero is already refused above). For example, 256
    // & 255 is 0, but 96 & 95 is 64.
    bool powerOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    if ((caps.textureCaps & kGpuTextureCapsPowerOfTwo) && !powerOfTwo) return kGpuErrorInvalidCall;
    if ((caps.textureCaps & kGpuTextureCapsSquareOnly) && width != height) return kGpuErrorInvalidCall;
    // Depth formats cannot be textures, even when they are usable as surfaces.
    if (!IsUsableFormat(format) || info.depth) return kGpuErrorInvalidCall;
    // A render-target texture needs a format that can be drawn into, and it must live in the
    // default pool.
    if ((usage & kGpuUsageRenderTarget) && (!info.renderTarget || pool != GpuPool::Default))
        return kGpuErrorInvalidCall;
    // A block-compressed texture needs both sides to be multiples of 4, unless neither side
    // exceeds 4. So 4 x 2 and 2 x 2 pass, while 8 x 6 fails because 6 is not a multiple of 4 and 8
    // exceeds 4.
    if (info.compressed && (width % 4 != 0 || height % 4 != 0) && (width > 4 || height > 4))
        return kGpuErrorInvalidCall;
    return kGpuOk;
}

GpuResult CheckRenderTarget(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType) {
    if (!IsUsableFormat(format) || !GpuPixels::DescribeFormat(format).renderTarget ||
        !IsMultiSampleOffered(multiSampleType) || IsEmpty(width, height))
        return kGpuErrorInvalidCall;
    return kGpuOk;
}

GpuResult CheckDepthSurface(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType) {
    if (!IsUsableFormat(format) || !IsDepthFormat(format) || !IsMultiSampleOffered(multiSampleType) ||
        IsEmpty(width, height))
        return kGpuErrorInvalidCall;
    return kGpuOk;
}

// Plain surfaces refuse depth formats and the managed pool.
GpuResult CheckPlainSurface(uint32_t width, uint32_t height, GpuFormat format, GpuPool pool) {
    if (!IsUsableFormat(format) || IsDepthFormat(format) || pool == GpuPool::Managed || IsEmpty(width, height))
        return kGpuErrorInvalidCall;
    return kGpuOk;
}

// Every pool other than the default one is lockable. In the default pool, a level is lockable only
// when it is dynamic and not a render target.
bool IsLevelLockable(GpuPool pool, uint32_t usage) {
    if (pool != GpuPool::Default) return true;
    return (usage & kGpuUsageDynamic) && !(usage & kGpuUsageRenderTarget);
}

GpuSurfaceDescription LevelDescription(uint32_t width, uint32_t height, uint32_t level, uint32_t usage,
                                       GpuFormat format, GpuPool pool) {
    GpuSurfaceDescription description;
    description.format = format;
    description.type = GpuResourceType::Surface;
    description.usage = usage;
    description.pool = pool;
    // Each level halves both sides, but never below 1. For a 256 x 64 texture, level 7 is 256 >> 7
    // = 2 by 64 >> 7 = 0, raised to 1.
    description.width = std::max(width >> level, 1u);
    description.height = std::max(height >> level, 1u);
    return description;
}

GpuRect Bounds(const GpuSurfaceDescription& description) {
    return {0, 0, int32_t(description.width), int32_t(description.height)};
}

// The area output receives the resolved rectangle, which is the whole buffer when rectangle is
// null, even when the function then returns false.
bool LockArea(const GpuPixels::PixelBuffer& pixels, const GpuRect* rectangle, GpuLockedRect* locked,
              GpuRect* area) {
    const GpuRect bounds{0, 0, pixels.width, pixels.height};
    *area = rectangle ? *rectangle : bounds;
    if (!GpuCore::IsInside(*area, bounds)) return false;
    const GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(pixels.format);
    auto onBlockEdge = [](int32_t value, int32_t limit) { return value % 4 == 0 || value == limit; };
    // In block formats, the rectangle must start on a block corner. It must end either on a block
    // edge or on the buffer's own edge, so a right of 10 in a 10-wide buffer passes even though 10
    // % 4 is 2.
    if (info.compressed && !(area->left % 4 == 0 && area->top % 4 == 0 && onBlockEdge(area->right, bounds.right) &&
                             onBlockEdge(area->bottom, bounds.bottom)))
        return false;
    // In block formats the start is counted in blocks: a lock at (8, 4) starts at block column 2,
    // block row 1.
    const int column = info.compressed ? area->left / 4 : area->left;
    const int row = info.compressed ? area->top / 4 : area->top;
    locked->pitch = pixels.pitch;
    // The size_t casts keep the offset product from overflowing int on large buffers.
    locked->bits = pixels.pixels + size_t(row) * size_t(pixels.pitch) + size_t(column) * size_t(info.bytesPerPixel);
    return true;
}

// A whole-level copy runs from system memory into the default pool, with matching format, width
// and height.
GpuResult CheckTextureLevels(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to) {
    if (from.pool != GpuPool::SystemMemory || to.pool != GpuPool::Default || from.format != to.format ||
        from.width != to.width || from.height != to.height)
        return kGpuErrorInvalidCall;
    return kGpuOk;
}

GpuResult CheckUpdateSurface(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to,
                             const GpuRect* sourceRect, const GpuPoint* destinationPoint, GpuRect* area,
                             GpuPoint* at) {
    // A null destination point places the copy at the source rectangle's own top-left corner.
    if (from.pool != GpuPool::SystemMemory || to.pool != GpuPool::Default || from.format != to.format)
        return kGpuErrorInvalidCall;
    *area = sourceRect ? *sourceRect : Bounds(from);
    *at = destinationPoint ? *destinationPoint : GpuPoint{area->left, area->top};
    // The landing rectangle is the source area moved to the destination point. For example, source
    // (2, 3)-(10, 7) copied to point (20, 0) lands on (20, 0)-(28, 4), and that rectangle must fit
    // inside the destination.
    GpuRect landing{at->x, at->y, at->x + (area->right - area->left), at->y + (area->bottom - area->top)};
    if (!GpuCore::IsInside(*area, Bounds(from)) || !GpuCore::IsInside(landing, Bounds(to))) return kGpuErrorInvalidCall;
    return kGpuOk;
}

GpuResult CheckStretchRect(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to,
                           const GpuRect* sourceRect, const GpuRect* destinationRect, GpuRect* area,
                           GpuRect* landing) {
    // Both surfaces must be in the default pool, and neither may use a depth format. The
    // destination may not be compressed. The two rectangles may differ in size; each only has to
    // lie inside its own surface.
    if (from.pool != GpuPool::Default || to.pool != GpuPool::Default || IsDepthFormat(from.format) ||
        IsDepthFormat(to.format) || GpuPixels::DescribeFormat(to.format).compressed)
        return kGpuErrorInvalidCall;
    *area = sourceRect ? *sourceRect : Bounds(from);
    *landing = destinationRect ? *destinationRect : Bounds(to);
    if (!GpuCore::IsInside(*area, Bounds(from)) || !GpuCore::IsInside(*landing, Bounds(to))) return kGpuErrorInvalidCall;
    return kGpuOk;
}

// The source must be a render target, and the destination a system-memory surface of the same
// format and size.
GpuResult CheckRenderTargetData(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to) {
    if (!(from.usage & kGpuUsageRenderTarget) || to.pool != GpuPool::SystemMemory || from.format != to.format ||
        from.width != to.width || from.height != to.height)
        return kGpuErrorInvalidCall;
    return kGpuOk;
}

// Position takes bytes 0 to 15. Diffuse, specular and then each texture coordinate set follow in
// that order, at 4, 4 and 8 bytes. With diffuse and two coordinate sets, diffuse sits at 16 and
// the sets at 20 and 28, so the stride must be at least 36.
bool VertexLayoutOf(uint32_t fvf, uint32_t stride, GpuCore::VertexLayout* layout) {
    if (!(fvf & kGpuFvfXyzRhw)) return false;
    int at = 16;
    if (fvf & kGpuFvfDiffuse) {
        layout->diffuse = at;
        at += 4;
    }
    if (fvf & kGpuFvfSpecular) {
        layout->specular = at;
        at += 4;
    }
    layout->texCoordCount = int((fvf & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift);
    // More coordinate sets than stages are refused before any texCoord slot is written, since the
    // array holds only kGpuStageCount entries. Fields written before a false return stay in
    // layout.
    if (layout->texCoordCount > kGpuStageCount) return false;
    for (int i = 0; i < layout->texCoordCount; ++i, at += 8) layout->texCoord[i] = at;
    layout->stride = int(stride);
    return stride >= uint32_t(at);
}

// Accepts every enum value from PointList to TriangleFan inclusive.
bool IsPrimitive(GpuPrimitive type) { return type >= GpuPrimitive::PointList && type <= GpuPrimitive::TriangleFan; }

// The viewport's right and bottom edges are its origin plus its size, computed before the
// narrowing to int32_t.
GpuRect DrawingClip(const GpuViewport& viewport, const GpuRect& target, bool scissorTest, const GpuRect& scissor) {
    GpuRect area{int32_t(viewport.x), int32_t(viewport.y), int32_t(viewport.x + viewport.width),
                 int32_t(viewport.y + viewport.height)};
    area = GpuCore::Intersect(area, target);
    if (scissorTest) area = GpuCore::Intersect(area, scissor);
    return area;
}

bool CompletePresentParameters(GpuSystem* system, Window* focusWindow, GpuPresentParameters* parameters) {
    // The parameters' own device window takes precedence over the focus window.
    Window* window = parameters->deviceWindow ? parameters->deviceWindow : focusWindow;
    if (!IsWindow(window)) return false;
    if (parameters->windowed) {
        Rect client = ClientRectangle(window);
        // Only windowed mode fills in open sizes from the client area. A client side of 0 still
        // gives a back buffer side of 1.
        if (parameters->backBufferWidth == 0) parameters->backBufferWidth = uint32_t(std::max(client.Width(), 1));
        if (parameters->backBufferHeight == 0) parameters->backBufferHeight = uint32_t(std::max(client.Height(), 1));
        if (parameters->backBufferFormat == GpuFormat::Unknown) {
            GpuDisplayMode desktop;
            // An open back-buffer format takes the format of adapter 0's current display mode.
            system->GetAdapterDisplayMode(0, &desktop);
            parameters->backBufferFormat = desktop.format;
        }
    }
    // A back-buffer count of 0 means one back buffer.
    if (parameters->backBufferCount == 0) parameters->backBufferCount = 1;
    // The chosen window is written back, so presentations that pass no window find it later.
    parameters->deviceWindow = window;
    return true;
}

GpuResult PresentationOf(const GpuPresentParameters& parameters, const GpuRect& backBuffer, const GpuRect* source,
                         const GpuRect* destination, Window* window, Presentation* presentation) {
    // A window passed to the call overrides the device window.
    presentation->window = window ? window : parameters.deviceWindow;
    if (!IsWindow(presentation->window)) return kGpuErrorInvalidCall;
    presentation->from = source ? *source : backBuffer;
    // The source rectangle must lie inside the back buffer. The destination rectangle is not
    // checked against the client area.
    if (!GpuCore::IsInside(presentation->from, backBuffer)) return kGpuErrorInvalidCall;
    Rect client = ClientRectangle(presentation->window);
    presentation->onto = destination ? Rect{destination->left, destination->top, destination->right, destination->bottom}
                                     : Rect{0, 0, client.Width(), client.Height()};
    // Any interval other than immediate waits for one vertical blank before showing.
    presentation->waitForVerticalBlank = parameters.presentationInterval != kGpuPresentIntervalImmediate;
    return kGpuOk;
}

void ShowThroughWindowPiece(const Presentation& presentation, const GpuPixels::PixelBuffer& pixels,
                            std::vector<uint32_t>* converted) {
    const GpuRect& from = presentation.from;
    FramePixels frame;
    Rect shownPart{from.left, from.top, from.right, from.bottom};
    // 32-bit formats are shown straight from the buffer, with the source rectangle as the part
    // shown.
    if (pixels.format == GpuFormat::X8R8G8B8 || pixels.format == GpuFormat::A8R8G8B8) {
        frame = {reinterpret_cast<const uint32_t*>(pixels.pixels), pixels.width, pixels.height, pixels.pitch};
    } else {
        // Other formats are decoded only for the source rectangle, so the frame starts at that
        // rectangle's corner and the shown part becomes (0, 0)-(width, height).
        int width = from.right - from.left, height = from.bottom - from.top;
        converted->resize(size_t(width) * size_t(height));
        // The destination pitch is width * 4 bytes, because each converted pixel is one uint32_t.
        GpuPixels::DecodeRect(pixels, from, converted->data(), width * 4);
        frame = {converted->data(), width, height, width * 4};
        shownPart = {0, 0, width, height};
    }
    // A minimized window shows nothing; that is no failure.
    if (IsWindowMinimized(presentation.window)) return;
    // The wait comes after any conversion and just before the frame is handed to the window.
    if (presentation.waitForVerticalBlank) GpuCore::WaitForNextVerticalBlank();
    ShowWindowFrame(presentation.window, frame, shownPart, presentation.onto);
}

}  // namespace Platform::GpuRules
