// Loading pictures: the load parameters, the readers in their fixed order,
// loads from files and from memory, and the companion alpha file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkFile.h"
#include "Library/Main/VkImageReader.h"

namespace Velkor {

// The tables a load works with, copied when it starts.
struct IMAGE_LOADING_PARAMS {
    FILE_ACCESS_OPS fileAccess;
    STREAM_OPS fileStreamOps;
    STREAM_OPS memoryStreamOps;
};

int PrepareLoadParams(IMAGE_LOADING_PARAMS* params);
int DecodeImageStream(const IMAGE_LOADING_PARAMS& params, STREAM_SOURCE source, PIXEL_IMAGE* image);
int LoadPixelImage(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory,
                   uint32_t memorySize, int fromMemory, int mirror, PIXEL_IMAGE* image);
int LoadPixelImageFile(const char* path, PIXEL_IMAGE* image);
// -1 when the main image failed, 0 when both loaded, 1 without alpha image.
// alphaMode 0: the "_a" file beside the path; 1: the alpha memory block.
int LoadPixelImageWithAlpha(const IMAGE_LOADING_PARAMS& params, const char* path, const void* memory,
                            uint32_t memorySize, int fromMemory, const void* alphaMemory,
                            uint32_t alphaMemorySize, int alphaMode, PIXEL_IMAGE* image,
                            PIXEL_IMAGE* alphaImage, int mirror);
// "data\play.jpg" -> "data\play_a.jpg"; -1 (out empty) when it does not fit.
int MakeAlphaFileName(char* out, size_t outSize, const char* path);

}  // namespace Velkor
