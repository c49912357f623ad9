// Pixel memory of the CPU device: what each format stores, and the block
// operations the device and the rasterizer share (fills, copies with
// conversion, stretching, decoding to 8-bit ARGB).
#pragma once

#include <cstdint>

#include "Platform/Gpu/Gpu.h"

namespace Platform::GpuPixels {

struct FormatInfo {
    bool supported;      // the device stores and samples it
    int bytesPerPixel;   // bytes per 4 x 4 block for compressed formats
    bool compressed;     // DXT1-DXT5: 4 x 4 blocks
    bool depth;          // D16, D24X8, D32
    bool hasAlpha;       // a real alpha channel (A8R8G8B8, A1R5G5B5, A4R4G4B4, A8L8, DXT2-5)
    bool renderTarget;   // the device can draw into it
};
FormatInfo DescribeFormat(GpuFormat format);

// Bytes of one row of pixels (of 4 x 4 blocks when compressed) and rows of
// the whole surface; 0 for an unsupported format.
int RowBytes(GpuFormat format, int width);
int RowCount(GpuFormat format, int height);

// A block of pixels in one of the supported formats. Depth formats store
// D16 as uint16, D24X8 and D32 as uint32 (the 24 depth bits high in D24X8).
struct PixelBuffer {
    GpuFormat format = GpuFormat::Unknown;
    int width = 0, height = 0;
    int pitch = 0;  // bytes between rows (of blocks)
    uint8_t* pixels = nullptr;
};

// One pixel (x, y) as 0xAARRGGBB; formats without alpha read alpha 255;
// depth formats read 0.
uint32_t ReadArgb(const PixelBuffer& buffer, int x, int y);
// 0xAARRGGBB in the buffer's format (8-bit channels rounded to the nearest
// representable value: v * max / 255 rounded).
uint32_t EncodeArgb(GpuFormat format, uint32_t argb);
void WriteArgb(const PixelBuffer& buffer, int x, int y, uint32_t argb);

// Decodes the rectangle into 0xAARRGGBB rows `pitch` bytes apart.
void DecodeRect(const PixelBuffer& source, const GpuRect& rect, uint32_t* destination, int pitch);

// Fills the rectangle (already clipped to the buffer) with one colour, at
// memory speed; depth buffers take z in 0..1 (clamped, times the largest
// stored depth, rounded). FillRect leaves compressed and depth buffers
// alone, FillDepth everything but depth buffers.
void FillRect(const PixelBuffer& buffer, const GpuRect& rect, uint32_t argb);
void FillDepth(const PixelBuffer& buffer, const GpuRect& rect, float z);

// Copies a rectangle between buffers of the same format (byte for byte;
// whole blocks for compressed formats).
void CopyRect(const PixelBuffer& source, const GpuRect& sourceRect, const PixelBuffer& destination,
              const GpuPoint& destinationPoint);

// Stretches the source rectangle onto the destination rectangle (both
// inside their buffers), converting formats; point or linear filter.
// Depth and compressed data are never converted: between buffers of one
// such format and rectangles of one size they are copied, else untouched.
void StretchRect(const PixelBuffer& source, const GpuRect& sourceRect, const PixelBuffer& destination,
                 const GpuRect& destinationRect, GpuTextureFilter filter);

}  // namespace Platform::GpuPixels
