// The library's raw format: "BGRA", a depth word, width, height, then pixels.
#pragma once

#include "Library/Main/VkImageReader.h"

namespace Velkor {

int ReadRawBgra(STREAM_SOURCE source, PIXEL_IMAGE* image);

}  // namespace Velkor
