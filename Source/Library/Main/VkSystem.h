// Start-up and shutdown of the whole library and the fatal exit, declared
// in Velkor.h. The state they keep for the other modules is read through
// VkLibraryState.h, which this header passes on to its older includers.
#pragma once

#include "Library/Main/Velkor.h"
#include "Library/Main/VkLibraryState.h"
