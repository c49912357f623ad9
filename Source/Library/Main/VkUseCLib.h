// The readers built on the C libraries: JPEG through libjpeg, PNG through
// libpng.
#pragma once

#include "Library/Main/VkImageReader.h"

namespace Velkor {

int ReadJpeg(STREAM_SOURCE source, PIXEL_IMAGE* image);
int ReadPng(STREAM_SOURCE source, PIXEL_IMAGE* image);

}  // namespace Velkor
