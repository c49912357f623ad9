// The raw format: "BGRA", the channel depths as one word (8 or 16 bits per
// channel), width and height, then rows of blue, green, red, alpha without
// padding. 16-bit channels keep their high bytes.
#include "Library/Main/VkImageRaw.h"

#include <cstring>

#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

constexpr const char* kSource = "Source\\Library\\Main\\VkBaseImage";
constexpr uint32_t kEightBit = 0x08080808;
constexpr uint32_t kSixteenBit = 0x10101010;

bool ReadSixteenBitRows(const STREAM_SOURCE& source, int width, int height, uint8_t* pixels) {
    size_t rowBytes = size_t(width) * 8;
    uint8_t* row = AllocatePixelBlock(int64_t(rowBytes), false, kSource, __LINE__);
    if (!row) return false;
    bool complete = true;
    for (int y = 0; y < height && complete; ++y) {
        complete = ReadStreamBytes(source, row, rowBytes);
        uint8_t* out = pixels + int64_t(y) * width * 4;
        for (size_t i = 0; complete && i < size_t(width) * 4; ++i) out[i] = row[2 * i + 1];
    }
    FreeMemory(row);
    return complete;
}

}  // namespace

int ReadRawBgra(STREAM_SOURCE source, PIXEL_IMAGE* image) {
    uint8_t header[16];
    if (!ReadStreamBytes(source, header, sizeof header) || memcmp(header, "BGRA", 4) != 0) return -1;
    uint32_t depth = ReadLe32(header + 4);
    uint32_t width = ReadLe32(header + 8), height = ReadLe32(header + 12);
    // The picture, and the row a 16-bit file is read through, within the cap.
    int64_t rowBytes = depth == kSixteenBit ? int64_t(width) * 8 : 0;
    if ((depth != kEightBit && depth != kSixteenBit) || !FitsPixelCap(width, height) || rowBytes > kMaxPixelBytes)
        return -1;
    int64_t bytes = int64_t(width) * height * 4;
    // Refuse sizes the stream cannot hold before taking memory for them.
    int64_t available = RemainingStreamBytes(source);
    if (available < 0 || available < (depth == kEightBit ? bytes : 2 * bytes)) return -1;
    uint8_t* pixels = AllocatePixelBlock(bytes, false, kSource, __LINE__);
    if (!pixels) return -1;
    bool complete = depth == kEightBit ? ReadStreamBytes(source, pixels, size_t(bytes))
                                       : ReadSixteenBitRows(source, int(width), int(height), pixels);
    if (!complete) {
        FreeMemory(pixels);
        return -1;
    }
    MakeArgb8Format(&image->format);
    image->width = int(width);
    image->height = int(height);
    image->pitch = int(width) * 4;
    image->pixels = pixels;
    return 0;
}

}  // namespace Velkor
