// Tracked memory: every block the library takes carries its source and a
// guard, and the blocks still open are dumped at shutdown.
#pragma once

namespace Velkor {

int DumpAllocations();

}  // namespace Velkor
