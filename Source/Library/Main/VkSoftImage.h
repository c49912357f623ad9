// Soft images: decoded pictures held under handles of type 2.
#pragma once

#include "Velkor.h"

namespace Velkor {

int StartSoftImages();
int EndSoftImages();
int DeleteAllSoftImages();

}  // namespace Velkor
