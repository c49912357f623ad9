// What the picture readers share.
#include "Library/Main/VkImageReader.h"

#include <algorithm>

#include "Library/Main/VkMemory.h"

namespace Velkor {

// With end -1 the length is the stream's remainder. Otherwise it is end - position: position 18
// and end 1000 give 982 bytes. An end before the position gives null, and *size is written only on
// success.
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

// Swaps rows pairwise from the outside in, a whole pitch at a time, so row padding moves with its
// row. The middle row of an odd height stays put.
void ReverseRows(uint8_t* pixels, int pitch, int height) {
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + int64_t(top) * pitch;
        std::swap_ranges(a, a + pitch, pixels + int64_t(bottom) * pitch);
    }
}

}  // namespace Velkor
