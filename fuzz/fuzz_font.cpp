// libFuzzer target for font files loaded from bytes.
#include "FontHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHarness::RunFontFile(data, size);
    return 0;
}
