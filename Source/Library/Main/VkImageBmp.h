// BMP files: palette, run-length coded, 24- and 32-bit rows, and the other variants converted to 24-bit.
#pragma once

#include "Library/Main/VkImageReader.h"

namespace Velkor {

int ReadBmp(STREAM_SOURCE source, PIXEL_IMAGE* image);

}  // namespace Velkor
