// Loading pictures through the readers, from files or memory.
#include "VkImageLoad.h"

#include <algorithm>
#include <cstring>

#include "VkImageBmp.h"
#include "VkImageDds.h"
#include "VkImageRaw.h"
#include "VkImageTga.h"
#include "VkMemory.h"
#include "VkSystem.h"
#include "VkUseCLib.h"

namespace Velkor {
namespace {

constexpr IMAGE_READER kReaders[] = {ReadBmp, ReadJpeg, ReadPng, ReadRawBgra, ReadTga, ReadDds};

STREAM_SOURCE OpenSource(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory,
                         uint32_t memorySize, int fromMemory) {
    if (fromMemory)
        return {params.memoryStreamOps, reinterpret_cast<STREAM_HANDLE>(OpenMemoryStream(memory, memorySize))};
    return {params.fileStreamOps, path ? params.fileAccess.OpenStream(path, 0, 1, 0) : 0};
}

void CloseSource(const IMAGE_LOADING_PARAMS& params, const STREAM_SOURCE& source, int fromMemory) {
    if (fromMemory) source.ops.ReleaseStream(source.handle);
    else params.fileAccess.CloseStream(source.handle);
}

}  // namespace

int PrepareLoadParams(IMAGE_LOADING_PARAMS* params) {
    params->fileAccess = FileAccessOps();
    params->fileStreamOps = FileStreamOps();
    params->memoryStreamOps = MemoryStreamOps();
    return 0;
}

int DecodeImageStream(const IMAGE_LOADING_PARAMS&, STREAM_SOURCE source, PIXEL_IMAGE* image) {
    for (IMAGE_READER reader : kReaders) {
        source.ops.SetStreamPosition(source.handle, 0, 0);
        memset(image, 0, sizeof *image);
        if (reader(source, image) == 0) return 0;
    }
    return -1;
}

int LoadPixelImage(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory, uint32_t memorySize,
                   int fromMemory, int mirror, PIXEL_IMAGE* image) {
    STREAM_SOURCE source = OpenSource(params, path, memory, memorySize, fromMemory);
    if (source.handle == 0) return -1;
    if (DecodeImageStream(params, source, image) != 0) {
        CloseSource(params, source, fromMemory);
        return -1;
    }
    if (mirror == 1) {
        ExpandCompressedImage(image);
        MirrorImage(image);
    }
    CloseSource(params, source, fromMemory);
    return 0;
}

int LoadPixelImageFile(const char* path, PIXEL_IMAGE* image) {
    IMAGE_LOADING_PARAMS params;
    PrepareLoadParams(&params);
    return LoadPixelImage(params, path, nullptr, 0, 0, 0, image);
}

int LoadPixelImageWithAlpha(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory,
                            uint32_t memorySize, int fromMemory, const void* alphaMemory, uint32_t alphaMemorySize,
                            int alphaMode, PIXEL_IMAGE* image, PIXEL_IMAGE* alphaImage, int mirror) {
    if (LoadPixelImage(params, path, memory, memorySize, fromMemory, mirror, image) != 0) return -1;
    if (alphaMode == 0) {
        char alphaPath[kMaxPath * 2];
        if (!path || MakeAlphaFileName(alphaPath, sizeof alphaPath, path) != 0) return 1;
        return LoadPixelImage(params, alphaPath, nullptr, 0, 0, mirror, alphaImage) == 0 ? 0 : 1;
    }
    if (alphaMode == 1 && alphaMemory)
        return LoadPixelImage(params, nullptr, alphaMemory, alphaMemorySize, 1, mirror, alphaImage) == 0 ? 0 : 1;
    return 1;
}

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
    memcpy(out + i + 2, path + i, length - i + 1);
    return 0;
}

bool FitsPixelCap(int64_t width, int64_t height, int64_t faces) {
    if (width <= 0 || height <= 0 || faces <= 0 || width > kMaxPixelBytes / 4 / faces) return false;
    return height <= kMaxPixelBytes / (4 * width * faces);
}

uint8_t* AllocatePixelBlock(int64_t bytes, bool zeroed, const char* sourceFile, int line) {
    if (bytes < 0 || bytes > kMaxPixelBytes) return nullptr;
    void* block = zeroed ? AllocateZeroedMemory(size_t(bytes), sourceFile, line)
                         : AllocateMemory(size_t(bytes), sourceFile, line);
    return static_cast<uint8_t*>(block);
}

uint8_t* ReadRestOfStream(const STREAM_SOURCE& source, int64_t end, int64_t* size, const char* sourceFile,
                          int line) {
    int64_t position = source.ops.GetStreamPosition(source.handle);
    int64_t remaining = RemainingStreamBytes(source);
    if (position < 0 || remaining < 0) return nullptr;
    if (end >= 0) remaining = end - position;
    if (remaining < 0) return nullptr;
    uint8_t* block = AllocatePixelBlock(remaining, false, sourceFile, line);
    if (!block) return nullptr;
    if (!ReadStreamBytes(source, block, size_t(remaining))) {
        FreeMemory(block);
        return nullptr;
    }
    *size = remaining;
    return block;
}

void ReverseRows(uint8_t* pixels, int pitch, int height) {
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + int64_t(top) * pitch;
        std::swap_ranges(a, a + pitch, pixels + int64_t(bottom) * pitch);
    }
}

}  // namespace Velkor
