// Frame pacing: deadlines a fixed period apart from the first frame paced,
// so that sleeping late never adds up; the time between presentations; and
// the plain sleep.
#include "Library/Main/VkFramePacing.h"

#include "Library/Main/VkClock.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

constexpr int kFastestFrameRate = 1000;

struct FRAME_PACING {
    int framesPerSecond = 0;  // a setting, kept across start-up
    bool scheduled = false;   // the deadlines below are running
    int64_t firstDeadline = 0;
    int64_t framesSinceFirst = 0;
    int64_t lastPresented = -1, previousPresented = -1;  // microseconds
};
FRAME_PACING pacing;

int64_t Deadline(int64_t frame) { return pacing.firstDeadline + frame * 1000000 / pacing.framesPerSecond; }

// Sleeps to within a millisecond or two of the deadline and yields the
// rest; a clock of whole milliseconds only moves by sleeping whole ones.
void SleepUntil(int64_t deadline) {
    bool coarse = !IsPerformanceCounterInUse();
    for (int64_t now = ReadMicrosecondCount(); now < deadline; now = ReadMicrosecondCount()) {
        int64_t left = deadline - now;
        if (coarse)
            Platform::Sleep(uint32_t((left + 999) / 1000));
        else
            Platform::Sleep(left > 2000 ? uint32_t((left - 1000) / 1000) : 0);
    }
}

void StartDeadlines(int64_t now) {
    pacing.scheduled = true;
    pacing.firstDeadline = now;
    pacing.framesSinceFirst = 0;
}

}  // namespace

// A frame late by less than a period keeps the deadlines (the next frame
// comes sooner); one late by a whole period or more starts them anew
// rather than rushing frames out to catch up.
void WaitForFrameDeadline() {
    if (pacing.framesPerSecond == 0) return;
    int64_t now = ReadMicrosecondCount();
    if (!pacing.scheduled) return StartDeadlines(now);
    int64_t deadline = Deadline(pacing.framesSinceFirst + 1);
    if (now - deadline >= Deadline(1) - Deadline(0)) return StartDeadlines(now);
    ++pacing.framesSinceFirst;
    SleepUntil(deadline);
}

void NoteFramePresented() {
    pacing.previousPresented = pacing.lastPresented;
    pacing.lastPresented = ReadMicrosecondCount();
}

void ResetFramePacing() {
    pacing.scheduled = false;
    pacing.lastPresented = pacing.previousPresented = -1;
}

int SetFrameRate(int framesPerSecond) {
    if (framesPerSecond < 0 || framesPerSecond > kFastestFrameRate)
        return LogRefusal("SetFrameRate", "%d frames a second is outside 0-%d", framesPerSecond, kFastestFrameRate);
    pacing.framesPerSecond = framesPerSecond;
    pacing.scheduled = false;
    return 0;
}

double QueryFrameSeconds() {
    if (!IsLibraryStarted()) return RefuseBeforeStart("QueryFrameSeconds");
    if (pacing.previousPresented < 0) return 0.0;
    return double(pacing.lastPresented - pacing.previousPresented) / 1000000.0;
}

int SleepMilliseconds(int ms) {
    if (ms < 0) return LogRefusal("SleepMilliseconds", "%d milliseconds is negative", ms);
    Platform::Sleep(uint32_t(ms));
    return 0;
}

}  // namespace Velkor
