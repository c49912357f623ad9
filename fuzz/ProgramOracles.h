// What a fuzzed program must show besides not crashing: nothing left behind
// by EndLibrary, and frames that do not depend on the state cache or on the
// back end. A broken rule prints what broke and aborts, which libFuzzer
// takes as a finding and the corpus replay as a failed run.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Main/VkHandle.h"
#include "Library/Main/VkMemory.h"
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

// After EndLibrary: no tracked block, no live handle of any type, and no
// object of the platform's devices or fonts.
inline void CheckNothingRemains(const char* when) {
    const std::string after = std::string(" after ") + when;
    const Velkor::ALLOCATION_TOTALS totals = Velkor::QueryAllocationTotals();
    if (totals.blockCount != 0) {
        Velkor::DumpAllocations();
        FailOracle(std::to_string(totals.blockCount) + " tracked blocks remain" + after);
    }
    for (int type = 0; type < Velkor::kHandleTypeCount; ++type) {
        const Velkor::HANDLE_TYPE_INFO& info = Velkor::HandleManagerDetail::state.types[type];
        if (info.registered && info.count != 0)
            FailOracle(std::to_string(info.count) + " handles of type " + std::to_string(type) + " remain" + after);
    }
    const Platform::Testing::GpuLiveObjects gpu = Platform::Testing::CountLiveGpuObjects();
    if (gpu.systems + gpu.devices + gpu.textures + gpu.surfaces != 0)
        FailOracle("device objects remain" + after + ": " + std::to_string(gpu.textures) + " textures, " +
                   std::to_string(gpu.surfaces) + " surfaces, " + std::to_string(gpu.devices) + " devices");
    const Platform::Testing::OpenFontObjects fonts = Platform::Testing::CountOpenFontObjects();
    if (fonts.fonts + fonts.contexts + fonts.bitmaps != 0) FailOracle("font objects remain" + after);
    if (Platform::Testing::OpenCodecStreamCount() != 0) FailOracle("codec streams remain" + after);
}

// The pixels with a channel off by more than the tolerance, and the first.
struct FrameDifference {
    int pixels = 0;
    std::string first;
};
inline FrameDifference CompareFrames(const Platform::Testing::WindowFrame& a, const Platform::Testing::WindowFrame& b,
                                     int tolerance) {
    FrameDifference difference;
    if (a.width != b.width || a.height != b.height) {
        difference.pixels = std::max(a.width * a.height, 1);
        difference.first = "sizes " + std::to_string(a.width) + " x " + std::to_string(a.height) + " and " +
                           std::to_string(b.width) + " x " + std::to_string(b.height);
        return difference;
    }
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        bool differs = false;
        for (int shift = 0; shift < 24; shift += 8)
            differs |= std::abs(int(a.pixels[i] >> shift & 0xFF) - int(b.pixels[i] >> shift & 0xFF)) > tolerance;
        if (!differs || difference.pixels++ > 0) continue;
        char text[96];
        snprintf(text, sizeof text, "pixel (%zu, %zu) is %06X and %06X", i % size_t(a.width), i / size_t(a.width),
                 a.pixels[i], b.pixels[i]);
        difference.first = text;
    }
    return difference;
}

inline void ExpectSameFrameCount(const std::vector<PresentedFrame>& a, const std::vector<PresentedFrame>& b,
                                 const char* what) {
    if (a.size() != b.size())
        FailOracle(std::string(what) + ": " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
                   " frames presented");
}

// The state cache: writing every state on every draw shows the same frames.
inline void ExpectIdenticalFrames(const std::vector<PresentedFrame>& cached, const std::vector<PresentedFrame>& forced) {
    ExpectSameFrameCount(cached, forced, "state cache");
    for (size_t i = 0; i < cached.size(); ++i) {
        FrameDifference difference = CompareFrames(cached[i].frame, forced[i].frame, 0);
        if (difference.pixels != 0)
            FailOracle("frame " + std::to_string(i) + " differs with every state written: " + difference.first +
                       " (cached, forced), " + std::to_string(difference.pixels) + " pixels");
    }
}

// The back ends under the rules of their comparison tests: point-sampled,
// unblended drawing exact; each blended or filtered layer within 1 a channel;
// at free angles one pixel in 4000 may show the neighbouring texel.
inline void ExpectMatchingBackEnds(const std::vector<PresentedFrame>& cpu, const std::vector<PresentedFrame>& gl) {
    ExpectSameFrameCount(cpu, gl, "back ends");
    for (size_t i = 0; i < cpu.size(); ++i) {
        const DrawingNotes& notes = cpu[i].notes;
        const int tolerance = std::min(notes.blendedDraws, 4);
        FrameDifference difference = CompareFrames(cpu[i].frame, gl[i].frame, tolerance);
        const int allowed = notes.freeAngle ? cpu[i].frame.width * cpu[i].frame.height / 4000 : 0;
        if (difference.pixels > allowed)
            FailOracle("frame " + std::to_string(i) + " differs between the back ends: " + difference.first +
                       " (CPU, GL), " + std::to_string(difference.pixels) + " pixels beyond " +
                       std::to_string(tolerance));
    }
}

}  // namespace FuzzHarness
