// Placeholder of input until it is built: no key and no button reads down.
#include "VkInput.h"

namespace Velkor {

int StartInput() { return 0; }
int EndInput() { return 0; }
int IsKeyDown(int) { return 0; }
int ReadMouseButtons() { return 0; }

}  // namespace Velkor
