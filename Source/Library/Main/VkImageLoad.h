// Loading pictures: the load parameters, the readers in their fixed order,
// loads from files and from memory, and the companion alpha file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VkBaseImage.h"
#include "VkFile.h"

namespace Velkor {

// The tables a load works with, copied when it starts.
struct IMAGE_LOADING_PARAMS {
    FILE_ACCESS_OPS fileAccess;
    STREAM_OPS fileStreamOps;
    STREAM_OPS memoryStreamOps;
};

// A reader: 0 when it decoded the data into the (zero-filled) image, -1 when
// the data is not its format or decoding failed; it then has freed all it
// took. Called with the stream at 0; it never closes the stream.
using IMAGE_READER = int (*)(STREAM_SOURCE source, PIXEL_IMAGE* image);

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

// ---- Shared by the readers -------------------------------------------------------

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

inline uint32_t ReadLe16(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }
inline uint32_t ReadLe32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The rest of the stream from the current position up to `end` (or the
// stream's end when `end` is -1) in one new block; null when it cannot be
// read whole. `size` gets its length.
uint8_t* ReadRestOfStream(const STREAM_SOURCE& source, int64_t end, int64_t* size, const char* sourceFile,
                          int line);

// Turns rows stored bottom-up into top-down order, in place.
void ReverseRows(uint8_t* pixels, int pitch, int height);

}  // namespace Velkor
