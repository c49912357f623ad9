// Colour formats and CPU-side pixel images: the format descriptor, the
// standard formats, single colours, pixel access, fills, mirroring, the
// expansion of block-compressed images and the general pixel conversion.
#pragma once

#include <cstdint>

namespace Velkor {

struct PIXEL_FORMAT {
    uint8_t formatType;     // 0 ordinary pixels; 1-5 DXT1-DXT5 blocks
    uint8_t channelCount;   // per-channel formats: 1-4; else 0
    uint8_t channelDepth;   // per-channel formats: 16 or 32 bits
    uint8_t floatFlag;      // per-channel values are (half) floats
    uint8_t bytesPerPixel;
    uint8_t bitsPerPixel;
    uint8_t unusedShift, unusedWidth;
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t unusedMask;
    // 1-byte formats: entry i = blue, green, red, fourth byte.
    uint8_t palette[256 * 4];
};

struct PIXEL_IMAGE {
    PIXEL_FORMAT format;
    int width, height;
    int pitch;         // bytes from one row to the next, rows top to bottom
    uint8_t* pixels;   // owned by the image; null = empty image
    int mipLevels;     // 0 or 1 = one level
    int cubeFaces;     // 0, or 6 for a cube map
};

// A rectangle; right and bottom exclusive.
struct PIXEL_RECT {
    int left, top, right, bottom;
};

int MakePixelFormat(PIXEL_FORMAT* format, int bitsPerPixel, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelDepth,
                    int floatFlag);
int MakePalettedFormat(PIXEL_FORMAT* format);
int MakeGrayFormat(PIXEL_FORMAT* format);
int MakeRgb24Format(PIXEL_FORMAT* format);
int MakeXrgb8Format(PIXEL_FORMAT* format);
int MakeArgb8Format(PIXEL_FORMAT* format);
int ComputeUnusedMask(PIXEL_FORMAT* format);

uint32_t EncodeColor(const PIXEL_FORMAT& format, int red, int green, int blue, int alpha);
int DecodeColor(const PIXEL_FORMAT& format, uint32_t code, int* red, int* green, int* blue, int* alpha);

int CreateArgb8Image(int width, int height, PIXEL_IMAGE* image);
int CreateXrgb8Image(int width, int height, PIXEL_IMAGE* image);
int CreateImageLike(int width, int height, const PIXEL_FORMAT& format, PIXEL_IMAGE* image);
int DiscardImage(PIXEL_IMAGE* image);
// Bytes of the pixel data, all mip levels; -1 for an unknown format type.
int64_t ImageDataSize(const PIXEL_IMAGE& image);

int ReadPixel(PIXEL_IMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha);
int WritePixel(PIXEL_IMAGE* image, int x, int y, int red, int green, int blue, int alpha);
// 0xAARRGGBB; 0 for an empty image, 1-byte pixels or a point outside.
uint32_t ReadPixelAsRgb(PIXEL_IMAGE* image, int x, int y);

int FillImage(PIXEL_IMAGE* image, int red, int green, int blue, int alpha);
int FillImageRect(PIXEL_IMAGE* image, int x, int y, int width, int height, int red, int green,
                  int blue, int alpha);
int ClearImageRect(PIXEL_IMAGE* image, int x, int y, int width, int height);
int MirrorImage(PIXEL_IMAGE* image);
int ExpandCompressedImage(PIXEL_IMAGE* image);

// Copies the source rectangle to (destX, destY) of the destination in its
// layout. No clipping: both areas must hold the rectangle. The alpha source
// (pixels, pitch and format all absent or all given) supplies alpha by its
// red channel; transparentColour is 0xRRGGBB.
int ConvertPixels(void* destPixels, int destPitch, const PIXEL_FORMAT& destFormat,
                  const void* sourcePixels, int sourcePitch, const PIXEL_FORMAT& sourceFormat,
                  const void* alphaPixels, int alphaPitch, const PIXEL_FORMAT* alphaFormat,
                  int destX, int destY, const PIXEL_RECT& sourceRect, int mirror,
                  int transparentTest, uint32_t transparentColour, int ditherMode, int alphaOnly,
                  int redAsAlpha, int keepTransparent, int paletteMatch);

// Copies with clipping on both images.
int CopyImageRect(int sourceX, int sourceY, int width, int height, int destX, int destY,
                  PIXEL_IMAGE* source, PIXEL_IMAGE* dest);

// 2x2 box reduction of a 16- or 32-bit mask format; the source size must be
// 1 or even in each direction.
int HalveImage(const PIXEL_FORMAT& format, const void* sourcePixels, int sourcePitch,
               int sourceWidth, int sourceHeight, void* destPixels, int destPitch);

// A new 32-bit image with alpha first: the pixels of the transparent colour
// (0xRRGGBB, compared as the picture's format stores it) get alpha 0 and the
// colour of a neighbour that is not transparent, so that filtering does not
// blend the transparent colour into the edges; the others keep their alpha,
// 255 without one.
int MakeAlphaFromTransparentColour(PIXEL_IMAGE* picture, uint32_t colour, PIXEL_IMAGE* made);

// ---- Pixel memory -----------------------------------------------------------------

// The largest pixel block a reader allocates, whatever a file claims. Fuzz
// builds lower it so that sparse giant pictures do not slow every run.
#ifndef VELKOR_MAX_PIXEL_BYTES
#define VELKOR_MAX_PIXEL_BYTES (int64_t(1) << 30)
#endif
inline constexpr int64_t kMaxPixelBytes = VELKOR_MAX_PIXEL_BYTES;

// Whether a picture of width x height (`faces` of them) stays within the
// pixel cap at 32 bits a pixel, as textures and expanded block-compressed
// pictures hold it: a reader asks right after the header, before it takes
// any block, so that a picture the library cannot use costs no memory.
bool FitsPixelCap(int64_t width, int64_t height, int64_t faces = 1);

// A pixel block of `bytes` (null when beyond kMaxPixelBytes or out of
// memory), zero-filled when asked.
uint8_t* AllocatePixelBlock(int64_t bytes, bool zeroed, const char* sourceFile, int line);

}  // namespace Velkor
