// Drawable graphics: a graphic whose one texture is a render target, so that
// it can be the draw target, with a copy of its pixels in memory that is
// read back from the device before the device can lose them and that the
// rebuilding after a loss puts back. And the read-back itself, which screen
// capture uses too.
#include "Library/Main/VkGraphicInternal.h"

#include <cstring>

#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkLog.h"

namespace Velkor {
namespace {

using Platform::kGpuOk;

// One render-target texture of the graphic's size; an alpha channel when
// asked, else the screen's depth. Pixels go in as they are.
GRAPHIC_CREATE_SETTINGS DrawableSettings(bool withAlpha) {
    GRAPHIC_CREATE_SETTINGS settings = DefaultGraphicCreateSettings();
    settings.drawable = true;
    settings.alphaChannel = withAlpha;
    settings.alphaTestForTransparentColour = false;
    settings.transparentColourOff = true;
    return settings;
}

// A render target is one texture: the device's largest side bounds it.
int LargestDrawableSide() { return TextureSizeLimit(DrawableSettings(false)); }

// Transparent black in the texture's own format, kept and put in.
int ClearToTransparentBlack(int handle) {
    GRAPHIC_RECORD* graphic = FindGraphic(handle);
    PIXEL_FORMAT format;
    if (!DescribeTextureFormat(FormatOfSlot(graphic->textureSet->formatSlot), &format)) return -1;
    PIXEL_IMAGE blank{};
    if (CreateImageLike(graphic->width, graphic->height, format, &blank) != 0) return -1;
    memset(blank.pixels, 0, size_t(ImageDataSize(blank)));
    int result = KeepOwnPixels(handle, blank) == 0 ? TransferImageToGraphic(&blank, nullptr, 0, 0, handle, 0) : -1;
    DiscardImage(&blank);
    return result;
}

// Rows of `from` over the top-left of `to`, both of one pixel size.
void CopyRows(const PIXEL_IMAGE& from, PIXEL_IMAGE& to) {
    size_t rowBytes = size_t(from.width) * from.format.bytesPerPixel;
    for (int y = 0; y < from.height && y < to.height; ++y)
        memcpy(to.pixels + int64_t(y) * to.pitch, from.pixels + int64_t(y) * from.pitch, rowBytes);
}

}  // namespace

int MakeDrawableGraphic(int width, int height, int withAlpha) {
    if (!AreGraphicsStarted()) return LogRefusal("MakeDrawableGraphic", "graphics are not started (%d x %d)", width, height);
    if (!IsUsableSize(width, height))
        return LogRefusal("MakeDrawableGraphic", "%d x %d is not a size of a graphic", width, height);
    if (width > LargestDrawableSide() || height > LargestDrawableSide())
        return LogRefusal("MakeDrawableGraphic", "%d x %d is larger than one texture (%d)", width, height,
                      LargestDrawableSide());
    int handle = MakeEmptyGraphic(DrawableSettings(withAlpha != 0), width, height);
    if (handle == -1) return LogRefusal("MakeDrawableGraphic", "the texture of %d x %d could not be made", width, height);
    FindGraphic(handle)->origin = GraphicOrigin::Drawable;
    if (ClearToTransparentBlack(handle) != 0) {
        DeleteHandle(handle);
        return LogRefusal("MakeDrawableGraphic", "the pixels of %d x %d could not be kept", width, height);
    }
    return handle;
}

bool IsDrawableGraphic(int graphic) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    return record && record->origin == GraphicOrigin::Drawable;
}

Platform::GpuSurface* DrawableSurface(int graphic) {
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!record || record->origin != GraphicOrigin::Drawable || !record->textureSet) return nullptr;
    return record->textureSet->blocks[0].surfaces[0];
}

int KeepDrawableContents(int graphic) {
    GRAPHIC_RECORD* record = FindGraphic(graphic, HandleUse::EvenWhileLoading);
    Platform::GpuSurface* surface = DrawableSurface(graphic);
    if (!surface || !record->restoreSource || !record->restoreSource->picture) return -1;
    PIXEL_IMAGE read{};
    if (ReadRenderTargetPixels(surface, {0, 0, record->width, record->height}, &read) != 0) return -1;
    CopyRows(read, *record->restoreSource->picture);
    DiscardImage(&read);
    return 0;
}

int ReadRenderTargetPixels(Platform::GpuSurface* surface, const PIXEL_RECT& rectangle, PIXEL_IMAGE* picture) {
    Platform::GpuDevice* device = QueryGraphicsDevice();
    Platform::GpuSurfaceDescription description;
    PIXEL_FORMAT format;
    if (!device || !surface || surface->GetDesc(&description) != kGpuOk ||
        !DescribeTextureFormat(description.format, &format))
        return -1;
    Platform::GpuSurface* plain = nullptr;
    if (device->CreateOffscreenPlainSurface(description.width, description.height, description.format,
                                            Platform::GpuPool::SystemMemory, &plain) != kGpuOk)
        return -1;
    int result = -1;
    Platform::GpuLockedRect locked;
    Platform::GpuRect area{rectangle.left, rectangle.top, rectangle.right, rectangle.bottom};
    if (device->GetRenderTargetData(surface, plain) == kGpuOk &&
        plain->LockRect(&locked, &area, Platform::kGpuLockReadOnly) == kGpuOk) {
        PIXEL_IMAGE lockedImage{format, area.right - area.left, area.bottom - area.top, locked.pitch,
                                 static_cast<uint8_t*>(locked.bits), 0, 0};
        if (CreateImageLike(lockedImage.width, lockedImage.height, format, picture) == 0) {
            CopyRows(lockedImage, *picture);
            result = 0;
        }
        plain->UnlockRect();
    }
    plain->Release();
    return result;
}

}  // namespace Velkor
