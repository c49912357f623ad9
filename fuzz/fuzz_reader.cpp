// libFuzzer target for one image reader, chosen at build time.
#include "ReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Velkor::IMAGE_READER reader = FuzzHarness::ReaderNamed(VELKOR_FUZZ_READER);
    FuzzHarness::RunReader(reader, data, size);
    return 0;
}
