// Decoding of sound files into PCM.
#pragma once

namespace Velkor {

int StartPcmDecoding();
int EndPcmDecoding();

}  // namespace Velkor
