// TGA files: colour-mapped and true-colour, plain or run-length coded.
#pragma once

#include "Library/Main/VkImageReader.h"

namespace Velkor {

int ReadTga(STREAM_SOURCE source, PIXEL_IMAGE* image);

}  // namespace Velkor
