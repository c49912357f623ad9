// DDS files: DXT1-DXT5 blocks, the listed uncompressed layouts, mip levels and cube maps.
#pragma once

#include "Library/Main/VkImageReader.h"

namespace Velkor {

int ReadDds(STREAM_SOURCE source, PIXEL_IMAGE* image);

}  // namespace Velkor
