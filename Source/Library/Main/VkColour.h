// Colour values: the pixel codes of the screen's format that the text (and
// shape) operations take, made from red, green and blue and taken apart
// again as they are drawn.
#pragma once

#include <cstdint>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkBaseImage.h"

namespace Velkor {

// The device's back-buffer format; without a device the screen's colour
// depth, 16 bits as R5G6B5.
PIXEL_FORMAT ScreenPixelFormat();
// A colour value of the format as drawn: each component scaled to 0-255 and
// multiplied by the tint, packed as opaque 0xFFRRGGBB.
uint32_t DrawnColour(int colour, const PIXEL_FORMAT& format, const uint8_t tint[3]);

}  // namespace Velkor
