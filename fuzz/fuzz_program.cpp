// libFuzzer target that runs its input as a program of the library's public
// calls, with the platform's faults between them (ProgramHarness.h).
#include "ProgramHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHarness::RunProgram(data, size);
    return 0;
}
