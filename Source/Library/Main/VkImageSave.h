// Pictures written to files: a picture of the 32-bit alpha format as PNG
// (through libpng) or BMP, chosen by the file name's extension, the file
// replaced whole.
#pragma once

#include "Library/Main/VkBaseImage.h"

namespace Velkor {

enum class SavedFormat { Png, Bmp, Unknown };
// By the name's last four bytes, ".png" or ".bmp" in any case.
SavedFormat SavedFormatOfName(const char* path);

// Without alpha the file holds red, green and blue only: an RGB PNG or a
// 24-bit BMP; with it an RGBA PNG or a 32-bit BMP whose bit fields name the
// alpha byte. 0, or -1 when the picture cannot be encoded or the file not
// written.
int SavePictureFile(const char* path, const PIXEL_IMAGE& picture, bool withAlpha);

}  // namespace Velkor
