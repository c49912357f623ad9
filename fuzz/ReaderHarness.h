// Runs one image reader over a block of bytes and touches every byte of
// what it produced, so that a reader writing or claiming more than it took
// shows up under the sanitizers. Shared by the fuzz targets and the corpus
// replay of the normal build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Library/Main/VkBaseImage.h"
#include "Library/Main/VkFile.h"
#include "Library/Main/VkImageBmp.h"
#include "Library/Main/VkImageDds.h"
#include "Library/Main/VkImageRaw.h"
#include "Library/Main/VkImageTga.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkUseCLib.h"

namespace FuzzHarness {

inline Velkor::IMAGE_READER ReaderNamed(const char* name) {
    struct Named {
        const char* name;
        Velkor::IMAGE_READER reader;
    } readers[] = {{"bmp", Velkor::ReadBmp}, {"jpeg", Velkor::ReadJpeg}, {"png", Velkor::ReadPng},
                   {"raw", Velkor::ReadRawBgra}, {"tga", Velkor::ReadTga}, {"dds", Velkor::ReadDds}};
    for (const Named& named : readers)
        if (strcmp(named.name, name) == 0) return named.reader;
    return nullptr;
}

// 0 when the reader accepted the bytes, -1 when it refused them.
inline int RunReader(Velkor::IMAGE_READER reader, const uint8_t* data, size_t size) {
    Velkor::STREAM_SOURCE source = Velkor::OpenMemoryStreamSource(data, uint32_t(size));
    if (source.handle == 0) return -1;
    Velkor::PIXEL_IMAGE image{};
    int blocks = Velkor::QueryAllocationTotals().blockCount;
    int result = reader(source, &image);
    if (result != 0) {
        // A refusal must free all it took.
        if (image.pixels || Velkor::QueryAllocationTotals().blockCount != blocks) __builtin_trap();
        source.ops.ReleaseStream(source.handle);
        return -1;
    }
    source.ops.ReleaseStream(source.handle);
    int64_t bytes = Velkor::ImageDataSize(image);
    volatile uint8_t sum = 0;
    for (int64_t i = 0; i < bytes; ++i) sum = uint8_t(sum + image.pixels[i]);
    int red = 0;
    Velkor::ReadPixel(&image, image.width - 1, image.height - 1, &red, nullptr, nullptr, nullptr);
    Velkor::DiscardImage(&image);
    return 0;
}

}  // namespace FuzzHarness
