// Runs a fuzzed program of public calls (ProgramOperations.h) on the
// headless platform and checks it: the sanitizers watch every call, each
// EndLibrary must leave nothing behind, the program run again with every
// state written on every draw must present the same frames, and with
// VELKOR_FUZZ_BACK_ENDS=1 it runs on GL as well and the frames must match
// the CPU device's. Shared by the program fuzz target and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkDrawState.h"
#include "Library/Main/VkFont.h"
#include "Library/Main/VkInput.h"
#include "Library/Main/VkScreenSettings.h"
#include "Library/Main/Windows/VkWindow.h"
#include "ProgramOperations.h"

namespace FuzzHarness {

inline constexpr size_t kMaxProgramOperations = 96;

struct ProgramRun {
    Platform::GpuBackEnd backEnd = Platform::GpuBackEnd::Cpu;
    bool forceStateWrites = false;
};

// Every setting a program may change back to a fresh program's.
inline void PrepareRun(const ProgramRun& run) {
    Velkor::RestoreDefaultWindowSettings();
    Velkor::RestoreDefaultScreenSettings();
    Velkor::RestoreDefaultFontSettings();
    Velkor::RestoreDefaultInputSettings();
    Velkor::ChangeWindowMode(1);
    Velkor::SetLogFileEnabled(0);
    Velkor::SetFrameRate(0);
    Velkor::SetUseAsyncLoading(0);
    Velkor::SetForceWrites(run.forceStateWrites);
    Testing::UseGpuBackEnd(run.backEnd);
    Testing::UseManualClock(1000);
    Testing::UseAudioOutput(Testing::AudioOutput::Manual);
}

inline void FinishRun(ProgramState& state) {
    if (!state.active) Activate(state);
    Velkor::EndLibrary();
    CheckNothingRemains("the program's end");
    Velkor::SetForceWrites(false);
    Testing::DetachFakePads();
    Testing::RestoreGpuDefaults();
    Testing::UseGpuBackEnd(Platform::GpuBackEnd::Automatic);
    Testing::UseRealClock();
}

// VELKOR_FUZZ_TRACE=1 names each operation on standard error as it runs,
// after the offset of its byte.
inline bool ShouldTrace() {
    static const bool trace = getenv("VELKOR_FUZZ_TRACE") && strcmp(getenv("VELKOR_FUZZ_TRACE"), "1") == 0;
    return trace;
}

inline void RunOperation(ProgramState& state) {
    const size_t offset = state.input.Offset();
    const Operation& operation = kOperations[state.input.Byte() % std::size(kOperations)];
    if (!state.active && !operation.whileInactive) Activate(state);
    if (ShouldTrace()) fprintf(stderr, "%zu %s\n", offset, operation.name);
    operation.run(state);
}

// The frames the program presented.
inline std::vector<PresentedFrame> RunProgramOnce(const uint8_t* data, size_t size, const ProgramRun& run) {
    std::string whyNot;
    if (run.backEnd == Platform::GpuBackEnd::Gl && !Testing::CanMakeGpuGlContext(&whyNot))
        FailOracle("no GL context for the back-end comparison: " + whyNot);
    PrepareRun(run);
    ProgramState state{ProgramInput(data, size)};
    Velkor::StartLibrary();
    for (size_t done = 0; done < kMaxProgramOperations && !state.input.AtEnd(); ++done) RunOperation(state);
    Present(state);
    FinishRun(state);
    return std::move(state.frames);
}

inline bool ShouldCompareBackEnds() {
    const char* flag = getenv("VELKOR_FUZZ_BACK_ENDS");
    return flag && strcmp(flag, "1") == 0;
}

inline bool StartHeadless() {
    static const bool started = [] {
        if (!Testing::UseHeadlessWindowSystem()) return false;
        Testing::SetLogicalProcessorCount(1);
        Files();
        return true;
    }();
    return started;
}

// 0 when the program ran, -1 when the platform could not be set up.
inline int RunProgram(const uint8_t* data, size_t size) {
    if (!StartHeadless()) return -1;
    const std::vector<PresentedFrame> cached = RunProgramOnce(data, size, {});
    ExpectIdenticalFrames(cached, RunProgramOnce(data, size, {Platform::GpuBackEnd::Cpu, true}));
    if (ShouldCompareBackEnds()) ExpectMatchingBackEnds(cached, RunProgramOnce(data, size, {Platform::GpuBackEnd::Gl, false}));
    return 0;
}

}  // namespace FuzzHarness
