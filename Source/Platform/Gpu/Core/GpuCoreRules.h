// What both devices keep alike: the interface's initial states, which
// surfaces and textures may be made, the argument rules of the transfers,
// the vertex layouts drawn and where drawing may reach.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gpu/Core/GpuCoreVertexLayout.h"
#include "Platform/Gpu/Core/GpuPixels.h"
#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuRules {

using RenderStates = uint32_t[kGpuRenderStateCount];
using SamplerStates = uint32_t[kGpuSamplerCount][kGpuSamplerStateCount];
using StageStates = uint32_t[kGpuStageCount][kGpuStageStateCount];
// The interface's initial states.
void SetDefaultStates(RenderStates& render, SamplerStates& samplers, StageStates& stages);

// Stored and sampled, and not withdrawn by a test.
bool IsUsableFormat(GpuFormat format);
bool IsDepthFormat(GpuFormat format);
// Multisampled surfaces are stored and drawn one sample a pixel.
bool IsMultiSampleOffered(uint32_t type);

GpuResult CheckTexture(const GpuCaps& caps, uint32_t width, uint32_t height, uint32_t usage, GpuFormat format,
                       GpuPool pool);
GpuResult CheckRenderTarget(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType);
GpuResult CheckDepthSurface(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSampleType);
GpuResult CheckPlainSurface(uint32_t width, uint32_t height, GpuFormat format, GpuPool pool);

// Texture levels: system-memory, managed and scratch ones are lockable,
// default-pool ones only when dynamic (never render targets).
bool IsLevelLockable(GpuPool pool, uint32_t usage);
GpuSurfaceDescription LevelDescription(uint32_t width, uint32_t height, uint32_t level, uint32_t usage,
                                       GpuFormat format, GpuPool pool);

GpuRect Bounds(const GpuSurfaceDescription& description);
// Where a lock of the rectangle (null: all) of the pixels starts; false for
// a rectangle outside them or, in block formats, not on whole blocks.
bool LockArea(const GpuPixels::PixelBuffer& pixels, const GpuRect* rectangle, GpuLockedRect* locked,
              GpuRect* area);
// The transfers' rules; on success the rectangles the call means.
GpuResult CheckTextureLevels(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to);
GpuResult CheckUpdateSurface(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to,
                             const GpuRect* sourceRect, const GpuPoint* destinationPoint, GpuRect* area,
                             GpuPoint* at);
GpuResult CheckStretchRect(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to,
                           const GpuRect* sourceRect, const GpuRect* destinationRect, GpuRect* area,
                           GpuRect* landing);
GpuResult CheckRenderTargetData(const GpuSurfaceDescription& from, const GpuSurfaceDescription& to);

// Only pre-transformed vertices; false for another layout or a stride too short.
bool VertexLayoutOf(uint32_t fvf, uint32_t stride, GpuCore::VertexLayout* layout);
bool IsPrimitive(GpuPrimitive type);

// Where drawing and clearing may reach: the viewport inside the target,
// crossed with the scissor rectangle while the scissor test is on.
GpuRect DrawingClip(const GpuViewport& viewport, const GpuRect& target, bool scissorTest, const GpuRect& scissor);

// A window's device takes the window's client size and the desktop's format
// where the parameters leave them open; false without a window.
bool CompletePresentParameters(GpuSystem* system, Window* focusWindow, GpuPresentParameters* parameters);

// What a presentation shows where: the window (null: the device window),
// the back buffer's rectangle (null: all) and the client area's (null: all).
struct Presentation {
    Window* window = nullptr;
    GpuRect from;
    Rect onto;
    bool waitForVerticalBlank = false;
};
GpuResult PresentationOf(const GpuPresentParameters& parameters, const GpuRect& backBuffer, const GpuRect* source,
                         const GpuRect* destination, Window* window, Presentation* presentation);
// Hands the presentation's pixels to the window piece: 32-bit rows as they
// are, others decoded into `converted` first.
void ShowThroughWindowPiece(const Presentation& presentation, const GpuPixels::PixelBuffer& pixels,
                            std::vector<uint32_t>* converted);

}  // namespace Platform::GpuRules
