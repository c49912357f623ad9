// Frame pacing on the manual clock: how many frames PresentFrame lets out in
// two seconds by rate and vertical-blank wait on both back ends, late and
// stalled frames, the time between frames and the plain sleep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "Library/Main/Velkor.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;
using Platform::GpuBackEnd;

class FramePacing : public testing::Test {
protected:
    void TearDown() override {
        SetFrameRate(0);
        Testing::UseGpuBackEnd(GpuBackEnd::Automatic);
    }
    static void Start(GpuBackEnd backEnd, int framesPerSecond, bool verticalBlankWait) {
        Testing::UseGpuBackEnd(backEnd);
        SetVerticalBlankWait(verticalBlankWait ? 1 : 0);
        ASSERT_EQ(SetFrameRate(framesPerSecond), 0);
        ASSERT_EQ(StartLibrary(), 0);
        SelectDrawTarget(-2);
    }
    // The clock (milliseconds) at each present until two seconds have gone
    // by; the frame given by `late` takes `lateBy` milliseconds more.
    static std::vector<int> PresentTimes(int late = -1, int lateBy = 0) {
        std::vector<int> times;
        int start = ReadMillisecondCount();
        while (ReadMillisecondCount() - start < 2000) {
            if (int(times.size()) == late) Testing::AdvanceClock(uint32_t(lateBy));
            PresentFrame();
            times.push_back(ReadMillisecondCount() - start);
        }
        return times;
    }
};

// The slower of rate and vertical blank (60 Hz here) sets the pace, and the
// deadlines do not drift: a 60 fps loop whose every sleep ended on a whole
// millisecond would lose two frames in two seconds.
TEST_F(FramePacing, FramesInTwoSecondsByRateAndVerticalBlank) {
    struct Case {
        GpuBackEnd backEnd;
        int framesPerSecond;
        bool verticalBlankWait;
        int frames;
    } cases[] = {
        {GpuBackEnd::Cpu, 0, true, 120},  {GpuBackEnd::Cpu, 60, false, 120}, {GpuBackEnd::Cpu, 30, false, 60},
        {GpuBackEnd::Cpu, 30, true, 60},  {GpuBackEnd::Cpu, 120, true, 120}, {GpuBackEnd::Cpu, 7, false, 14},
        {GpuBackEnd::Gl, 60, false, 120}, {GpuBackEnd::Gl, 30, true, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.backEnd == GpuBackEnd::Gl ? "GL " : "CPU ") << c.framesPerSecond
                                        << " fps, vertical blank " << c.verticalBlankWait);
        HeadlessGraphics headless("frame-pacing");
        Start(c.backEnd, c.framesPerSecond, c.verticalBlankWait);
        int frames = int(PresentTimes().size());
        EXPECT_GE(frames, c.frames);
        EXPECT_LE(frames, c.frames + 2);  // the first frame starts the deadlines, the last ends the loop
    }
}

// At 50 fps: a frame late by less than a period is made up by the next
// coming sooner; one late by a period or more starts the deadlines anew,
// without a rush of frames.
TEST_F(FramePacing, LateFramesAreMadeUpStalledOnesStartAnew) {
    struct Case {
        int lateBy;
        std::vector<int> gapsAfter;  // from the frame before the late one
        int frames;
    } cases[] = {{0, {20, 20, 20}, 101}, {30, {30, 10, 20}, 101}, {50, {50, 20, 20}, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lateBy);
        HeadlessGraphics headless("frame-pacing");
        Start(GpuBackEnd::Cpu, 50, false);
        std::vector<int> times = PresentTimes(10, c.lateBy);
        std::vector<int> gaps;
        for (size_t i = 10; i < 13; ++i) gaps.push_back(times[i] - times[i - 1]);
        EXPECT_EQ(gaps, c.gapsAfter);
        EXPECT_EQ(int(times.size()), c.frames);
    }
}

TEST_F(FramePacing, FrameSecondsAreTheTimeBetweenTheLastTwoPresents) {
    HeadlessGraphics headless("frame-pacing");
    EXPECT_EQ(QueryFrameSeconds(), -1.0);  // not started
    Start(GpuBackEnd::Cpu, 50, false);
    EXPECT_EQ(QueryFrameSeconds(), 0.0);
    PresentFrame();
    EXPECT_EQ(QueryFrameSeconds(), 0.0);
    PresentFrame();
    EXPECT_DOUBLE_EQ(QueryFrameSeconds(), 0.02);
    Testing::AdvanceClock(45);
    PresentFrame();
    EXPECT_DOUBLE_EQ(QueryFrameSeconds(), 0.045);
}

TEST_F(FramePacing, SleepAndRefusals) {
    HeadlessGraphics headless("frame-pacing");
    Start(GpuBackEnd::Cpu, 0, true);
    int before = ReadMillisecondCount();
    EXPECT_EQ(SleepMilliseconds(25), 0);
    EXPECT_EQ(ReadMillisecondCount() - before, 25);
    struct Case {
        int (*call)();
        const char* line;
    } cases[] = {
        {[] { return SleepMilliseconds(-1); }, "SleepMilliseconds: -1 milliseconds is negative"},
        {[] { return SetFrameRate(-1); }, "SetFrameRate: -1 frames a second is outside 0-1000"},
        {[] { return SetFrameRate(1001); }, "SetFrameRate: 1001 frames a second is outside 0-1000"},
    };
    for (const Case& c : cases) {
        Testing::TakeDebugOutput();
        EXPECT_EQ(c.call(), -1) << c.line;
        std::string log = Testing::TakeDebugOutput();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

}  // namespace
