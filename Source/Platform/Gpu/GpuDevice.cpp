// The CPU device: its resources, its states with the interface's defaults,
// and the calls that move pixels (clears, copies, draws, presentation).
// Draws compile the states into one setup for the rasterizer per call.
#include <algorithm>
#include <cstring>

#include "GpuCpu.h"

namespace Platform::GpuCpu {

// The CPU device keeps every piece of state as plain arrays and handles. Draw calls turn those
// states into one setup for the rasterizer. The constructor loads the defaults, and MakeCpuDevice
// must call MakeSurfaces afterwards before the device can be used. Until then renderTarget_ and
// swapChain_ stay null, and most calls dereference them.
class CpuDevice final : public Counted<GpuDevice> {
public:
    // Takes a reference on the system, which the destructor gives back. It records the current
    // loss generation so that Lost can tell later whether a loss has happened since this device
    // was made.
    CpuDevice(GpuSystem* system, bool extended, const GpuPresentParameters& parameters)
        : system_(system), extended_(extended), parameters_(parameters), generation_(LossGeneration()) {
        // This reference is paired with the Release in the destructor, so the system outlives
        // every device built on it.
        system_->AddRef();
        ++TheCounters().devices;
        // Defaults are loaded here, before MakeSurfaces runs. This order lets MakeSurfaces switch
        // ZEnable on over the default when it builds an automatic depth surface.
        SetDefaultStates();
    }
    // Gives back every reference the device holds: the swap chain, each bound texture, the render
    // target, the depth surface and the system. The live-device counter goes down by one.
    ~CpuDevice() override {
        // The swap chain was handed this device when it was built, so it is detached before the
        // device goes away.
        if (swapChain_) {
            swapChain_->Detach();
            swapChain_->Release();
        }
        // Textures bound through SetTexture each carry a reference taken there, and empty slots
        // are skipped.
        for (CpuTexture*& texture : textures_)
            if (texture) texture->Release();
        if (renderTarget_) renderTarget_->Release();
        if (depthStencil_) depthStencil_->Release();
        system_->Release();
        --TheCounters().devices;
    }

    // The back buffer, its swap chain and the automatic depth surface.
    GpuResult MakeSurfaces() {
        // The back buffer takes its format and size from the parameters. MakeCpuDevice has already
        // filled those in for a windowed device whose parameters left them zero or unknown.
        GpuSurfaceDescription description;
        description.format = parameters_.backBufferFormat;
        description.usage = kGpuUsageRenderTarget;
        description.width = parameters_.backBufferWidth;
        description.height = parameters_.backBufferHeight;
        // The back buffer can be locked only when the present flags ask for it.
        bool lockable = (parameters_.flags & kGpuPresentFlagLockableBackBuffer) != 0;
        CpuSurface* backBuffer = CpuSurface::Make(description, lockable);
        if (!backBuffer) return kGpuErrorOutOfVideoMemory;
        // The back buffer is handed to the swap chain. It is also kept as the first render target.
        swapChain_ = new CpuSwapChain(this, parameters_, backBuffer);
        // This extra reference belongs to renderTarget_. SetRenderTarget or the destructor
        // releases it, apart from whatever the swap chain holds.
        backBuffer->AddRef();
        renderTarget_ = backBuffer;
        // The automatic depth surface goes through the public creation path, so it gets the same
        // format and size checks as one the caller asks for. A failure here returns with the back
        // buffer already in place, and the destructor then gives it back.
        if (parameters_.enableAutoDepthStencil) {
            GpuSurface* depth = nullptr;
            GpuResult result = CreateDepthStencilSurface(parameters_.backBufferWidth, parameters_.backBufferHeight,
                                                         parameters_.autoDepthStencilFormat, 0, 0, true, &depth);
            if (result != kGpuOk) return result;
            depthStencil_ = static_cast<CpuSurface*>(depth);
            // Depth testing is on by default only when an automatic depth surface exists.
            // Otherwise SetDefaultStates leaves it off.
            renderStates_[size_t(GpuRenderState::ZEnable)] = kGpuDepthOn;
        }
        // The viewport and scissor can be set only once a render target exists, so this must come
        // after renderTarget_ is assigned.
        ResetViewportToTarget();
        return kGpuOk;
    }

    // A device counts as lost once the global loss generation has moved on from the value taken at
    // construction. Only a new device picks up the new generation.
    bool Lost() const { return generation_ != LossGeneration(); }

    // ---- Device ------------------------------------------------------------------------

    GpuResult TestCooperativeLevel() override { return Lost() ? kGpuErrorDeviceNotReset : kGpuOk; }

    // Fills the caps from CurrentCaps on each call, so the result follows whatever those caps
    // report at the time.
    GpuResult GetDeviceCaps(GpuCaps* caps) override {
        if (!caps) return kGpuErrorInvalidCall;
        *caps = CurrentCaps();
        return kGpuOk;
    }

    // Only swap chain 0 exists. The caller receives its own reference and must release it.
    GpuResult GetSwapChain(uint32_t index, GpuSwapChain** swapChain) override {
        // A testing step can force this call to fail. It then reports an invalid call just as a
        // bad index would.
        if (!swapChain || index != 0 || StepFails(Testing::GpuStep::GetSwapChain)) return kGpuErrorInvalidCall;
        swapChain_->AddRef();
        *swapChain = swapChain_;
        return kGpuOk;
    }

    // Only swap chain 0 is accepted. Checking the index and type of the back buffer is left to the
    // swap chain.
    GpuResult GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, GpuSurface** surface) override {
        if (swapChain != 0 || StepFails(Testing::GpuStep::GetBackBuffer)) return kGpuErrorInvalidCall;
        return swapChain_->GetBackBuffer(index, type, surface);
    }

    // The fourth argument is ignored. Presentation goes entirely through the one swap chain.
    GpuResult Present(const GpuRect* source, const GpuRect* destination, Window* window, const void*) override {
        return swapChain_->Present(source, destination, window, nullptr, 0);
    }

    // Latency can be set only on an extended device, from 0 to 16 frames. The stored value is not
    // read anywhere in this device.
    GpuResult SetMaximumFrameLatency(uint32_t frames) override {
        if (!extended_ || frames > 16) return kGpuErrorInvalidCall;
        maximumFrameLatency_ = frames;
        return kGpuOk;
    }

    // ---- Resources -------------------------------------------------------------------

    GpuResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                            GpuPool pool, GpuTexture** texture) override {
        // The out pointer is cleared before any check. Every failure after this point therefore
        // leaves it null.
        if (!texture) return kGpuErrorInvalidCall;
        *texture = nullptr;
        // The rules on size, caps, format and pool come before the injected failure. A test that
        // forces the allocation to fail still sees invalid arguments reported first.
        GpuResult check = CheckTexture(width, height, usage, format, pool);
        if (check != kGpuOk) return check;
        if (StepFails(Testing::GpuStep::CreateTexture)) return kGpuErrorOutOfVideoMemory;
        CpuTexture* made = CpuTexture::Make(width, height, levels, usage, format, pool);
        if (!made) return kGpuErrorOutOfVideoMemory;
        *texture = made;
        return kGpuOk;
    }

    // The fifth argument, the multisample quality, is ignored. Any offered multisample type is
    // accepted, and the surface is stored with one sample a pixel.
    GpuResult CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType,
                                 uint32_t, bool lockable, GpuSurface** surface) override {
        if (!surface) return kGpuErrorInvalidCall;
        *surface = nullptr;
        // A render target needs a format that is usable and marked renderable, an offered
        // multisample type, and a nonzero size. It is always placed in the default pool.
        GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(format);
        if (!IsUsable(format) || !info.renderTarget || !IsMultiSampleOffered(multiSampleType) || width == 0 ||
            height == 0)
            return kGpuErrorInvalidCall;
        if (StepFails(Testing::GpuStep::CreateRenderTarget)) return kGpuErrorOutOfVideoMemory;
        return MakeSurface(width, height, format, kGpuUsageRenderTarget, GpuPool::Default, lockable, surface);
    }

    // The last two unnamed arguments are ignored. Depth surfaces are never lockable, and discard
    // makes no difference here.
    GpuResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType,
                                        uint32_t, bool, GpuSurface** surface) override {
        if (!surface) return kGpuErrorInvalidCall;
        *surface = nullptr;
        // The format must be a depth format, which makes this the reverse of the check in
        // CreateOffscreenPlainSurface.
        if (!IsUsable(format) || !GpuPixels::DescribeFormat(format).depth || !IsMultiSampleOffered(multiSampleType) ||
            width == 0 || height == 0)
            return kGpuErrorInvalidCall;
        if (StepFails(Testing::GpuStep::CreateDepthStencilSurface)) return kGpuErrorOutOfVideoMemory;
        return MakeSurface(width, height, format, kGpuUsageDepthStencil, GpuPool::Default, false, surface);
    }

    GpuResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
                                          GpuSurface** surface) override {
        if (!surface) return kGpuErrorInvalidCall;
        *surface = nullptr;
        GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(format);
        // Plain surfaces reject depth formats and the managed pool. They are always lockable, so
        // the caller can reach their pixels.
        if (!IsUsable(format) || info.depth || pool == GpuPool::Managed || width == 0 || height == 0)
            return kGpuErrorInvalidCall;
        if (StepFails(Testing::GpuStep::CreateOffscreenPlainSurface)) return kGpuErrorOutOfVideoMemory;
        return MakeSurface(width, height, format, 0, pool, true, surface);
    }

    // ---- Transfers -----------------------------------------------------------------------

    GpuResult UpdateTexture(GpuTexture* source, GpuTexture* destination) override {
        auto* from = static_cast<CpuTexture*>(source);
        auto* to = static_cast<CpuTexture*>(destination);
        // Copies go only from a system-memory texture into a default-pool texture. Level 0 stands
        // for the pool of the whole texture.
        if (!from || !to || from->Level(0)->Description().pool != GpuPool::SystemMemory ||
            to->Level(0)->Description().pool != GpuPool::Default)
            return kGpuErrorInvalidCall;
        // The copy covers as many levels as the shorter chain has. For example, a 9-level source
        // into a 6-level destination copies levels 0 to 5.
        uint32_t levels = std::min(from->GetLevelCount(), to->GetLevelCount());
        // Every shared level is checked before any pixel moves. A mismatch at any level therefore
        // leaves the destination untouched.
        for (uint32_t level = 0; level < levels; ++level) {
            CpuSurface* a = from->Level(level);
            CpuSurface* b = to->Level(level);
            if (a->Description().format != b->Description().format || a->Description().width != b->Description().width ||
                a->Description().height != b->Description().height)
                return kGpuErrorInvalidCall;
        }
        // A lost device still validates its arguments and reports success, but it moves no pixels.
        if (Lost()) return kGpuOk;
        for (uint32_t level = 0; level < levels; ++level)
            GpuPixels::CopyRect(from->Level(level)->Pixels(), from->Level(level)->Bounds(), to->Level(level)->Pixels(),
                                {0, 0});
        return kGpuOk;
    }

    GpuResult UpdateSurface(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                            const GpuPoint* destinationPoint) override {
        auto* from = static_cast<CpuSurface*>(source);
        auto* to = static_cast<CpuSurface*>(destination);
        if (!from || !to || from->Description().pool != GpuPool::SystemMemory ||
            to->Description().pool != GpuPool::Default || from->Description().format != to->Description().format)
            return kGpuErrorInvalidCall;
        // With no rectangle, the whole source is copied.
        GpuRect area = sourceRect ? *sourceRect : from->Bounds();
        // With no destination point, the copy lands at the same coordinates it came from. For
        // example, source {10,20,50,60} with no point gives a landing area of {10,20,50,60}.
        GpuPoint at = destinationPoint ? *destinationPoint : GpuPoint{area.left, area.top};
        // The landing area has the source's size placed at the destination point. Source
        // {0,0,32,16} at point {100,40} gives landing {100,40,132,56}.
        GpuRect landing{at.x, at.y, at.x + (area.right - area.left), at.y + (area.bottom - area.top)};
        // Both areas must lie fully inside their surfaces. Nothing is clipped.
        if (!IsInside(area, from->Bounds()) || !IsInside(landing, to->Bounds())) return kGpuErrorInvalidCall;
        if (!Lost()) GpuPixels::CopyRect(from->Pixels(), area, to->Pixels(), at);
        return kGpuOk;
    }

    GpuResult StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                          const GpuRect* destinationRect, GpuTextureFilter filter) override {
        auto* from = static_cast<CpuSurface*>(source);
        auto* to = static_cast<CpuSurface*>(destination);
        // Stretching works only between default-pool colour surfaces. Depth is excluded on both
        // sides, and a compressed destination is refused.
        if (!from || !to || from->Description().pool != GpuPool::Default ||
            to->Description().pool != GpuPool::Default || IsDepth(from) || IsDepth(to) ||
            GpuPixels::DescribeFormat(to->Description().format).compressed)
            return kGpuErrorInvalidCall;
        GpuRect area = sourceRect ? *sourceRect : from->Bounds();
        // With no rectangles, the whole source stretches over the whole destination, scaling in
        // each direction as needed.
        GpuRect landing = destinationRect ? *destinationRect : to->Bounds();
        if (!IsInside(area, from->Bounds()) || !IsInside(landing, to->Bounds())) return kGpuErrorInvalidCall;
        if (!Lost())
            GpuPixels::StretchRect(from->Pixels(), area, to->Pixels(), landing,
                                   filter == kGpuFilterLinear ? kGpuFilterLinear : kGpuFilterPoint);
        return kGpuOk;
    }

    GpuResult GetRenderTargetData(GpuSurface* renderTarget, GpuSurface* destination) override {
        auto* from = static_cast<CpuSurface*>(renderTarget);
        auto* to = static_cast<CpuSurface*>(destination);
        // The source must be a render target. The destination must be a system-memory surface that
        // matches it exactly in format, width and height, because the copy is one whole-surface
        // copy to {0,0}.
        if (!from || !to || !(from->Description().usage & kGpuUsageRenderTarget) ||
            to->Description().pool != GpuPool::SystemMemory || from->Description().format != to->Description().format ||
            from->Description().width != to->Description().width ||
            from->Description().height != to->Description().height)
            return kGpuErrorInvalidCall;
        // Unlike the other transfers, this one reports the loss to the caller instead of quietly
        // doing nothing.
        if (Lost()) return kGpuErrorDeviceLost;
        GpuPixels::CopyRect(from->Pixels(), from->Bounds(), to->Pixels(), {0, 0});
        return kGpuOk;
    }

    // ---- Targets -------------------------------------------------------------------------

    // Setting the target resets the viewport and scissor rectangle to it.
    GpuResult SetRenderTarget(uint32_t index, GpuSurface* surface) override {
        // Only slot 0 exists, and a null target is refused, so the device always has a render
        // target to draw into.
        auto* target = static_cast<CpuSurface*>(surface);
        if (index != 0 || !target || !(target->Description().usage & kGpuUsageRenderTarget)) return kGpuErrorInvalidCall;
        // The reference is taken before the old one is released. Setting the target that is
        // already bound therefore cannot drop its count to zero in between.
        target->AddRef();
        renderTarget_->Release();
        renderTarget_ = target;
        ResetViewportToTarget();
        return kGpuOk;
    }

    GpuResult GetRenderTarget(uint32_t index, GpuSurface** surface) override {
        if (index != 0 || !surface) return kGpuErrorInvalidCall;
        renderTarget_->AddRef();
        *surface = renderTarget_;
        return kGpuOk;
    }

    // A null surface is accepted and unbinds depth. A non-null one must have a depth format.
    GpuResult SetDepthStencilSurface(GpuSurface* surface) override {
        auto* depth = static_cast<CpuSurface*>(surface);
        if (depth && !IsDepth(depth)) return kGpuErrorInvalidCall;
        // As in SetRenderTarget, the new reference comes first, so binding the same surface again
        // is harmless.
        if (depth) depth->AddRef();
        if (depthStencil_) depthStencil_->Release();
        depthStencil_ = depth;
        return kGpuOk;
    }

    // When no depth surface is bound, the out pointer is set to null and NotFound is returned,
    // with no reference taken.
    GpuResult GetDepthStencilSurface(GpuSurface** surface) override {
        if (!surface) return kGpuErrorInvalidCall;
        *surface = depthStencil_;
        if (!depthStencil_) return kGpuErrorNotFound;
        depthStencil_->AddRef();
        return kGpuOk;
    }

    // ---- Clearing and scenes ------------------------------------------------------------

    GpuResult Clear(uint32_t count, const GpuRect* rectangles, uint32_t flags, uint32_t colour, float z,
                    uint32_t) override {
        // A rectangle count and a rectangle pointer must come together. A count of zero with a
        // null pointer means the whole drawing area.
        if ((count != 0) != (rectangles != nullptr)) return kGpuErrorInvalidCall;
        // Clearing depth or stencil needs a bound depth surface. Stencil itself is never written
        // here.
        if ((flags & (kGpuClearZBuffer | kGpuClearStencil)) && !depthStencil_) return kGpuErrorInvalidCall;
        // The clear counter goes up before the loss check, so clears on a lost device still count.
        ++TheCounters().clears;
        if (Lost()) return kGpuOk;
        // Clears are held to the same area as drawing: the viewport inside the target, and the
        // scissor when scissor testing is on.
        GpuRect limit = DrawingClip();
        // The loop runs at least once. A count of zero does a single pass over the whole clip, and
        // count N does N passes, each cut down to the clip.
        for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
            GpuRect area = count ? Intersect(rectangles[i], limit) : limit;
            // A rectangle that lies wholly outside the clip comes out empty and is skipped.
            if (area.left >= area.right || area.top >= area.bottom) continue;
            if (flags & kGpuClearTarget) GpuPixels::FillRect(renderTarget_->Pixels(), area, colour);
            // The depth surface may differ in size from the target, so the area is cut down to its
            // bounds as well. The depth value is clamped to the range 0 to 1: 1.5 is written as 1,
            // and -0.2 as 0.
            if (flags & kGpuClearZBuffer)
                GpuPixels::FillDepth(depthStencil_->Pixels(), Intersect(area, depthStencil_->Bounds()),
                                     std::clamp(z, 0.0f, 1.0f));
        }
        return kGpuOk;
    }

    // Scenes cannot nest. A second BeginScene before EndScene fails. DrawPrimitiveUP refuses to
    // draw outside a scene.
    GpuResult BeginScene() override {
        if (inScene_) return kGpuErrorInvalidCall;
        inScene_ = true;
        return kGpuOk;
    }

    GpuResult EndScene() override {
        if (!inScene_) return kGpuErrorInvalidCall;
        inScene_ = false;
        return kGpuOk;
    }

    // ---- States ----------------------------------------------------------------------------

    GpuResult SetViewport(const GpuViewport* viewport) override {
        // A testing step can force this call to fail with an invalid-call result.
        if (!viewport || StepFails(Testing::GpuStep::SetViewport)) return kGpuErrorInvalidCall;
        GpuRect bounds = renderTarget_->Bounds();
        // The viewport must end within the current target. On a 640-wide target, x 600 with width
        // 64 reaches 664 and is refused, while width 40 is accepted.
        if (int64_t(viewport->x) + viewport->width > uint32_t(bounds.right) ||
            int64_t(viewport->y) + viewport->height > uint32_t(bounds.bottom))
            return kGpuErrorInvalidCall;
        // A later SetRenderTarget replaces this viewport with the full new target.
        viewport_ = *viewport;
        return kGpuOk;
    }

    GpuResult GetViewport(GpuViewport* viewport) override {
        if (!viewport) return kGpuErrorInvalidCall;
        *viewport = viewport_;
        return kGpuOk;
    }

    GpuResult SetScissorRect(const GpuRect* rectangle) override {
        if (!rectangle) return kGpuErrorInvalidCall;
        // The rectangle is stored unchecked. DrawingClip intersects it with the viewport and
        // target, and only while ScissorTestEnable is nonzero.
        scissor_ = *rectangle;
        return kGpuOk;
    }

    GpuResult SetRenderState(GpuRenderState state, uint32_t value) override {
        // The state is range-checked against the table size. The value itself is stored as given
        // and interpreted only when CompileStates reads it.
        if (uint32_t(state) >= kGpuRenderStateCount) return kGpuErrorInvalidCall;
        ++TheCounters().renderStateWrites;
        renderStates_[size_t(state)] = value;
        return kGpuOk;
    }

    GpuResult GetRenderState(GpuRenderState state, uint32_t* value) override {
        if (uint32_t(state) >= kGpuRenderStateCount || !value) return kGpuErrorInvalidCall;
        *value = renderStates_[size_t(state)];
        return kGpuOk;
    }

    GpuResult SetSamplerState(uint32_t sampler, GpuSamplerState state, uint32_t value) override {
        // Sampler and state indices are bounds-checked. Values are kept raw until CompileStates
        // converts them to filters and address modes.
        if (sampler >= kGpuSamplerCount || uint32_t(state) >= kGpuSamplerStateCount) return kGpuErrorInvalidCall;
        ++TheCounters().samplerStateWrites;
        samplerStates_[sampler][size_t(state)] = value;
        return kGpuOk;
    }

    GpuResult SetTextureStageState(uint32_t stage, GpuStageState state, uint32_t value) override {
        // As with samplers, only the stage and state indices are checked here.
        if (stage >= kGpuStageCount || uint32_t(state) >= kGpuStageStateCount) return kGpuErrorInvalidCall;
        ++TheCounters().stageStateWrites;
        stageStates_[stage][size_t(state)] = value;
        return kGpuOk;
    }

    GpuResult SetTexture(uint32_t stage, GpuTexture* texture) override {
        // Texture slots use the sampler count, and CompileStates pairs slot N with stage N.
        if (stage >= kGpuSamplerCount) return kGpuErrorInvalidCall;
        ++TheCounters().textureWrites;
        auto* cpuTexture = static_cast<CpuTexture*>(texture);
        // A null texture clears the slot. The new reference is taken before the old one is
        // released, so setting the same texture twice is harmless.
        if (cpuTexture) cpuTexture->AddRef();
        if (textures_[stage]) textures_[stage]->Release();
        textures_[stage] = cpuTexture;
        return kGpuOk;
    }

    GpuResult SetFVF(uint32_t fvf) override {
        // Any value is stored. LayoutOf checks it at draw time, so an unusable FVF surfaces as a
        // failed draw rather than a failed set.
        fvf_ = fvf;
        return kGpuOk;
    }

    GpuResult GetMaterial(GpuMaterial* material) override {
        if (!material) return kGpuErrorInvalidCall;
        *material = material_;
        return kGpuOk;
    }

    GpuResult SetMaterial(const GpuMaterial* material) override {
        if (!material) return kGpuErrorInvalidCall;
        // The material is stored and returned by GetMaterial. The draw setup built by
        // CompileStates does not read it.
        material_ = *material;
        return kGpuOk;
    }

    // Only the fixed-function path exists. Clearing a shader succeeds, while setting any shader is
    // refused.
    GpuResult SetVertexShader(const void* shader) override { return shader ? kGpuErrorInvalidCall : kGpuOk; }
    GpuResult SetPixelShader(const void* shader) override { return shader ? kGpuErrorInvalidCall : kGpuOk; }

    // ---- Drawing -----------------------------------------------------------------------------

    GpuResult DrawPrimitiveUP(GpuPrimitive type, uint32_t primitiveCount, const void* vertices,
                              uint32_t stride) override {
        GpuRaster::VertexLayout layout;
        // A draw needs an open scene, pre-transformed vertices whose layout fits the stride, a
        // known primitive type, and a count within the caps.
        if (!inScene_ || !vertices || !LayoutOf(fvf_, stride, &layout) || !IsPrimitive(type) ||
            primitiveCount > CurrentCaps().maxPrimitiveCount)
            return kGpuErrorInvalidCall;
        // The counters are updated after validation but before the loss and zero-count exits, so
        // they count accepted draws even when nothing is drawn.
        ++TheCounters().drawPrimitiveCalls;
        TheCounters().primitives += primitiveCount;
        if (Lost() || primitiveCount == 0) return kGpuOk;
        // The states are compiled fresh on every draw, so every Set call made before this draw
        // takes effect.
        GpuRaster::DrawSetup setup = CompileStates();
        GpuRaster::DrawPrimitives(setup, layout, type, primitiveCount, vertices, renderTarget_->Pixels(),
                                  setup.depthTest || setup.depthWrite ? &depthStencil_->Pixels() : nullptr);
        return kGpuOk;
    }

private:
    static bool IsDepth(const CpuSurface* surface) {
        // A surface counts as depth when its format's description says so, whatever the surface's
        // usage flags say.
        return GpuPixels::DescribeFormat(surface->Description().format).depth;
    }
    static bool IsUsable(GpuFormat format) {
        // A format must be supported by the pixel code and must not be withdrawn.
        return GpuPixels::DescribeFormat(format).supported && !IsFormatWithdrawn(format);
    }
    // Multisampled surfaces are stored and drawn one sample a pixel.
    static bool IsMultiSampleOffered(uint32_t type) { return type < 32 && (MultiSampleTypes() >> type & 1); }
    static bool IsPrimitive(GpuPrimitive type) {
        // This relies on the primitive enum keeping point lists through triangle fans as one
        // continuous range.
        return type >= GpuPrimitive::PointList && type <= GpuPrimitive::TriangleFan;
    }

    // The largest texture side: what the caps report, the device's own
    // limit when they report none.
    static uint32_t LargestTextureSide(uint32_t reported) { return reported ? reported : 4096; }

    GpuResult CheckTexture(uint32_t width, uint32_t height, uint32_t usage, GpuFormat format, GpuPool pool) {
        GpuCaps caps = CurrentCaps();
        GpuPixels::FormatInfo info = GpuPixels::DescribeFormat(format);
        if (width == 0 || height == 0 || width > LargestTextureSide(caps.maxTextureWidth) ||
            height > LargestTextureSide(caps.maxTextureHeight))
            return kGpuErrorInvalidCall;
        // A side is a power of two when clearing its lowest set bit leaves zero. 256 & 255 is 0
        // and passes, while 300 & 299 is not 0 and fails. Zero sides were already refused above.
        bool powerOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
        if ((caps.textureCaps & kGpuTextureCapsPowerOfTwo) && !powerOfTwo) return kGpuErrorInvalidCall;
        if ((caps.textureCaps & kGpuTextureCapsSquareOnly) && width != height) return kGpuErrorInvalidCall;
        if (!IsUsable(format) || info.depth) return kGpuErrorInvalidCall;
        // Renderable textures need a renderable format and the default pool.
        if ((usage & kGpuUsageRenderTarget) && (!info.renderTarget || pool != GpuPool::Default))
            return kGpuErrorInvalidCall;
        // Compressed textures need sides that are multiples of 4 unless both sides are at most 4.
        // So 2x2 and 4x2 pass, while 8x2 and 6x8 are refused.
        if (info.compressed && (width % 4 != 0 || height % 4 != 0) && (width > 4 || height > 4))
            return kGpuErrorInvalidCall;
        return kGpuOk;
    }

    GpuResult MakeSurface(uint32_t width, uint32_t height, GpuFormat format, uint32_t usage, GpuPool pool,
                          bool lockable, GpuSurface** surface) {
        GpuSurfaceDescription description;
        description.format = format;
        description.usage = usage;
        description.pool = pool;
        description.width = width;
        description.height = height;
        // The pool goes into the description, so later transfers can read it back through
        // Description().pool.
        CpuSurface* made = CpuSurface::Make(description, lockable);
        if (!made) return kGpuErrorOutOfVideoMemory;
        *surface = made;
        return kGpuOk;
    }

    static bool LayoutOf(uint32_t fvf, uint32_t stride, GpuRaster::VertexLayout* layout) {
        // Without the pre-transformed position flag, no layout is built and the draw is refused.
        if (!(fvf & kGpuFvfXyzRhw)) return false;  // only pre-transformed vertices
        // The first 16 bytes hold the position. Optional fields follow in a fixed order: diffuse,
        // then specular, then texture coordinates.
        int at = 16;
        if (fvf & kGpuFvfDiffuse) {
            layout->diffuse = at;
            at += 4;
        }
        if (fvf & kGpuFvfSpecular) {
            layout->specular = at;
            at += 4;
        }
        // Each coordinate set takes 8 bytes. More sets than there are stages is refused.
        layout->texCoordCount = int((fvf & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift);
        if (layout->texCoordCount > kGpuStageCount) return false;
        for (int i = 0; i < layout->texCoordCount; ++i, at += 8) layout->texCoord[i] = at;
        layout->stride = int(stride);
        // The stride may exceed the fields but not fall short of them. Diffuse plus one coordinate
        // set ends at 16+4+8 = 28, so a stride of 28 or more is accepted.
        return stride >= uint32_t(at);
    }

    void ResetViewportToTarget() {
        // The viewport spans the full target with depth from 0 to 1, and the scissor becomes the
        // target's bounds, so switching targets never leaves an old clip behind.
        GpuRect bounds = renderTarget_->Bounds();
        viewport_ = {0, 0, uint32_t(bounds.right), uint32_t(bounds.bottom), 0.0f, 1.0f};
        scissor_ = bounds;
    }

    // Where drawing and clearing may reach: the viewport inside the target,
    // crossed with the scissor rectangle while the scissor test is on.
    GpuRect DrawingClip() const {
        // The viewport becomes a rectangle and is cut down to the target. For example, viewport
        // {0,0,800,600} on a 640x480 target gives {0,0,640,480}, and an enabled scissor
        // {100,100,200,200} cuts that to the scissor.
        GpuRect area{int32_t(viewport_.x), int32_t(viewport_.y), int32_t(viewport_.x + viewport_.width),
                     int32_t(viewport_.y + viewport_.height)};
        area = Intersect(area, renderTarget_->Bounds());
        if (renderStates_[size_t(GpuRenderState::ScissorTestEnable)]) area = Intersect(area, scissor_);
        return area;
    }

    uint32_t State(GpuRenderState state) const { return renderStates_[size_t(state)]; }

    // Each state table entry is turned into the rasterizer's enum or value. Stage and sampler N
    // are paired with texture slot N.
    GpuRaster::DrawSetup CompileStates() const {
        GpuRaster::DrawSetup setup;
        for (int stage = 0; stage < kGpuStageCount; ++stage) {
            const uint32_t* states = stageStates_[stage];
            GpuRaster::StageSetup& out = setup.stages[stage];
            out.colourOperation = GpuTextureOperation(states[size_t(GpuStageState::ColourOperation)]);
            out.colourArgument0 = states[size_t(GpuStageState::ColourArgument0)];
            out.colourArgument1 = states[size_t(GpuStageState::ColourArgument1)];
            out.colourArgument2 = states[size_t(GpuStageState::ColourArgument2)];
            out.alphaOperation = GpuTextureOperation(states[size_t(GpuStageState::AlphaOperation)]);
            out.alphaArgument0 = states[size_t(GpuStageState::AlphaArgument0)];
            out.alphaArgument1 = states[size_t(GpuStageState::AlphaArgument1)];
            out.alphaArgument2 = states[size_t(GpuStageState::AlphaArgument2)];
            out.resultArgument = states[size_t(GpuStageState::ResultArgument)];
            // Only the low 16 bits of the coordinate index reach the rasterizer. Any flags kept in
            // the upper bits are dropped.
            out.texCoordIndex = states[size_t(GpuStageState::TexCoordIndex)] & 0xFFFF;
            out.constant = states[size_t(GpuStageState::Constant)];

            const uint32_t* sampler = samplerStates_[stage];
            GpuRaster::SamplerSetup& sampling = setup.samplers[stage];
            sampling.texture = textures_[stage] ? &textures_[stage]->View() : nullptr;
            sampling.magnification = GpuTextureFilter(sampler[size_t(GpuSamplerState::MagnificationFilter)]);
            sampling.minification = GpuTextureFilter(sampler[size_t(GpuSamplerState::MinificationFilter)]);
            sampling.mip = GpuTextureFilter(sampler[size_t(GpuSamplerState::MipFilter)]);
            sampling.addressU = GpuTextureAddress(sampler[size_t(GpuSamplerState::AddressU)]);
            sampling.addressV = GpuTextureAddress(sampler[size_t(GpuSamplerState::AddressV)]);
            sampling.borderColour = sampler[size_t(GpuSamplerState::BorderColour)];
        }
        setup.textureFactor = State(GpuRenderState::TextureFactor);
        setup.shade = GpuShade(State(GpuRenderState::ShadeMode));
        setup.fill = GpuFill(State(GpuRenderState::FillMode));
        setup.cull = GpuCull(State(GpuRenderState::CullMode));
        setup.specularEnable = State(GpuRenderState::SpecularEnable) != 0;
        setup.alphaTest = State(GpuRenderState::AlphaTestEnable) != 0;
        setup.alphaFunction = GpuCompare(State(GpuRenderState::AlphaFunction));
        // The alpha reference is clamped to a byte: 300 becomes 255.
        setup.alphaReference = uint8_t(std::min<uint32_t>(State(GpuRenderState::AlphaReference), 255));
        setup.blend = State(GpuRenderState::AlphaBlendEnable) != 0;
        setup.sourceBlend = GpuBlend(State(GpuRenderState::SourceBlend));
        setup.destinationBlend = GpuBlend(State(GpuRenderState::DestinationBlend));
        setup.blendOperation = GpuBlendOperation(State(GpuRenderState::BlendOperation));
        setup.separateAlphaBlend = State(GpuRenderState::SeparateAlphaBlendEnable) != 0;
        setup.sourceBlendAlpha = GpuBlend(State(GpuRenderState::SourceBlendAlpha));
        setup.destinationBlendAlpha = GpuBlend(State(GpuRenderState::DestinationBlendAlpha));
        setup.blendOperationAlpha = GpuBlendOperation(State(GpuRenderState::BlendOperationAlpha));
        setup.blendFactor = State(GpuRenderState::BlendFactor);
        // Depth is used only when a depth surface is bound, ZEnable is not off, and the surface is
        // at least as large as the target in both directions. A smaller depth surface switches
        // both the test and the write off.
        bool depth = depthStencil_ && State(GpuRenderState::ZEnable) != kGpuDepthOff &&
                     depthStencil_->Description().width >= renderTarget_->Description().width &&
                     depthStencil_->Description().height >= renderTarget_->Description().height;
        setup.depthTest = depth;
        setup.depthWrite = depth && State(GpuRenderState::ZWriteEnable) != 0;
        setup.depthFunction = GpuCompare(State(GpuRenderState::ZFunction));
        uint32_t bias = State(GpuRenderState::DepthBias);
        // The bias state holds the bits of a float, so it is copied bit for bit rather than
        // converted. For example, the bits of 0.5f come through as 0.5.
        std::memcpy(&setup.depthBias, &bias, sizeof bias);
        // Only the four low bits of the colour write mask are used.
        setup.colourWriteMask = State(GpuRenderState::ColourWriteEnable) & 0xF;
        // Drawing is held to the same area as Clear.
        setup.clip = DrawingClip();
        return setup;
    }

    // The interface's initial states.
    void SetDefaultStates() {
        // Every state not named here stays zero from the array initialisers.
        auto set = [this](GpuRenderState state, uint32_t value) { renderStates_[size_t(state)] = value; };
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
        // FogEnd holds a float, so the bits of 1.0f are stored rather than the integer 1.
        float one = 1.0f;
        std::memcpy(&renderStates_[size_t(GpuRenderState::FogEnd)], &one, sizeof one);
        for (int stage = 0; stage < kGpuStageCount; ++stage) {
            uint32_t* states = stageStates_[stage];
            // Only stage 0 is enabled by default. It modulates colour and selects argument 1 for
            // alpha, and each later stage starts disabled.
            states[size_t(GpuStageState::ColourOperation)] = stage == 0 ? kGpuOpModulate : kGpuOpDisable;
            states[size_t(GpuStageState::AlphaOperation)] = stage == 0 ? kGpuOpSelectArgument1 : kGpuOpDisable;
            states[size_t(GpuStageState::ColourArgument1)] = kGpuArgTexture;
            states[size_t(GpuStageState::ColourArgument2)] = kGpuArgCurrent;
            states[size_t(GpuStageState::AlphaArgument1)] = kGpuArgTexture;
            states[size_t(GpuStageState::AlphaArgument2)] = kGpuArgCurrent;
            states[size_t(GpuStageState::ColourArgument0)] = kGpuArgCurrent;
            states[size_t(GpuStageState::AlphaArgument0)] = kGpuArgCurrent;
            states[size_t(GpuStageState::ResultArgument)] = kGpuArgCurrent;
            // By default each stage reads the coordinate set with its own number.
            states[size_t(GpuStageState::TexCoordIndex)] = uint32_t(stage);
        }
        // Every sampler starts with wrapping on all three axes, point filtering, no mip filtering
        // and an anisotropy of 1.
        for (auto& sampler : samplerStates_) {
            sampler[size_t(GpuSamplerState::AddressU)] = kGpuAddressWrap;
            sampler[size_t(GpuSamplerState::AddressV)] = kGpuAddressWrap;
            sampler[size_t(GpuSamplerState::AddressW)] = kGpuAddressWrap;
            sampler[size_t(GpuSamplerState::MagnificationFilter)] = kGpuFilterPoint;
            sampler[size_t(GpuSamplerState::MinificationFilter)] = kGpuFilterPoint;
            sampler[size_t(GpuSamplerState::MipFilter)] = kGpuFilterNone;
            sampler[size_t(GpuSamplerState::MaxAnisotropy)] = 1;
        }
    }

    // The system is held by reference from the constructor to the destructor.
    GpuSystem* system_;
    bool extended_;
    GpuPresentParameters parameters_;
    // The loss generation taken at construction. Lost compares it with the current one.
    uint32_t generation_;
    CpuSwapChain* swapChain_ = nullptr;
    // Never null once MakeSurfaces has run, because SetRenderTarget refuses null. Viewport, clip
    // and draw code all dereference it.
    CpuSurface* renderTarget_ = nullptr;
    // May be null. Clear, CompileStates and GetDepthStencilSurface each check for that.
    CpuSurface* depthStencil_ = nullptr;
    uint32_t renderStates_[kGpuRenderStateCount] = {};
    uint32_t samplerStates_[kGpuSamplerCount][kGpuSamplerStateCount] = {};
    uint32_t stageStates_[kGpuStageCount][kGpuStageStateCount] = {};
    // Each non-null slot holds a reference taken in SetTexture.
    CpuTexture* textures_[kGpuSamplerCount] = {};
    uint32_t fvf_ = 0;
    GpuViewport viewport_;
    GpuRect scissor_;
    GpuMaterial material_;
    // Starts at 3. SetMaximumFrameLatency can change it on extended devices only.
    uint32_t maximumFrameLatency_ = 3;
    // Set by BeginScene and cleared by EndScene. Draws need it set.
    bool inScene_ = false;
};

// Lets code outside the class ask whether a device has missed a loss since it was made.
bool IsLost(const CpuDevice* device) { return device->Lost(); }

GpuResult MakeCpuDevice(GpuSystem* system, bool extended, Window* focusWindow, GpuPresentParameters* parameters,
                        GpuDevice** device) {
    // An explicit device window comes first, and the focus window is the fallback. Whichever is
    // chosen must be a real window.
    Window* window = parameters->deviceWindow ? parameters->deviceWindow : focusWindow;
    if (!IsWindow(window)) return kGpuErrorInvalidCall;
    // A window's device takes the client size and the desktop's format when
    // the parameters leave them open.
    if (parameters->windowed) {
        Rect client = ClientRectangle(window);
        // An empty client area still gives a 1x1 back buffer, since surface creation refuses a
        // zero size.
        if (parameters->backBufferWidth == 0) parameters->backBufferWidth = uint32_t(std::max(client.Width(), 1));
        if (parameters->backBufferHeight == 0) parameters->backBufferHeight = uint32_t(std::max(client.Height(), 1));
        if (parameters->backBufferFormat == GpuFormat::Unknown) {
            GpuDisplayMode desktop;
            // The desktop format of adapter 0 is taken as the back buffer format.
            system->GetAdapterDisplayMode(0, &desktop);
            parameters->backBufferFormat = desktop.format;
        }
    }
    // A back buffer count of zero means one. The chosen window is also written back, so the
    // caller's parameters show what the device actually uses.
    if (parameters->backBufferCount == 0) parameters->backBufferCount = 1;
    parameters->deviceWindow = window;
    // The device copies the completed parameters. MakeSurfaces must succeed before it is handed
    // out.
    auto* made = new CpuDevice(system, extended, *parameters);
    GpuResult result = made->MakeSurfaces();
    if (result != kGpuOk) {
        // On failure the partly built device is released rather than returned, the error is passed
        // on, and *device is not written.
        made->Release();
        return result;
    }
    *device = made;
    return kGpuOk;
}

}  // namespace Platform::GpuCpu
