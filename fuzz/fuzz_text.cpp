// libFuzzer target for drawn text: wild bytes in either encoding.
#include "TextHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHarness::RunText(data, size);
    return 0;
}
