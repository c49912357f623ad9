// What every device does the same way, whatever does its pixel work: its
// states with the interface's defaults, the targets, the scene bracket,
// device loss, and the checks each call makes before the back end acts.
//
// A back end derives Derived from DeviceCore<Derived, Surface, Texture,
// SwapChain> and provides:
//   Surface* MakeOwnSurface(const GpuSurfaceDescription&, bool lockable);
//   Texture* MakeTexture(width, height, levels, usage, format, pool);
//   SwapChain* MakeSwapChain(Surface* backBuffer);
//   GpuCaps Caps() const;  bool Offers(GpuFormat, uint32_t usage) const;
//   void ClearArea(const GpuRect&, uint32_t flags, uint32_t colour, float z);
//   void DrawChecked(GpuPrimitive, uint32_t primitives, const void* vertices,
//                    const VertexLayout&, uint32_t changes);
// where changes holds the StateChange bits set since the last DrawChecked,
// and record_ the states translated.
//   void CopyRect(Surface& from, const GpuRect&, Surface& to, GpuPoint);
//   bool Stretch(Surface& from, const GpuRect&, Surface& to, const GpuRect&, bool linear);
//   bool ReadTarget(Surface& from, Surface& to);
#pragma once

#include <algorithm>

#include "Platform/Gpu/Core/GpuCore.h"
#include "Platform/Gpu/Core/GpuCoreRules.h"
#include "Platform/Gpu/Core/GpuCoreStates.h"

namespace Platform::GpuCore {

// Shared base that each back end derives from, with Derived as itself. Self() casts to Derived, so
// the back-end hooks are called without virtual dispatch. The device holds one reference on each
// object it keeps: the system, the swap chain, the render target, the depth surface and every
// bound texture. The destructor releases each of these. MakeSurfaces must run before any call that
// touches renderTarget_ or swapChain_, because those pointers start as null and are used
// unchecked.
template <class Derived, class Surface, class Texture, class SwapChain>
class DeviceCore : public GpuCore::Counted<GpuDevice> {
public:
    // generation_ records the loss generation at the moment of construction, so Lost() turns true
    // once the global generation moves past it. The default states are written straight into the
    // arrays, and changes_ already starts as kChangedEverything.
    DeviceCore(GpuSystem* system, bool extended, const GpuPresentParameters& parameters)
        : system_(system), extended_(extended), parameters_(parameters), generation_(GpuCore::LossGeneration()) {
        system_->AddRef();
        ++GpuCore::TheCounters().devices;
        GpuRules::SetDefaultStates(renderStates_, samplerStates_, stageStates_);
    }
    // Undoes the references taken by the constructor, MakeSurfaces and the setters. The swap chain
    // is detached before it is released, and the device counter drops last.
    ~DeviceCore() override {
        if (swapChain_) {
            swapChain_->Detach();
            swapChain_->Release();
        }
        for (Texture*& texture : textures_)
            if (texture) texture->Release();
        if (renderTarget_) renderTarget_->Release();
        if (depthStencil_) depthStencil_->Release();
        system_->Release();
        --GpuCore::TheCounters().devices;
    }

    // The back buffer, its swap chain and the automatic depth surface.
    GpuResult MakeSurfaces() {
        GpuSurfaceDescription description;
        description.format = parameters_.backBufferFormat;
        description.usage = kGpuUsageRenderTarget;
        description.width = parameters_.backBufferWidth;
        description.height = parameters_.backBufferHeight;
        // Only the lockable-back-buffer presentation flag decides whether the back buffer can be
        // locked.
        bool lockable = (parameters_.flags & kGpuPresentFlagLockableBackBuffer) != 0;
        Surface* backBuffer = Self().MakeOwnSurface(description, lockable);
        // A failed back buffer leaves swapChain_ and renderTarget_ null.
        if (!backBuffer) return kGpuErrorOutOfVideoMemory;
        swapChain_ = Self().MakeSwapChain(backBuffer);
        // The render target slot takes its own reference, separate from the one handed to
        // MakeSwapChain. SetRenderTarget's Release of the old target then cannot drop the swap
        // chain's reference.
        backBuffer->AddRef();
        renderTarget_ = backBuffer;
        if (parameters_.enableAutoDepthStencil) {
            GpuSurface* depth = nullptr;
            // The automatic depth surface goes through the public creation path, so it meets the
            // same format checks and test-step failures. An error is returned as is, and the swap
            // chain and target already set are left for the destructor to release.
            GpuResult result = CreateDepthStencilSurface(parameters_.backBufferWidth, parameters_.backBufferHeight,
                                                         parameters_.autoDepthStencilFormat, 0, 0, true, &depth);
            if (result != kGpuOk) return result;
            depthStencil_ = static_cast<Surface*>(depth);
            // The depth test is switched on here only because a depth surface now exists,
            // overriding the default state.
            renderStates_[size_t(GpuRenderState::ZEnable)] = kGpuDepthOn;
        }
        // The viewport and scissor start as the full back buffer.
        ResetViewportToTarget();
        return kGpuOk;
    }

    // A device becomes lost as soon as the global loss generation differs from the one captured at
    // construction. This class never updates generation_ itself.
    bool Lost() const { return generation_ != GpuCore::LossGeneration(); }

    // ---- Device ------------------------------------------------------------------------

    GpuResult TestCooperativeLevel() override { return Lost() ? kGpuErrorDeviceNotReset : kGpuOk; }

    GpuResult GetDeviceCaps(GpuCaps* caps) override {
        if (!caps) return kGpuErrorInvalidCall;
        *caps = Self().Caps();
        return kGpuOk;
    }

    GpuResult GetSwapChain(uint32_t index, GpuSwapChain** swapChain) override {
        // Only swap chain 0 exists. StepFails lets a test force this call to fail. The caller
        // receives an added reference and must release it.
        if (!swapChain || index != 0 || GpuCore::StepFails(Testing::GpuStep::GetSwapChain)) return kGpuErrorInvalidCall;
        swapChain_->AddRef();
        *swapChain = swapChain_;
        return kGpuOk;
    }

    GpuResult GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, GpuSurface** surface) override {
        // Only the chain index is checked here; the buffer index and type are judged by the swap
        // chain.
        if (swapChain != 0 || GpuCore::StepFails(Testing::GpuStep::GetBackBuffer)) return kGpuErrorInvalidCall;
        return swapChain_->GetBackBuffer(index, type, surface);
    }

    GpuResult Present(const GpuRect* source, const GpuRect* destination, Window* window, const void*) override {
        // The final argument is dropped, and the swap chain is always given nullptr and 0 for its
        // extra parameters.
        return swapChain_->Present(source, destination, window, nullptr, 0);
    }

    GpuResult SetMaximumFrameLatency(uint32_t frames) override {
        // Only extended devices accept a latency, and only from 0 to 16; for example, 17 is
        // refused.
        if (!extended_ || frames > 16) return kGpuErrorInvalidCall;
        maximumFrameLatency_ = frames;
        return kGpuOk;
    }

    // ---- Resources -------------------------------------------------------------------

    GpuResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                            GpuPool pool, GpuTexture** texture) override {
        // The out pointer is cleared before any check, so every failing return leaves it null.
        if (!texture) return kGpuErrorInvalidCall;
        *texture = nullptr;
        GpuResult check = GpuRules::CheckTexture(Self().Caps(), width, height, usage, format, pool);
        if (check != kGpuOk) return check;
        // Only the render-target bit of usage is passed to Offers. For example, a usage of render
        // target plus other bits is asked about as render target alone.
        if (!Self().Offers(format, usage & kGpuUsageRenderTarget)) return kGpuErrorInvalidCall;
        // A forced step failure reports the same error as a real allocation failure, so callers
        // exercise one error path.
        if (GpuCore::StepFails(Testing::GpuStep::CreateTexture)) return kGpuErrorOutOfVideoMemory;
        Texture* made = Self().MakeTexture(width, height, levels, usage, format, pool);
        if (!made) return kGpuErrorOutOfVideoMemory;
        // The counter counts only textures that were actually made.
        ++TheCounters().texturesMade;
        *texture = made;
        return kGpuOk;
    }

    GpuResult CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType,
                                 uint32_t, bool lockable, GpuSurface** surface) override {
        // The rule check is evaluated before MakeSurface runs, but MakeSurface tests the out
        // pointer first, so a null out pointer wins over a rule failure. The unnamed argument is
        // ignored.
        return MakeSurface(GpuRules::CheckRenderTarget(width, height, format, multiSampleType),
                           Testing::GpuStep::CreateRenderTarget,
                           Describe(width, height, format, kGpuUsageRenderTarget, GpuPool::Default), lockable, surface);
    }

    GpuResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType,
                                        uint32_t, bool, GpuSurface** surface) override {
        // Depth surfaces are never lockable, and the lockable argument is ignored.
        return MakeSurface(GpuRules::CheckDepthSurface(width, height, format, multiSampleType),
                           Testing::GpuStep::CreateDepthStencilSurface,
                           Describe(width, height, format, kGpuUsageDepthStencil, GpuPool::Default), false, surface);
    }

    GpuResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
                                          GpuSurface** surface) override {
        // Plain surfaces carry no usage bits and are always made lockable.
        return MakeSurface(GpuRules::CheckPlainSurface(width, height, format, pool),
                           Testing::GpuStep::CreateOffscreenPlainSurface, Describe(width, height, format, 0, pool),
                           true, surface);
    }

    // ---- Transfers -----------------------------------------------------------------------

    GpuResult UpdateTexture(GpuTexture* source, GpuTexture* destination) override {
        auto* from = static_cast<Texture*>(source);
        auto* to = static_cast<Texture*>(destination);
        // static_cast keeps null as null, so this test catches null interfaces after the cast.
        if (!from || !to) return kGpuErrorInvalidCall;
        // Only the levels both textures have take part. For example, with 9 and 6 levels, levels 0
        // to 5 are checked and copied.
        uint32_t levels = std::min(from->GetLevelCount(), to->GetLevelCount());
        // Every level is validated before any copy. A mismatch at a late level therefore fails the
        // call with nothing copied.
        for (uint32_t level = 0; level < levels; ++level)
            if (GpuRules::CheckTextureLevels(from->Level(level)->Description(), to->Level(level)->Description()) !=
                kGpuOk)
                return kGpuErrorInvalidCall;
        // A lost device still validates its arguments but skips the copy and reports success.
        if (Lost()) return kGpuOk;
        for (uint32_t level = 0; level < levels; ++level)
            Self().CopyRect(*from->Level(level), from->Level(level)->Bounds(), *to->Level(level), {0, 0});
        return kGpuOk;
    }

    GpuResult UpdateSurface(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                            const GpuPoint* destinationPoint) override {
        auto* from = static_cast<Surface*>(source);
        auto* to = static_cast<Surface*>(destination);
        GpuRect area;
        GpuPoint at;
        // CheckUpdateSurface fills area and at from the optional rectangle and point, so the copy
        // below uses only the resolved values.
        if (!from || !to ||
            GpuRules::CheckUpdateSurface(from->Description(), to->Description(), sourceRect, destinationPoint, &area,
                                         &at) != kGpuOk)
            return kGpuErrorInvalidCall;
        // When lost, the copy is skipped and the call still succeeds, as in UpdateTexture.
        if (!Lost()) Self().CopyRect(*from, area, *to, at);
        return kGpuOk;
    }

    GpuResult StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                          const GpuRect* destinationRect, GpuTextureFilter filter) override {
        auto* from = static_cast<Surface*>(source);
        auto* to = static_cast<Surface*>(destination);
        GpuRect area, landing;
        if (!from || !to ||
            GpuRules::CheckStretchRect(from->Description(), to->Description(), sourceRect, destinationRect, &area,
                                       &landing) != kGpuOk)
            return kGpuErrorInvalidCall;
        if (Lost()) return kGpuOk;
        // Only kGpuFilterLinear selects linear filtering; every other filter value stretches
        // without it. A false result from the back end becomes an invalid-call error.
        return Self().Stretch(*from, area, *to, landing, filter == kGpuFilterLinear) ? kGpuOk : kGpuErrorInvalidCall;
    }

    GpuResult GetRenderTargetData(GpuSurface* renderTarget, GpuSurface* destination) override {
        auto* from = static_cast<Surface*>(renderTarget);
        auto* to = static_cast<Surface*>(destination);
        if (!from || !to || GpuRules::CheckRenderTargetData(from->Description(), to->Description()) != kGpuOk)
            return kGpuErrorInvalidCall;
        // Unlike the other transfers, reading a target back on a lost device reports the loss
        // instead of succeeding.
        if (Lost()) return kGpuErrorDeviceLost;
        return Self().ReadTarget(*from, *to) ? kGpuOk : kGpuErrorInvalidCall;
    }

    // ---- Targets -------------------------------------------------------------------------

    // Setting the target resets the viewport and scissor rectangle to it.
    GpuResult SetRenderTarget(uint32_t index, GpuSurface* surface) override {
        auto* target = static_cast<Surface*>(surface);
        // Only slot 0 exists, and null is refused. Once MakeSurfaces has run, renderTarget_ is
        // therefore never null.
        if (index != 0 || !target || !(target->Description().usage & kGpuUsageRenderTarget)) return kGpuErrorInvalidCall;
        // The new target is referenced before the old one is released. Setting the current target
        // again therefore never drops its last reference mid-call.
        target->AddRef();
        renderTarget_->Release();
        renderTarget_ = target;
        ResetViewportToTarget();
        // Targets are marked changed even when the same surface is set again.
        changes_ |= kChangedTargets;
        return kGpuOk;
    }

    GpuResult GetRenderTarget(uint32_t index, GpuSurface** surface) override {
        if (index != 0 || !surface) return kGpuErrorInvalidCall;
        // The caller receives an added reference.
        renderTarget_->AddRef();
        *surface = renderTarget_;
        return kGpuOk;
    }

    GpuResult SetDepthStencilSurface(GpuSurface* surface) override {
        auto* depth = static_cast<Surface*>(surface);
        // Null is accepted and unbinds the depth surface; a non-null surface must have a depth
        // format.
        if (depth && !GpuRules::IsDepthFormat(depth->Description().format)) return kGpuErrorInvalidCall;
        // The new surface is referenced before the old one is released, for the same reason as in
        // SetRenderTarget.
        if (depth) depth->AddRef();
        if (depthStencil_) depthStencil_->Release();
        depthStencil_ = depth;
        changes_ |= kChangedTargets;
        return kGpuOk;
    }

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
        // count and rectangles must agree. For example, count 2 with null rectangles, or count 0
        // with a pointer, is refused. The last argument is unused.
        if ((count != 0) != (rectangles != nullptr)) return kGpuErrorInvalidCall;
        // Clearing depth or stencil needs a bound depth surface.
        if ((flags & (kGpuClearZBuffer | kGpuClearStencil)) && !depthStencil_) return kGpuErrorInvalidCall;
        // Clears are counted before the loss test, so calls on a lost device are counted too.
        ++GpuCore::TheCounters().clears;
        if (Lost()) return kGpuOk;
        // The limit comes from the viewport, the target bounds and, when the scissor test is on,
        // the scissor rectangle.
        GpuRect limit = DrawingClip();
        // With count 0 the loop runs once and clears the whole limit. Otherwise each rectangle is
        // cut to the limit, and empty results are skipped. z is clamped, so 1.5 clears to 1.
        for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
            GpuRect area = count ? GpuCore::Intersect(rectangles[i], limit) : limit;
            if (area.left < area.right && area.top < area.bottom)
                Self().ClearArea(area, flags, colour, std::clamp(z, 0.0f, 1.0f));
        }
        return kGpuOk;
    }

    GpuResult BeginScene() override {
        // Scenes do not nest: a second BeginScene fails until EndScene. Draws are refused outside
        // a scene.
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
        if (!viewport || GpuCore::StepFails(Testing::GpuStep::SetViewport)) return kGpuErrorInvalidCall;
        // The target's bounds are used as its size, which relies on them starting at 0.
        GpuRect bounds = renderTarget_->Bounds();
        // The sums are widened to 64 bits so that x plus width cannot wrap. For example, on a
        // 640-wide target, x 600 with width 100 gives 700 and is refused. The depth range is not
        // checked.
        if (int64_t(viewport->x) + viewport->width > uint32_t(bounds.right) ||
            int64_t(viewport->y) + viewport->height > uint32_t(bounds.bottom))
            return kGpuErrorInvalidCall;
        viewport_ = *viewport;
        changes_ |= kChangedClip;
        return kGpuOk;
    }

    GpuResult GetViewport(GpuViewport* viewport) override {
        if (!viewport) return kGpuErrorInvalidCall;
        *viewport = viewport_;
        return kGpuOk;
    }

    GpuResult SetScissorRect(const GpuRect* rectangle) override {
        // The scissor is stored without checking it against the target; DrawingClip intersects it
        // later.
        if (!rectangle) return kGpuErrorInvalidCall;
        scissor_ = *rectangle;
        changes_ |= kChangedClip;
        return kGpuOk;
    }

    GpuResult SetRenderState(GpuRenderState state, uint32_t value) override {
        if (uint32_t(state) >= kGpuRenderStateCount) return kGpuErrorInvalidCall;
        // Every write is counted, but Change marks a change only when the value differs.
        ++GpuCore::TheCounters().renderStateWrites;
        Change(renderStates_[size_t(state)], value, kChangedRenderStates);
        return kGpuOk;
    }

    GpuResult GetRenderState(GpuRenderState state, uint32_t* value) override {
        if (uint32_t(state) >= kGpuRenderStateCount || !value) return kGpuErrorInvalidCall;
        *value = renderStates_[size_t(state)];
        return kGpuOk;
    }

    GpuResult SetSamplerState(uint32_t sampler, GpuSamplerState state, uint32_t value) override {
        // Both the sampler index and the state are range-checked against their counts.
        if (sampler >= kGpuSamplerCount || uint32_t(state) >= kGpuSamplerStateCount) return kGpuErrorInvalidCall;
        ++GpuCore::TheCounters().samplerStateWrites;
        Change(samplerStates_[sampler][size_t(state)], value, kChangedSamplerStates);
        return kGpuOk;
    }

    GpuResult SetTextureStageState(uint32_t stage, GpuStageState state, uint32_t value) override {
        if (stage >= kGpuStageCount || uint32_t(state) >= kGpuStageStateCount) return kGpuErrorInvalidCall;
        ++GpuCore::TheCounters().stageStateWrites;
        Change(stageStates_[stage][size_t(state)], value, kChangedStageStates);
        return kGpuOk;
    }

    GpuResult SetTexture(uint32_t stage, GpuTexture* texture) override {
        // Texture slots are bounded by the sampler count.
        if (stage >= kGpuSamplerCount) return kGpuErrorInvalidCall;
        ++GpuCore::TheCounters().textureWrites;
        auto* ours = static_cast<Texture*>(texture);
        // The reference is added before the old texture is released, so rebinding the same texture
        // keeps it alive. A change is marked only when the pointer differs.
        if (ours) ours->AddRef();
        if (textures_[stage]) textures_[stage]->Release();
        if (textures_[stage] != ours) changes_ |= kChangedTextures;
        textures_[stage] = ours;
        return kGpuOk;
    }

    GpuResult SetFVF(uint32_t fvf) override {
        // The value is not checked here; DrawPrimitiveUP turns it into a layout and refuses it if
        // it has none.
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
        // The material is stored without setting any change bit.
        material_ = *material;
        return kGpuOk;
    }

    // No programmable stages: only null is accepted.
    GpuResult SetVertexShader(const void* shader) override { return shader ? kGpuErrorInvalidCall : kGpuOk; }
    // Null is the only accepted value, meaning no shader.
    GpuResult SetPixelShader(const void* shader) override { return shader ? kGpuErrorInvalidCall : kGpuOk; }

    // ---- Drawing -----------------------------------------------------------------------------

    GpuResult DrawPrimitiveUP(GpuPrimitive type, uint32_t primitiveCount, const void* vertices,
                              uint32_t stride) override {
        // layout is filled by VertexLayoutOf from fvf_ and stride.
        VertexLayout layout;
        // The primitive limit comes from GpuCore::CurrentCaps rather than Self().Caps().
        if (!inScene_ || !vertices || !GpuRules::VertexLayoutOf(fvf_, stride, &layout) ||
            !GpuRules::IsPrimitive(type) || primitiveCount > GpuCore::CurrentCaps().maxPrimitiveCount)
            return kGpuErrorInvalidCall;
        // Draws and primitives are counted before the loss and zero tests.
        ++GpuCore::TheCounters().drawPrimitiveCalls;
        GpuCore::TheCounters().primitives += primitiveCount;
        // A zero-primitive or lost draw leaves changes_ untouched, so the changes stay pending for
        // the next draw that reaches the back end.
        if (Lost() || primitiveCount == 0) return kGpuOk;
        Self().DrawChecked(type, primitiveCount, vertices, layout, TakeChanges());
        return kGpuOk;
    }

protected:
    // Derived& Self() casts to the derived class, so the back-end hooks are called without virtual
    // dispatch.
    Derived& Self() { return static_cast<Derived&>(*this); }

    uint32_t State(GpuRenderState state) const { return renderStates_[size_t(state)]; }

    // A state write that changes the value marks what it changed.
    void Change(uint32_t& state, uint32_t value, StateChange change) {
        // The value is stored even when it is unchanged; only a real difference sets the bit.
        if (state != value) changes_ |= change;
        state = value;
    }

    // The changes since the last draw, with the record translated for them.
    uint32_t TakeChanges() {
        const uint32_t changes = changes_;
        // States are translated into record_ only when a change touches bits the record depends
        // on. The change set is passed along so that translation knows which groups moved.
        if (changes & kChangesOfRecord) {
            TranslateStates(renderStates_, stageStates_, samplerStates_, changes, &record_);
            ++GpuCore::TheCounters().stateTranslations;
        }
        // The bits are cleared only after being copied, so the next draw sees only the changes
        // made after this one.
        changes_ = 0;
        return changes;
    }

    void ResetViewportToTarget() {
        GpuRect bounds = renderTarget_->Bounds();
        // The viewport covers the whole target, with depth from 0 to 1.
        viewport_ = {0, 0, uint32_t(bounds.right), uint32_t(bounds.bottom), 0.0f, 1.0f};
        scissor_ = bounds;
    }

    GpuRect DrawingClip() const {
        return GpuRules::DrawingClip(viewport_, renderTarget_->Bounds(), State(GpuRenderState::ScissorTestEnable) != 0,
                                     scissor_);
    }

    // The depth surface draws test against: one at least the target's size,
    // while the depth test is on.
    Surface* UsableDepth() const {
        // No depth surface, or the depth test off, means draws test against nothing.
        if (!depthStencil_ || State(GpuRenderState::ZEnable) == kGpuDepthOff) return nullptr;
        const GpuSurfaceDescription& depth = depthStencil_->Description();
        const GpuSurfaceDescription& target = renderTarget_->Description();
        // For example, a 512 by 512 depth surface with a 640 by 480 target gives null, because 512
        // is less than 640.
        return depth.width >= target.width && depth.height >= target.height ? depthStencil_ : nullptr;
    }

    GpuSystem* system_;
    bool extended_;
    GpuPresentParameters parameters_;
    // The loss generation at construction, compared by Lost().
    uint32_t generation_;
    // The swap chain is referenced by the device and released after Detach in the destructor.
    SwapChain* swapChain_ = nullptr;
    Surface* renderTarget_ = nullptr;
    Surface* depthStencil_ = nullptr;
    GpuRules::RenderStates renderStates_ = {};
    GpuRules::SamplerStates samplerStates_ = {};
    GpuRules::StageStates stageStates_ = {};
    // record_ holds the translated form of the states; it is rewritten by TakeChanges.
    StateRecord record_;
    // changes_ starts with every bit set, so the first draw hands the back end every bit.
    uint32_t changes_ = kChangedEverything;
    // Each non-null entry holds one reference, taken in SetTexture.
    Texture* textures_[kGpuSamplerCount] = {};
    uint32_t fvf_ = 0;
    GpuViewport viewport_;
    GpuRect scissor_;
    GpuMaterial material_;
    // The latency kept by SetMaximumFrameLatency.
    uint32_t maximumFrameLatency_ = 3;
    bool inScene_ = false;

private:
    // Fields not set here keep the description's default values.
    static GpuSurfaceDescription Describe(uint32_t width, uint32_t height, GpuFormat format, uint32_t usage,
                                          GpuPool pool) {
        GpuSurfaceDescription description;
        description.format = format;
        description.usage = usage;
        description.pool = pool;
        description.width = width;
        description.height = height;
        return description;
    }

    GpuResult MakeSurface(GpuResult check, Testing::GpuStep step, const GpuSurfaceDescription& description,
                          bool lockable, GpuSurface** surface) {
        // Checks run in a fixed order: out pointer, rule result, format support, forced step
        // failure, then the back end. The first failure decides the error.
        if (!surface) return kGpuErrorInvalidCall;
        *surface = nullptr;
        if (check != kGpuOk) return check;
        // Offers is given the full usage here, unlike CreateTexture, which passes only the
        // render-target bit.
        if (!Self().Offers(description.format, description.usage)) return kGpuErrorInvalidCall;
        if (GpuCore::StepFails(step)) return kGpuErrorOutOfVideoMemory;
        Surface* made = Self().MakeOwnSurface(description, lockable);
        if (!made) return kGpuErrorOutOfVideoMemory;
        *surface = made;
        return kGpuOk;
    }
};

}  // namespace Platform::GpuCore
