// What the files of the graphic module share and no other module sees:
// VkGraphic (handles, settings, making graphics), VkGraphicTexture (formats,
// texture sets, draw pieces), VkGraphicStaging (the staging cache),
// VkGraphicTransfer (pixels into textures) and VkGraphicRestore (rebuilding
// after a device loss).
#pragma once

#include <cstdint>
#include <string>

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkImageLoad.h"
#include "Library/Main/VkLog.h"
#include "Platform/Gpu/Gpu.h"

namespace Velkor {

// Every block the module allocates carries this tag.
inline constexpr char kGraphicSourceName[] = "Source\\Library\\Main\\VkGraphics";

inline GRAPHIC_RECORD* FindGraphic(int handle, HandleUse use = HandleUse::Ready) {
    return FindValidRecord<GRAPHIC_RECORD>(handle, kGraphicHandle, use);
}

inline bool IsUsableSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height * 4 <= kMaxPixelBytes;
}

inline bool IsUsablePicture(const PIXEL_IMAGE* picture) {
    return picture && picture->pixels && IsUsableSize(picture->width, picture->height);
}

// The path against the file table's current directory.
std::string FullPathOfFile(const char* path);

template <class Object>
void ReleaseObject(Object*& object) {
    if (object) object->Release();
    object = nullptr;
}

// ---- Textures (VkGraphicTexture) ---------------------------------------------------------

// 1-5 for the DXT1-DXT5 formats, else 0.
int CompressedTypeOf(Platform::GpuFormat format);
// The layout of a texture format as a picture format; false for formats
// that pictures are not converted into.
bool DescribeTextureFormat(Platform::GpuFormat format, PIXEL_FORMAT* pixelFormat);
Platform::GpuFormat FormatOfSlot(int slot);
// The largest side of one texture under the settings.
int TextureSizeLimit(const GRAPHIC_CREATE_SETTINGS& settings);
TEXTURE_FORMAT_REQUEST MakeFormatRequest(const GRAPHIC_CREATE_SETTINGS& settings, bool alphaChannel, int width,
                                         int height, int ownMipLevels, int compressedType);
// The set, its textures and the pieces of a graphic made from a picture or
// made empty.
int SetUpTextures(const GRAPHIC_CREATE_SETTINGS& settings, int handle, const TEXTURE_FORMAT_REQUEST& request,
                  int width, int height);
int BuildDrawPieces(int handle);
void ReleaseSetTextures(TEXTURE_SET* set);
// Frees the set with its last user.
void ReleaseTextureSet(TEXTURE_SET* set);
int CreateTextureSetTextures(TEXTURE_SET* set);

// Where a block's used part overlaps a stretch along one axis.
struct SPAN {
    int dest, texel, length;
};
bool OverlapSpan(int graphicStart, int graphicLength, int blockStart, int blockUsed, SPAN* span);

// ---- Staging (VkGraphicStaging) ------------------------------------------------------------

// Takes a staging entry, pumping messages while every one of its kind is
// busy; null when it cannot be made or the program ends meanwhile.
STAGING_ENTRY* TakeStagingEntryWaiting(StagingKind kind, int width, int height, int formatSlot, int mipLevels);
void ReleaseStagingCache();
// Graphics start-up: the next creation failure lists the entries again.
void ListStagingOnNextFailure();

// ---- Transfers (VkGraphicTransfer) ---------------------------------------------------------

// A copy of a block-compressed picture expanded to 32 bits; the original
// (a soft image's, or kept for rebuilding) stays as it is.
int MakeExpandedCopy(const PIXEL_IMAGE& picture, PIXEL_IMAGE* copy);

// ---- Restore sources (VkGraphicRestore) ----------------------------------------------------

void ReleaseRestoreSource(RESTORE_SOURCE*& source);

}  // namespace Velkor
