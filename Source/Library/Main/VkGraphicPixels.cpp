// Graphics a program hands over in memory: a picture file's bytes, or 8-bit
// RGBA pixels, which it may write again later. Both are kept for the
// rebuilding after a device loss: the caller's memory stays the caller's.
#include "Library/Main/VkGraphicInternal.h"

#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/Windows/VkWindow.h"

namespace Velkor {
namespace {

// Pixels go in as they are: no transparent colour, their own alpha, 32 bits.
GRAPHIC_CREATE_SETTINGS PixelSettings() {
    GRAPHIC_CREATE_SETTINGS settings = GraphicCreateSettings();
    settings.transparentColourOff = true;
    settings.transparentFromTopLeft = false;
    settings.alphaFromTransparentColour = false;
    settings.colourDepth = 0;
    return settings;
}

// Rows of red, green, blue, alpha bytes into a picture of the 32-bit alpha
// format (blue, green, red, alpha).
void FillFromRgba(const uint8_t* rgba, PIXEL_IMAGE& picture) {
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* pixel = picture.pixels + int64_t(y) * picture.pitch;
        for (int x = 0; x < picture.width; ++x, rgba += 4, pixel += 4) {
            pixel[0] = rgba[2];
            pixel[1] = rgba[1];
            pixel[2] = rgba[0];
            pixel[3] = rgba[3];
        }
    }
}

// A new graphic of the picture kept as the request says; -1 when it cannot
// be made.
int MakeGraphicOf(const GRAPHIC_CREATE_SETTINGS& settings, PIXEL_IMAGE* picture, const RESTORE_REQUEST& request) {
    WaitWhileInactive();
    int handle = AllocateHandle(kGraphicHandle, -1);
    if (handle == -1 || CreateGraphicFromImages(settings, handle, picture, nullptr, 0) != 0) return -1;
    KeepRestoreSource(handle, request);
    return handle;
}

}  // namespace

int LoadGraphicFromMemory(const void* image, int size, int /*flag: the same graphic whatever its value*/) {
    if (!AreGraphicsStarted()) return LogRefusal("LoadGraphicFromMemory", "graphics are not started (size %d)", size);
    if (!image) return LogRefusal("LoadGraphicFromMemory", "the picture's bytes are null (size %d)", size);
    if (size <= 0) return LogRefusal("LoadGraphicFromMemory", "%d is not a size of a picture", size);
    GRAPHIC_CREATE_SETTINGS settings = GraphicCreateSettings();
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    PIXEL_IMAGE picture{};
    if (LoadPixelImage(params, nullptr, image, uint32_t(size), 1, 0, &picture) != 0)
        return LogRefusal("LoadGraphicFromMemory", "the %d bytes are no picture", size);
    RESTORE_REQUEST request;
    request.fileImage = image;
    request.fileImageSize = uint32_t(size);
    int handle = MakeGraphicOf(settings, &picture, request);
    DiscardImage(&picture);
    if (handle == -1) return LogRefusal("LoadGraphicFromMemory", "no graphic could be made of the %d bytes", size);
    return handle;
}

int MakeGraphicFromPixels(const void* rgba, int width, int height) {
    if (!AreGraphicsStarted())
        return LogRefusal("MakeGraphicFromPixels", "graphics are not started (%d x %d)", width, height);
    if (!rgba) return LogRefusal("MakeGraphicFromPixels", "the pixels of %d x %d are null", width, height);
    if (!IsUsableSize(width, height))
        return LogRefusal("MakeGraphicFromPixels", "%d x %d is not a size of a graphic", width, height);
    PIXEL_IMAGE picture{};
    if (CreateArgb8Image(width, height, &picture) != 0)
        return LogRefusal("MakeGraphicFromPixels", "no memory for %d x %d pixels", width, height);
    FillFromRgba(static_cast<const uint8_t*>(rgba), picture);
    RESTORE_REQUEST request;
    request.picture = &picture;
    int handle = MakeGraphicOf(PixelSettings(), &picture, request);
    DiscardImage(&picture);
    if (handle == -1) return LogRefusal("MakeGraphicFromPixels", "no graphic could be made of %d x %d", width, height);
    FindGraphic(handle)->origin = GraphicOrigin::Pixels;
    return handle;
}

int UpdateGraphicPixels(int graphic, const void* rgba) {
    if (!AreGraphicsStarted()) return LogRefusal("UpdateGraphicPixels", "graphics are not started (graphic %d)", graphic);
    GRAPHIC_RECORD* record = FindGraphic(graphic);
    if (!record || record->origin != GraphicOrigin::Pixels)
        return LogRefusal("UpdateGraphicPixels", "graphic %d is not a graphic of pixels", graphic);
    if (!rgba) return LogRefusal("UpdateGraphicPixels", "the pixels for graphic %d are null", graphic);
    // The kept copy takes the pixels first and is what goes in.
    PIXEL_IMAGE* kept = record->restoreSource ? record->restoreSource->picture : nullptr;
    PIXEL_IMAGE temporary{};
    if (!kept && CreateArgb8Image(record->width, record->height, &temporary) != 0)
        return LogRefusal("UpdateGraphicPixels", "no memory for the pixels of graphic %d", graphic);
    PIXEL_IMAGE* picture = kept ? kept : &temporary;
    FillFromRgba(static_cast<const uint8_t*>(rgba), *picture);
    int result = TransferImageToGraphic(picture, nullptr, 0, 0, graphic, 0);
    DiscardImage(&temporary);
    if (result != 0) return LogRefusal("UpdateGraphicPixels", "the pixels of graphic %d could not be written", graphic);
    return 0;
}

}  // namespace Velkor
