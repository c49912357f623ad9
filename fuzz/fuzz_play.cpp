// libFuzzer target that loads a sound from memory and plays it through the
// manual audio output: memory and stream sounds, once and looping.
#include "PlayHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHarness::RunPlay(data, size);
    return 0;
}
