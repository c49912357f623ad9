// Soft images: decoded pictures held under handles of type 2.
#pragma once

#include "Library/Main/Velkor.h"
#include "Library/Main/VkBaseImage.h"

namespace Velkor {

int StartSoftImages();
int EndSoftImages();
int DeleteAllSoftImages();
// The picture of a valid soft image, for graphic creation; null otherwise.
PIXEL_IMAGE* FindSoftImagePixels(int softImage);

}  // namespace Velkor
