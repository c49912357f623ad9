// The readers built on the C libraries: JPEG through libjpeg, PNG through
// libpng; and the PNG writer.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/Main/VkImageReader.h"

namespace Velkor {

int ReadJpeg(STREAM_SOURCE source, PIXEL_IMAGE* image);
int ReadPng(STREAM_SOURCE source, PIXEL_IMAGE* image);
// A picture of the 32-bit alpha format as an 8-bit RGB PNG, or RGBA with
// its alpha, appended to `bytes`; 0, or -1 when libpng refuses.
int EncodePng(const PIXEL_IMAGE& picture, bool withAlpha, std::vector<uint8_t>* bytes);

}  // namespace Velkor
