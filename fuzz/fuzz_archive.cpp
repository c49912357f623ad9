// libFuzzer target for the archive reader: ZIP entries, names and keys.
#include "ArchiveHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHarness::RunArchive(data, size);
    return 0;
}
