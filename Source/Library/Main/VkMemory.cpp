// Placeholder of tracked memory until it is built: nothing is tracked yet,
// so there is nothing to dump.
#include "VkMemory.h"

namespace Velkor {

int DumpAllocations() { return 0; }

}  // namespace Velkor
