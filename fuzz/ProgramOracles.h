// What a fuzzed program must show besides not crashing. A broken rule prints
// what broke and aborts, which libFuzzer takes as a finding and the corpus
// replay as a failed run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Testing.h"

namespace FuzzHarness {

// What the drawing since the last full clear did that the back ends may
// round differently: blended draws and draws at free angles.
struct DrawingNotes {
    int blendedDraws = 0;
    bool freeAngle = false;
};

struct PresentedFrame {
    Platform::Testing::WindowFrame frame;
    DrawingNotes notes;
};

inline constexpr size_t kMaxRecordedFrames = 12;

[[noreturn]] inline void FailOracle(const std::string& what) {
    fprintf(stderr, "program oracle: %s\n", what.c_str());
    fflush(stderr);
    abort();
}

}  // namespace FuzzHarness
