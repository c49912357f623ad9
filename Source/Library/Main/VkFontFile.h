// Font files a program loads: their faces join those CreateFontToHandle
// can name until the font system ends.
#pragma once

#include "Library/Main/Velkor.h"

namespace Velkor {

// Shutdown: forgets every loaded file's faces (a screen-mode change keeps them).
void ReleaseFontFiles();

}  // namespace Velkor
