// Capture: the draw target's pixels (the screen, or a drawable graphic) read
// back and saved as a PNG or BMP file.
#include <algorithm>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkDrawTarget.h"
#include "Library/Main/VkGraphic.h"
#include "Library/Main/VkGraphicsDevice.h"
#include "Library/Main/VkImageSave.h"
#include "Library/Main/VkLog.h"

namespace Velkor {
namespace {

// The rectangle within the target; all of it for 0, 0, 0, 0.
PIXEL_RECT ClippedToTarget(int left, int top, int right, int bottom) {
    const DRAW_TARGET_STATE& target = QueryDrawTarget();
    if (left == 0 && top == 0 && right == 0 && bottom == 0) return {0, 0, target.width, target.height};
    return {std::max(left, 0), std::max(top, 0), std::min(right, target.width), std::min(bottom, target.height)};
}

// The rectangle as the target holds it, from the device or from the
// software screen.
int ReadTarget(const PIXEL_RECT& area, PIXEL_IMAGE* picture) {
    if (IsHardwareDrawing()) {
        FlushVertexBatch();
        EndSceneIfOpen();
        return ReadRenderTargetPixels(QueryDrawTargetSurface(), area, picture);
    }
    PIXEL_IMAGE* screen = QuerySoftwareScreen();
    int width = area.right - area.left, height = area.bottom - area.top;
    if (!screen || CreateImageLike(width, height, screen->format, picture) != 0) return -1;
    return CopyImageRect(area.left, area.top, width, height, 0, 0, screen, picture);
}

// The picture in the 32-bit alpha format the writers take.
int ToArgb(const PIXEL_IMAGE& picture, PIXEL_IMAGE* argb) {
    if (CreateArgb8Image(picture.width, picture.height, argb) != 0) return -1;
    return ConvertPixels(argb->pixels, argb->pitch, argb->format, picture.pixels, picture.pitch, picture.format,
                         nullptr, 0, nullptr, 0, 0, {0, 0, picture.width, picture.height}, 0, 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace

int SaveDrawTargetImage(const char* path, int left, int top, int right, int bottom) {
    if (!path) return LogRefusal("SaveDrawTargetImage", "the path is null");
    if (SavedFormatOfName(path) == SavedFormat::Unknown)
        return LogRefusal("SaveDrawTargetImage", "%s ends in neither .png nor .bmp", path);
    if (!AreGraphicsStarted()) return LogRefusal("SaveDrawTargetImage", "graphics are not started (%s)", path);
    PIXEL_RECT area = ClippedToTarget(left, top, right, bottom);
    if (area.right <= area.left || area.bottom <= area.top)
        return LogRefusal("SaveDrawTargetImage", "the rectangle %d, %d, %d, %d holds no pixel of the draw target", left,
                      top, right, bottom);
    PIXEL_IMAGE read{}, argb{};
    int result = ReadTarget(area, &read) == 0 && ToArgb(read, &argb) == 0 ? 0 : -1;
    if (result == 0) result = SavePictureFile(path, argb, read.format.alphaWidth != 0);
    DiscardImage(&read);
    DiscardImage(&argb);
    if (result != 0) return LogRefusal("SaveDrawTargetImage", "the draw target could not be saved as %s", path);
    return 0;
}

}  // namespace Velkor
