// Soft images: decoded pictures kept under handles of type 2 exactly as
// their reader produced them; pixels are decoded from that layout on read.
#include "Library/Main/VkSoftImage.h"

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/VkImageLoad.h"
#include "Library/Main/VkLog.h"

namespace Velkor {
namespace {

// Cap on live soft-image handles, passed to RegisterHandleType as the type's limit.
constexpr int kMaxSoftImages = 8192;

// The handle manager allocates records of this size, so the picture sits right after the shared
// header and FindValidRecord returns the whole entry.
struct SOFT_IMAGE_ENTRY : HANDLE_HEADER {
    PIXEL_IMAGE image;
};

// Delete callback for the handle type. It frees the picture through DiscardImage whenever a handle
// goes, whether from ReleaseSoftImage, DeleteAllSoftImages or a failed load.
int DeleteSoftImage(HANDLE_HEADER* header) {
    DiscardImage(&static_cast<SOFT_IMAGE_ENTRY*>(header)->image);
    return 0;
}

struct SOFT_IMAGE_STATE {
    bool started = false;
};
SOFT_IMAGE_STATE softImages;

SOFT_IMAGE_ENTRY* FindSoftImage(int handle) { return FindValidRecord<SOFT_IMAGE_ENTRY>(handle, kSoftImageHandle); }

}  // namespace

int StartSoftImages() {
    // A second start is refused, so the type is never registered twice.
    if (softImages.started) return -1;
    if (RegisterHandleType(kSoftImageHandle, sizeof(SOFT_IMAGE_ENTRY), kMaxSoftImages, nullptr, DeleteSoftImage,
                           "ソフトイメージ") != 0)
        return -1;
    softImages.started = true;
    return 0;
}

int EndSoftImages() {
    if (!softImages.started) return -1;
    UnregisterHandleType(kSoftImageHandle);
    softImages.started = false;
    return 0;
}

int DeleteAllSoftImages() { return DeleteAllHandles(kSoftImageHandle, nullptr); }

int LoadSoftImageFile(const char* path) {
    if (!softImages.started) return RefuseBeforeStart("LoadSoftImageFile", /*quietly=*/true);
    if (!path) return LogRefusalQuietly("LoadSoftImageFile", "no path");
    WaitWhileInactive();
    // The handle is taken before decoding so the reader fills the entry in place; any failure
    // below gives the handle back through DeleteHandle, which also runs DeleteSoftImage.
    int handle = AllocateHandle(kSoftImageHandle, -1);
    if (handle == -1) return -1;
    SOFT_IMAGE_ENTRY* entry = FindSoftImage(handle);
    if (!entry || LoadPixelImageFile(path, &entry->image) != 0) {
        DeleteHandle(handle);
        return LogRefusalQuietly("LoadSoftImageFile", "\"%s\" is missing or no picture", path);
    }
    return handle;
}

namespace {

// The soft image a program's call names; null after a refusal line beside
// Log.txt, whose lines for soft images are fixed.
SOFT_IMAGE_ENTRY* SoftImageForCall(const char* operation, int softImage) {
    // Null for any handle that is not a live record of the soft-image type, including handles of
    // other types.
    SOFT_IMAGE_ENTRY* entry = FindSoftImage(softImage);
    if (!entry) LogRefusalQuietly(operation, "%d is not a soft image handle", softImage);
    return entry;
}

}  // namespace

int QuerySoftImageSize(int softImage, int* width, int* height) {
    SOFT_IMAGE_ENTRY* entry = SoftImageForCall("QuerySoftImageSize", softImage);
    if (!entry) return -1;
    if (width) *width = entry->image.width;
    if (height) *height = entry->image.height;
    return 0;
}

int ReadSoftImagePixel(int softImage, int x, int y, int* red, int* green, int* blue, int* alpha) {
    SOFT_IMAGE_ENTRY* entry = SoftImageForCall("ReadSoftImagePixel", softImage);
    if (!entry) return -1;
    // Any nonzero result from ReadPixel is reported as a coordinate outside the picture, with the
    // picture's size in the line.
    if (ReadPixel(&entry->image, x, y, red, green, blue, alpha) != 0)
        return LogRefusalQuietly("ReadSoftImagePixel", "pixel %d, %d lies outside soft image %d of %d x %d", x, y,
                                 softImage, entry->image.width, entry->image.height);
    return 0;
}

int ReleaseSoftImage(int softImage) {
    // The handle is checked first so a bad one gets its refusal line; the result of DeleteHandle
    // is then returned as it is.
    if (!SoftImageForCall("ReleaseSoftImage", softImage)) return -1;
    return DeleteHandle(softImage);
}

PIXEL_IMAGE* FindSoftImagePixels(int softImage) {
    // Unlike SoftImageForCall, this logs nothing for a bad handle.
    SOFT_IMAGE_ENTRY* entry = FindSoftImage(softImage);
    return entry ? &entry->image : nullptr;
}

}  // namespace Velkor
