// Graphic handles: pictures that live in the graphics device as one or more
// power-of-two textures, with what is needed to draw them piece by piece
// and to rebuild them after the device was made again.
#pragma once

#include <cstdint>

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkHandle.h"
#include "Platform/Gpu/Gpu.h"

namespace Velkor {

// What a picture asks of its textures, one byte each.
struct TEXTURE_FORMAT_REQUEST {
    uint8_t hardware;
    uint8_t cubeMap;
    uint8_t alphaChannel;
    uint8_t drawable;
    uint8_t software;
    uint8_t managedPool;
    uint8_t compressedType;  // 0, or 1-5 for DXT1-DXT5 pictures
    uint8_t mipLevels;
    uint8_t alphaTest;
    uint8_t floatFlag;
    uint8_t colourDepth;  // 16 or 32
    uint8_t channelCount;
    uint8_t bitsPerChannel;
    uint8_t forcedAlpha32;
    uint8_t palette;
    uint8_t multiSampleType, multiSampleQuality;
};

struct TEXTURE_BLOCK {
    Platform::GpuTexture* texture;
    Platform::GpuSurface* surfaces[6];  // level 0, or the six faces of a cube
    Platform::GpuSurface* multiSampleSurface;
    Platform::GpuSurface* depthSurface;
    int x, y;                  // position in the picture
    int usedWidth, usedHeight;  // the part holding picture pixels
    int textureWidth, textureHeight;
};

struct TEXTURE_SET {
    int referenceCount;
    int formatSlot;
    TEXTURE_FORMAT_REQUEST request;
    uint32_t transparentColour;  // 0x00RRGGBB
    // The transparent-colour test the pixels went in with, so that a rebuild
    // puts them in the same way.
    int transparentTest;
    int width, height;
    int ownDepthBuffer, depthSlot;
    int mipLevels;
    int blockCount;
    TEXTURE_BLOCK blocks[1];  // blockCount of them
};

struct PIECE_CORNER {
    float x, y, u, v;
};

struct DRAW_PIECE {
    int destX, destY;
    int texelX, texelY;
    int width, height;
    PIECE_CORNER corners[4];  // top-left, top-right, bottom-left, bottom-right
    uint8_t cornerFlags[4];
    TEXTURE_BLOCK* block;
};

// What a graphic's pixels came from: exactly one of file path, file image
// and kept picture. Freed with its last user.
struct RESTORE_SOURCE {
    void* block;
    char* filePath;
    PIXEL_IMAGE* picture;
    PIXEL_IMAGE* alphaPicture;
    const void* fileImage;
    uint32_t fileImageSize;
    const void* alphaFileImage;
    uint32_t alphaFileImageSize;
    int mirror;
    int referenceCount;
};

inline constexpr int kPiecesInRecord = 4;

// What made a graphic, for the operations that take only some kinds.
enum class GraphicOrigin : int { Picture, Drawable, Pixels };

struct GRAPHIC_RECORD : HANDLE_HEADER {
    int* deleteNotice;
    int movie;
    RESTORE_SOURCE* restoreSource;
    int restoreX, restoreY;
    TEXTURE_SET* textureSet;
    int x, y;
    int width, height;
    void* workBuffers[2];
    GraphicOrigin origin;
    int pieceCount;
    DRAW_PIECE pieces[kPiecesInRecord];  // pieceCount of them; the record grows for more
};

// Copied from the drawing settings at the start of every load.
struct GRAPHIC_CREATE_SETTINGS {
    uint32_t transparentColour;  // 0x00RRGGBB
    bool transparentColourOff;
    bool transparentFromTopLeft;
    bool alphaFromTransparentColour;
    int colourDepth;  // 0 follows the screen
    bool alphaTestForTransparentColour;
    bool managedTextures;
    bool drawable, drawableWithAlpha, floatFormat;
    int channelCount, bitsPerChannel;
    int multiSampleType, multiSampleQuality;
    bool forcedAlpha32;
    bool alphaChannel;
    int mipLevels;           // 0 one level, -1 a full chain, n levels
    int maximumTextureSize;  // 0 the device's
    bool keepNoRestoreSource;
};

// The settings after a reset: black transparent, alpha test, managed.
GRAPHIC_CREATE_SETTINGS DefaultGraphicCreateSettings();
// The settings new graphics are made with.
GRAPHIC_CREATE_SETTINGS& GraphicCreateSettings();

// The draw flags of a graphic's texture set: an alpha channel, an
// alpha-test format.
inline constexpr int kTextureAlphaChannel = 0x8000;
inline constexpr int kTextureAlphaTest = 0x10000;
int GraphicTextureFlags(const GRAPHIC_RECORD& graphic);

// The handle type's record size and callbacks, for graphics start-up.
int RegisterGraphicHandleType();
// Told of every graphic that is deleted (the draw target sets it, to give
// way when its graphic goes).
using GraphicDeletionWatch = void (*)(int graphic);
void SetGraphicDeletionWatch(GraphicDeletionWatch watch);

// The live graphic a program's call names; null after a refusal line (on
// the channels beside Log.txt, whose lines for graphics are fixed).
GRAPHIC_RECORD* FindGraphicForCall(const char* operation, int graphic, HandleUse use = HandleUse::Ready);

int MakeEmptyGraphic(const GRAPHIC_CREATE_SETTINGS& settings, int width, int height);
int DeriveGraphic(int sourceX, int sourceY, int width, int height, int sourceGraphic);
int SetGraphicDeleteNotice(int graphic, int* notice);
int CreateGraphicFromImages(const GRAPHIC_CREATE_SETTINGS& settings, int graphic, PIXEL_IMAGE* picture,
                            PIXEL_IMAGE* alphaPicture, int async);
int TransferImageToGraphic(PIXEL_IMAGE* picture, PIXEL_IMAGE* alphaPicture, int sourceX, int sourceY,
                           int graphic, int transparentTest);
int TransferImageRectToGraphic(PIXEL_IMAGE* picture, PIXEL_IMAGE* alphaPicture, const PIXEL_RECT& rectangle,
                               int destX, int destY, int graphic);

// What a graphic is rebuilt from: another graphic's source (sourceGraphic),
// a file, a file image in memory or a picture (copied, pixels and all).
struct RESTORE_REQUEST {
    int sourceGraphic = -1;
    const char* filePath = nullptr;
    const void* fileImage = nullptr;
    uint32_t fileImageSize = 0;
    const void* alphaFileImage = nullptr;
    uint32_t alphaFileImageSize = 0;
    const PIXEL_IMAGE* picture = nullptr;
    const PIXEL_IMAGE* alphaPicture = nullptr;
    int mirror = 0;
};
// -1 when the source could not be kept; the graphic stays usable but is
// not rebuilt after a device loss.
int KeepRestoreSource(int graphic, const RESTORE_REQUEST& request);

// Keeps a copy of the picture to rebuild the graphic from, whatever the
// keep-source setting says: the graphic's pixels exist nowhere else.
int KeepOwnPixels(int graphic, const PIXEL_IMAGE& picture);

// ---- Drawable graphics ------------------------------------------------------------------

// Whether the handle is a graphic made by MakeDrawableGraphic.
bool IsDrawableGraphic(int graphic);
// Where drawing into a drawable graphic goes; null while it has no texture.
Platform::GpuSurface* DrawableSurface(int graphic);
// The drawable graphic's pixels read back into the copy it is rebuilt from;
// -1, the copy as it was, when the device cannot give them (it was lost).
int KeepDrawableContents(int graphic);
// The rectangle of a render target read back into a new picture of the
// target's own format (which DiscardImage frees); -1 when the device cannot.
int ReadRenderTargetPixels(Platform::GpuSurface* surface, const PIXEL_RECT& rectangle, PIXEL_IMAGE* picture);

// Block sizes along one side; count of them, at most `capacity` written.
int SplitTextureAxis(int maximum, int size, bool forcePowerOfTwo, int* blocks, int capacity);

// System-memory textures and surfaces that fill default-pool textures,
// kept by size, format and levels.
enum class StagingKind { Texture, Surface };
struct STAGING_ENTRY {
    Platform::GpuTexture* texture;  // texture entries
    Platform::GpuSurface* surface;  // surface entries
    int width, height;
    int formatSlot;
    Platform::GpuFormat format;
    int mipLevels;
    bool busy;
    int useCount;
};
inline constexpr int kStagingCapacity = 2048;
enum class StagingTake { Taken, AllBusy, Failed };
// Marks a free entry of the kind busy (made when none is free); AllBusy when
// the sixteenth busy one of the kind was met first.
StagingTake TakeStagingEntry(StagingKind kind, int width, int height, int formatSlot, int mipLevels,
                             STAGING_ENTRY** entry);
void GiveBackStagingEntry(STAGING_ENTRY* entry);

// Rebuilding after the device was made again.
int ReleaseAllGraphicTextures();
int RecreateAllGraphicTextures();
int RestoreAllGraphics();

}  // namespace Velkor
