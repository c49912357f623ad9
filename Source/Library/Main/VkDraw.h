// The drawing pipeline: the drawing settings, the vertex batch sent to the
// device only when something forces it, the cache of every device state so
// that unchanged states are never written, and the drawing operations.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Platform/Gpu/Gpu.h"

namespace Velkor {

// The draw area: right and bottom exclusive.
struct DRAW_AREA {
    int left, top, right, bottom;
    float leftF, topF, rightF, bottomF;
    bool empty;
};

struct DRAW_SETTINGS {
    int blendMode;
    int blendParameter;
    uint8_t tint[3];          // red, green, blue
    uint32_t packedDiffuse;   // 0xAARRGGBB
    int alphaTestFunction;    // -1 automatic
    int alphaTestReference;
    int drawFilter;           // a DrawFilter
    float drawZ;
    DRAW_AREA area;
};

enum DrawFilter : int { kFilterNearest = 0, kFilterBilinear = 1, kFilterAnisotropic = 2 };

// Draw flags, what a draw asks of the prepared state. The texture's own
// two (alpha channel, alpha-test format) come from GraphicTextureFlags.
inline constexpr int kDrawTransparent = 0x1;
inline constexpr int kDrawUnscaled = 0x2;  // DrawGraphic, not the rotated draw
inline constexpr int kDrawGouraud = 0x8;
inline constexpr int kDrawForceDiffuse = 0x20;
inline constexpr int kDrawForceAlpha = 0x40;
inline constexpr int kDrawSkipBlendAndAlpha = 0x100;
inline constexpr int kDrawKeepAddressModes = 0x1000;

// Graphics start-up: the settings of drawing and graphic creation back to
// their defaults.
void ResetDrawSettings();
// Once per device: batch buffers, sampler and render states, the material,
// the caches marked stale; then everything written.
void InitialiseDeviceState();
// Writes every cached value to the device, even values equal to the cache.
void ReapplyDeviceState();
// Graphics end: the batch is flushed and nothing cached is known any more.
void EndDrawState();

void PrepareDrawState(Platform::GpuTexture* texture, int flags);

const DRAW_SETTINGS& QueryDrawSettings();
// The draw area of the target, as SelectDrawTarget resets it (no device
// call); SetDrawClipRect applies it to the device.
void SetDrawAreaDirectly(const DRAW_AREA& area);

void SetDrawTintPacked(uint32_t tint);
// The rectangle (sourceX, sourceY, width, height) of a graphic turned a
// quarter clockwise, its top-left corner at (x, y): it covers height x
// width pixels, the rectangle's left column along the top. Clipped to the
// draw area, unscaled, as DrawGraphicRect draws.
int DrawGraphicRectTurned(int x, int y, int sourceX, int sourceY, int width, int height, int graphic,
                          int transparent);
// The drawable graphic the draw target is (-1 for a screen target): no draw
// may read the textures it writes.
void NoteDrawTargetGraphic(int graphic);
// The blend graphic in use and its parameters (graphic -1 for none).
void QueryBlendGraphic(int* graphic, int* type, int* parameter1, int* parameter2);

// Untextured shapes, batched like the graphics. BeginShapes prepares the
// states: 1 to draw, 0 when the draw area is empty, -1 without a device.
int BeginShapes();
// The colour value drawn: under the tint, with the alpha the blend mode's
// parameter gives graphics.
uint32_t ShapeDiffuse(int colour);
struct SHAPE_POINT {
    float x, y;
};
// Whole primitives of `primitive` in one colour: the batch is flushed first
// when it holds another primitive or has no room for them all.
inline constexpr int kMaxShapeVertices = 2304;
void AddShapeVertices(Platform::GpuPrimitive primitive, const SHAPE_POINT* points, int count, uint32_t diffuse);

}  // namespace Velkor
