// Writing pictures: PNG through libpng, BMP written here, both encoded in
// memory and then written whole through the file layer, which takes the
// library's path rules.
#include "Library/Main/VkImageSave.h"

#include <cstring>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkUseCLib.h"

namespace Velkor {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
// The version-4 header: the information header, the four masks, the colour
// space and its end points and gamma.
constexpr uint32_t kVersion4HeaderBytes = 108;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kSrgbColourSpace = 0x73524742;  // "sRGB"
constexpr uint32_t kPixelsPerMetre = 2835;          // 72 dots an inch

void PutLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Rows bottom to top, each padded to 4 bytes: blue, green, red (and alpha).
std::vector<uint8_t> EncodeBmp(const PIXEL_IMAGE& picture, bool withAlpha) {
    uint32_t bytesPerPixel = withAlpha ? 4 : 3;
    uint32_t headerBytes = withAlpha ? kVersion4HeaderBytes : kInfoHeaderBytes;
    size_t stride = (size_t(picture.width) * bytesPerPixel + 3) & ~size_t(3);
    size_t offset = kFileHeaderBytes + headerBytes;
    std::vector<uint8_t> bytes(offset + stride * size_t(picture.height));
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, uint32_t(bytes.size()), 4);
    PutLe(bytes, 10, uint32_t(offset), 4);
    PutLe(bytes, 14, headerBytes, 4);
    PutLe(bytes, 18, uint32_t(picture.width), 4);
    PutLe(bytes, 22, uint32_t(picture.height), 4);
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, bytesPerPixel * 8, 2);
    PutLe(bytes, 30, withAlpha ? kBitFields : 0, 4);
    PutLe(bytes, 34, uint32_t(stride * size_t(picture.height)), 4);
    PutLe(bytes, 38, kPixelsPerMetre, 4);
    PutLe(bytes, 42, kPixelsPerMetre, 4);
    if (withAlpha) {
        const uint32_t masks[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, kSrgbColourSpace};
        for (size_t i = 0; i < 5; ++i) PutLe(bytes, 54 + 4 * i, masks[i], 4);
    }
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* from = picture.pixels + int64_t(y) * picture.pitch;
        uint8_t* to = bytes.data() + offset + size_t(picture.height - 1 - y) * stride;
        for (int x = 0; x < picture.width; ++x, from += 4, to += bytesPerPixel) memcpy(to, from, bytesPerPixel);
    }
    return bytes;
}

}  // namespace

SavedFormat SavedFormatOfName(const char* path) {
    size_t length = path ? strlen(path) : 0;
    if (length < 4) return SavedFormat::Unknown;
    char extension[5] = {};
    for (size_t i = 0; i < 4; ++i) {
        char c = path[length - 4 + i];
        extension[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    if (strcmp(extension, ".png") == 0) return SavedFormat::Png;
    if (strcmp(extension, ".bmp") == 0) return SavedFormat::Bmp;
    return SavedFormat::Unknown;
}

int SavePictureFile(const char* path, const PIXEL_IMAGE& picture, bool withAlpha) {
    std::vector<uint8_t> bytes;
    switch (SavedFormatOfName(path)) {
        case SavedFormat::Png:
            if (EncodePng(picture, withAlpha, &bytes) != 0) return -1;
            break;
        case SavedFormat::Bmp: bytes = EncodeBmp(picture, withAlpha); break;
        case SavedFormat::Unknown: return -1;
    }
    return WriteFileFromMemory(path, bytes.data(), int64_t(bytes.size()));
}

}  // namespace Velkor
