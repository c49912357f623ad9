// What the picture readers share: the reader's signature, little-endian
// fields, reading the rest of a stream and turning bottom-up rows.
#pragma once

#include <cstdint>

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkFile.h"

namespace Velkor {

// A reader: 0 when it decoded the data into the (zero-filled) image, -1 when
// the data is not its format or decoding failed; it then has freed all it
// took. Called with the stream at 0; it never closes the stream.
using IMAGE_READER = int (*)(STREAM_SOURCE source, PIXEL_IMAGE* image);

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
