// Placeholder of sound decoding until it is built.
#include "VkSoundConvert.h"

namespace Velkor {

int StartPcmDecoding() { return 0; }
int EndPcmDecoding() { return 0; }

}  // namespace Velkor
