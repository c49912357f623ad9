// Loading pictures through the readers, from files or memory.
#include "Library/Main/VkImageLoad.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkImageBmp.h"
#include "Library/Main/VkImageDds.h"
#include "Library/Main/VkImageRaw.h"
#include "Library/Main/VkImageTga.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkUseCLib.h"

namespace Velkor {
namespace {

// Tags the memory RgbaOf takes.
constexpr const char* kLoadSource = "Source\\Library\\Main\\VkImageLoad";

// DecodeImageStream tries these in this order and the first to return 0 wins, so the order decides
// which reader claims data that more than one would accept.
constexpr IMAGE_READER kReaders[] = {ReadBmp, ReadJpeg, ReadPng, ReadRawBgra, ReadTga, ReadDds};

// A memory block is wrapped in a memory stream. A file is opened through fileAccess, and a null
// path gives handle 0, which LoadPixelImage treats as failure.
STREAM_SOURCE OpenSource(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory,
                         uint32_t memorySize, int fromMemory) {
    if (fromMemory)
        return {params.memoryStreamOps, reinterpret_cast<STREAM_HANDLE>(OpenMemoryStream(memory, memorySize))};
    return {params.fileStreamOps, path ? params.fileAccess.OpenStream(path, 0, 1, 0) : 0};
}

// Closes the way OpenSource opened: memory streams are released through their stream ops, file
// streams are closed through the file access table.
void CloseSource(const IMAGE_LOADING_PARAMS& params, const STREAM_SOURCE& source, int fromMemory) {
    if (fromMemory) source.ops.ReleaseStream(source.handle);
    else params.fileAccess.CloseStream(source.handle);
}

}  // namespace

// Copies the tables current at this moment, so later changes to them do not reach a load already
// prepared. It always returns 0.
int PrepareLoadParams(IMAGE_LOADING_PARAMS* params) {
    params->fileAccess = FileAccessOps();
    params->fileStreamOps = FileStreamOps();
    params->memoryStreamOps = MemoryStreamOps();
    return 0;
}

// Before each reader, the stream is rewound and the image zeroed, which meets the reader contract
// even after an earlier reader failed partway.
int DecodeImageStream(const IMAGE_LOADING_PARAMS&, STREAM_SOURCE source, PIXEL_IMAGE* image) {
    for (IMAGE_READER reader : kReaders) {
        source.ops.SetStreamPosition(source.handle, 0, 0);
        memset(image, 0, sizeof *image);
        if (reader(source, image) == 0) return 0;
    }
    return -1;
}

// The source is closed on both the failure and the success path. A null handle returns before
// anything was opened.
int LoadPixelImage(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory, uint32_t memorySize,
                   int fromMemory, int mirror, PIXEL_IMAGE* image) {
    STREAM_SOURCE source = OpenSource(params, path, memory, memorySize, fromMemory);
    if (source.handle == 0) return -1;
    if (DecodeImageStream(params, source, image) != 0) {
        CloseSource(params, source, fromMemory);
        return -1;
    }
    // Any mirror value other than 1 leaves the image as decoded.
    if (mirror == 1) {
        ExpandCompressedImage(image);
        MirrorImage(image);
    }
    CloseSource(params, source, fromMemory);
    return 0;
}

// Default tables, a file source and no mirroring.
int LoadPixelImageFile(const char* path, PIXEL_IMAGE* image) {
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    return LoadPixelImage(params, path, nullptr, 0, 0, 0, image);
}

// When the alpha image fails, the main image stays loaded and the caller still owns it on the
// result 1.
int LoadPixelImageWithAlpha(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory,
                            uint32_t memorySize, int fromMemory, const void* alphaMemory, uint32_t alphaMemorySize,
                            int alphaMode, PIXEL_IMAGE* image, PIXEL_IMAGE* alphaImage, int mirror) {
    if (LoadPixelImage(params, path, memory, memorySize, fromMemory, mirror, image) != 0) return -1;
    if (alphaMode == 0) {
        // Twice the path limit leaves room for the inserted "_a".
        char alphaPath[kMaxPath * 2];
        // Loads from memory have no path to derive a name from, so mode 0 then gives 1.
        if (!path || MakeAlphaFileName(alphaPath, sizeof alphaPath, path) != 0) return 1;
        return LoadPixelImage(params, alphaPath, nullptr, 0, 0, mirror, alphaImage) == 0 ? 0 : 1;
    }
    // Mode 1 without an alpha block, or any other mode, gives 1.
    if (alphaMode == 1 && alphaMemory)
        return LoadPixelImage(params, nullptr, alphaMemory, alphaMemorySize, 1, mirror, alphaImage) == 0 ? 0 : 1;
    return 1;
}

// "_a" goes before the last dot, or at the end when there is none. "pic.tga" has length 7 and
// needs outSize of at least 10 for "pic_a.tga" and its terminator.
int MakeAlphaFileName(char* out, size_t outSize, const char* path) {
    size_t length = strlen(path);
    const char* dot = strrchr(path, '.');
    size_t stem = dot ? size_t(dot - path) : length;
    if (length + 3 > outSize) {
        if (outSize) out[0] = '\0';
        return -1;
    }
    size_t i = 0;
    while (i < stem) {
        // A two-byte character is copied whole, never split at the dot.
        size_t characterLength = IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < stem ? 2 : 1;
        memcpy(out + i, path + i, characterLength);
        i += characterLength;
    }
    memcpy(out + i, "_a", 2);
    // i ends exactly at the stem, so this copies the dot, the extension and the terminator: length
    // - stem + 1 bytes.
    memcpy(out + i + 2, path + i, length - i + 1);
    return 0;
}

// ---- Pictures for programs -------------------------------------------------------------

namespace {

// The pixels as 8-bit RGBA rows, read as soft images read them; opaque
// where the format has no alpha (palettes keep none either).
unsigned char* RgbaOf(PIXEL_IMAGE* image) {
    // Without alpha bits, alpha is not read and stays 255.
    bool hasAlpha = image->format.alphaWidth > 0;
    size_t bytes = size_t(image->width) * size_t(image->height) * 4;
    // An empty image still takes 1 byte, so null means only a failed allocation.
    auto* rgba = static_cast<unsigned char*>(AllocateMemory(bytes ? bytes : 1, kLoadSource, __LINE__));
    if (!rgba) return nullptr;
    unsigned char* at = rgba;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x, at += 4) {
            int red = 0, green = 0, blue = 0, alpha = 255;
            ReadPixel(image, x, y, &red, &green, &blue, hasAlpha ? &alpha : nullptr);
            at[0] = uint8_t(red), at[1] = uint8_t(green), at[2] = uint8_t(blue), at[3] = uint8_t(alpha);
        }
    }
    return rgba;
}

// Before start-up the archives are opened for the one load, unless the
// program's tool opened them itself.
int LoadPixelImageOfProgram(const char* path, PIXEL_IMAGE* image) {
    // If the library is already started, or the archives cannot be started here, the load goes
    // through the file access already in place.
    if (IsLibraryStarted() || StartArchiveAccess() != 0) return LoadPixelImageFile(path, image);
    // This must come before LoadPixelImageFile, because PrepareLoadParams copies the file access
    // tables at the moment it runs.
    InstallFileAccessOps();
    int result = LoadPixelImageFile(path, image);
    EndArchiveAccess();
    return result;
}

}  // namespace

int LoadPictureFile(const char* path, PICTURE_PIXELS* picture) {
    // *picture is zeroed next, so every failure past this check leaves an empty record.
    if (!picture) return LogRefusal("LoadPictureFile", "the record for \"%s\" is null", path ? path : "");
    *picture = {};
    if (!path) return LogRefusal("LoadPictureFile", "no path");
    PIXEL_IMAGE image{};
    if (LoadPixelImageOfProgram(path, &image) != 0) return -1;
    // The decoded image is discarded either way; on success the picture owns only the rgba block.
    unsigned char* rgba = RgbaOf(&image);
    if (rgba) *picture = {image.width, image.height, rgba};
    DiscardImage(&image);
    return rgba ? 0 : -1;
}

int ReleasePicture(PICTURE_PIXELS* picture) {
    if (!picture) return LogRefusal("ReleasePicture", "the record is null");
    // The record is zeroed afterwards, so a second release finds rgba null and frees nothing.
    if (picture->rgba) FreeMemory(picture->rgba);
    *picture = {};
    return 0;
}

}  // namespace Velkor
