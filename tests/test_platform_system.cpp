// The system piece of the platform layer: text conversion, threads, events,
// the module registry, run-time files and the message box.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/System/System.h"
#include "Platform/System/SystemModules.h"
#include "Platform/Testing.h"
#include "TemporaryDirectory.h"

namespace {

// "ソ表" and "テスト" in CP932, spelled as bytes so the test does not depend
// on the execution character set.
const std::string kCp932SoHyou = "\x83\x5C\x95\x5C";
// Each UTF-8 constant is the exact counterpart of the CP932 constant above it, and the tests below
// expect conversion in either direction to turn one into the other byte for byte.
const std::string kUtf8SoHyou = "\xE3\x82\xBD\xE8\xA1\xA8";
const std::string kCp932Test = "\x83\x65\x83\x58\x83\x67";
const std::string kUtf8Test = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";

// Every case must survive both directions. The first case holds a backslash, which must pass
// through unchanged. The trail bytes of kCp932SoHyou are 0x5C, the same byte as a backslash, so
// only conversion by whole characters gives kUtf8SoHyou.
TEST(PlatformText, ConvertsBothWays) {
    struct Case {
        std::string cp932, utf8;
    } cases[] = {{"abc\\def", "abc\\def"}, {kCp932SoHyou, kUtf8SoHyou}, {kCp932Test + ".wav", kUtf8Test + ".wav"}};
    for (const Case& c : cases) {
        std::string utf8, cp932;
        // ASSERT rather than EXPECT: if a conversion reports failure, the case stops before its
        // output string, which may not be filled, is compared.
        ASSERT_TRUE(Platform::Cp932ToUtf8(c.cp932, &utf8));
        EXPECT_EQ(utf8, c.utf8);
        // The reverse conversion starts from the expected UTF-8, not from the result just made, so
        // a fault in one direction cannot be hidden by the same fault in the other.
        ASSERT_TRUE(Platform::Utf8ToCp932(c.utf8, &cp932));
        EXPECT_EQ(cp932, c.cp932);
    }
}

TEST(PlatformText, RefusesWhatCp932CannotHold) {
    std::string cp932;
    // The whole conversion reports false when one character has no CP932 form; the caller gets no
    // partial or substituted result to use.
    EXPECT_FALSE(Platform::Utf8ToCp932("music \xF0\x9F\x8E\xB5.png", &cp932));  // an emoji
    std::string utf8;
    EXPECT_FALSE(Platform::Cp932ToUtf8("\x83", &utf8));  // a lead byte without its trail
}

// Each glyph becomes one code point. The two double-byte characters plus the ASCII 'A' give three
// code points, not the five input bytes.
TEST(PlatformText, GivesCodePointsForGlyphs) {
    std::u32string codes;
    ASSERT_TRUE(Platform::Cp932ToUtf32(kCp932SoHyou + "A", &codes));
    EXPECT_EQ(codes, (std::u32string{U'\u30BD', U'\u8868', U'A'}));
}

// Thread entry that receives the counter through its void* argument. Each run adds exactly one, so
// the count shows whether the thread ran and how many times. It returns 0 as its exit code.
uint32_t CountUp(void* argument) {
    static_cast<std::atomic<int>*>(argument)->fetch_add(1);
    return 0;
}

TEST(PlatformThreads, SuspendedThreadRunsOnlyWhenResumed) {
    std::atomic<int> runs{0};
    uint32_t id = 0;
    // The thread is created suspended and reports its id through the last argument. The test
    // requires that id to be non-zero.
    Platform::Thread* thread = Platform::CreateThread(CountUp, &runs, /*suspended=*/true, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // The 50 ms wait must time out, because a suspended thread cannot finish. The count is still 0
    // right after.
    EXPECT_FALSE(Platform::WaitForThread(thread, 50));
    EXPECT_EQ(runs.load(), 0);
    // ResumeThread returns the suspend count the thread had before the call. Here that is 1: it
    // was created suspended and now starts to run.
    EXPECT_EQ(Platform::ResumeThread(thread), 1u);
    EXPECT_TRUE(Platform::WaitForThread(thread, Platform::kInfinite));
    EXPECT_EQ(runs.load(), 1);
    // The thread has ended and was never suspended again, so the previous count is 0.
    EXPECT_EQ(Platform::ResumeThread(thread), 0u);  // was not suspended
    Platform::CloseThread(thread);
}

// State shared between the worker and the test. It is atomic because the worker writes it while
// the test polls it.
struct SelfSuspending {
    std::atomic<int> stage{0};
};

// The worker sets stage 1, suspends itself, and sets stage 2 only after another thread resumes it,
// so stage shows how far it has got.
uint32_t SuspendThenFinish(void* argument) {
    auto* state = static_cast<SelfSuspending*>(argument);
    state->stage = 1;
    Platform::SuspendCurrentThread();
    state->stage = 2;
    return 0;
}

TEST(PlatformThreads, ThreadSuspendsItselfUntilResumed) {
    SelfSuspending state;
    // Created running, with a null id pointer: reporting the id is optional.
    Platform::Thread* thread = Platform::CreateThread(SuspendThenFinish, &state, false, nullptr);
    while (state.stage.load() == 0) Platform::Sleep(1);
    // Once stage 1 is seen, the worker is suspending itself, so a 30 ms wait must time out and
    // stage must stay at 1.
    EXPECT_FALSE(Platform::WaitForThread(thread, 30));
    EXPECT_EQ(state.stage.load(), 1);
    // A return of 1 shows the thread had suspended itself once, and resuming lets it reach stage 2
    // and end.
    EXPECT_EQ(Platform::ResumeThread(thread), 1u);
    EXPECT_TRUE(Platform::WaitForThread(thread, Platform::kInfinite));
    EXPECT_EQ(state.stage.load(), 2);
    Platform::CloseThread(thread);
}

TEST(PlatformEvents, ManualStaysSignalledAutomaticResets) {
    // The first argument picks manual reset and the second the initial state. The tests below show
    // this: the automatic event starts signalled, the manual one does not.
    Platform::Event* manual = Platform::CreateEvent(true, false);
    Platform::Event* automatic = Platform::CreateEvent(false, true);
    EXPECT_FALSE(Platform::WaitForEvent(manual, 0));
    Platform::SetEvent(manual);
    // A manual event stays signalled, so two waits in a row both succeed until ResetEvent.
    EXPECT_TRUE(Platform::WaitForEvent(manual, 0));
    EXPECT_TRUE(Platform::WaitForEvent(manual, 0));
    Platform::ResetEvent(manual);
    // After the reset, even a 10 ms wait times out.
    EXPECT_FALSE(Platform::WaitForEvent(manual, 10));
    // The automatic event's initial signal is used up by the first wait, so the second wait with
    // zero timeout fails.
    EXPECT_TRUE(Platform::WaitForEvent(automatic, 0));
    EXPECT_FALSE(Platform::WaitForEvent(automatic, 0));
    Platform::CloseEvent(manual);
    Platform::CloseEvent(automatic);
}

TEST(PlatformModules, ResolveByNameIgnoringCaseAndCanBeHidden) {
    // Loaded in upper case here but hidden and reloaded in lower case below, so the registry
    // matches module names ignoring case.
    Platform::Module* winmm = Platform::LoadModule("WINMM.DLL");
    ASSERT_NE(winmm, nullptr);
    // The untyped entry point is cast to its typed signature before it is called.
    auto timeGetTime = reinterpret_cast<Platform::TimeGetTimeEntry>(Platform::FindEntryPoint(winmm, "timeGetTime"));
    ASSERT_NE(timeGetTime, nullptr);
    // The entry point gives the same count as MillisecondCount, so it is served by the platform's
    // own clock.
    EXPECT_EQ(timeGetTime(), Platform::MillisecondCount());
    EXPECT_EQ(Platform::FindEntryPoint(winmm, "timeSetEvent"), nullptr);  // not offered here
    // A name the registry does not offer gives null, not a stub module.
    EXPECT_EQ(Platform::LoadModule("unknown32.dll"), nullptr);

    // The hide also affects the module pointer obtained before it: lookups on that pointer now
    // fail too.
    Platform::Testing::HideEntryPoint("winmm.dll", "timeGetTime");
    EXPECT_EQ(Platform::FindEntryPoint(winmm, "timeGetTime"), nullptr);
    Platform::Testing::HideModule("winmm.dll");
    EXPECT_EQ(Platform::LoadModule("winmm.dll"), nullptr);
    // Undoes every hide at once. The module can be loaded again, and later tests start from the
    // full registry.
    Platform::Testing::RestoreAllModulesAndClasses();
    EXPECT_NE(Platform::LoadModule("winmm.dll"), nullptr);
}

TEST(PlatformClock, ManualClockMovesOnlyWhenAdvancedOrSleptOn) {
    // Under the manual clock the count starts at the given 1000 ms and PerformanceFrequency
    // reports 0.
    Platform::Testing::UseManualClock(1000);
    EXPECT_EQ(Platform::MillisecondCount(), 1000u);
    EXPECT_EQ(Platform::PerformanceFrequency(), 0);
    // Advancing 5 ms and then sleeping 20 ms on the clock's own thread gives 1000 + 5 + 20 = 1025.
    Platform::Testing::AdvanceClock(5);
    Platform::Sleep(20);  // this thread owns the manual clock: no real sleep
    EXPECT_EQ(Platform::MillisecondCount(), 1025u);
    // Back on the real clock, the performance frequency is positive again.
    Platform::Testing::UseRealClock();
    EXPECT_GT(Platform::PerformanceFrequency(), 0);
}

class RuntimeFileTest : public ::testing::Test {
protected:
    // Each test gets its own TemporaryDirectory, tagged "runtime", for as long as the fixture
    // lives.
    TemporaryDirectory temporary_{"runtime"};
};

TEST_F(RuntimeFileTest, Cp932NameBecomesUtf8FileName) {
    std::string name = kCp932Test + ".wav";
    // Takes a CP932 name and an fopen-style mode.
    Platform::RuntimeFile* file = Platform::OpenRuntimeFile(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // fwrite-style arguments: item size 1 and count 4, so a full write returns 4 items.
    EXPECT_EQ(Platform::WriteRuntimeFile("RIFF", 1, 4, file), 4u);
    EXPECT_EQ(Platform::CloseRuntimeFile(file), 0);

    // The file is opened again with plain fopen under the UTF-8 name. Finding it proves the CP932
    // name was converted before the file was created.
    FILE* written = fopen((kUtf8Test + ".wav").c_str(), "rb");
    ASSERT_NE(written, nullptr);
    // Eight zeroed bytes for a four-byte file leave a terminator after "RIFF", which EXPECT_STREQ
    // needs.
    char bytes[8] = {};
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, written), 4u);
    fclose(written);
    EXPECT_STREQ(bytes, "RIFF");
}

TEST_F(RuntimeFileTest, UnwritablePlaceGivesNoFile) {
    // Opening in a folder that does not exist fails and gives null.
    EXPECT_EQ(Platform::OpenRuntimeFile("no-such-folder/x.wav", "wb"), nullptr);
    // A name that cannot be converted gives null as well, before any file is tried.
    EXPECT_EQ(Platform::OpenRuntimeFile("\x83", "wb"), nullptr);  // broken CP932
}

TEST(PlatformMessageBox, HeadlessFormWritesOneLine) {
    // In headless form the message box writes one line to stdout instead of showing a window. The
    // test hooks also keep the text and caption.
    Platform::Testing::UseHeadlessMessageBox();
    testing::internal::CaptureStdout();
    // With the Ok kind, the call returns 1.
    EXPECT_EQ(Platform::ShowMessageBox(kCp932Test.c_str(), "Info", Platform::MessageBoxKind::Ok), 1);
    // The line reads "caption: text", with the CP932 text converted to UTF-8 and a newline at the
    // end.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Info: " + kUtf8Test + "\n");
    // The recorded text stays in CP932, exactly as it was passed in.
    EXPECT_EQ(Platform::Testing::LastMessageBoxText(), kCp932Test);
    EXPECT_EQ(Platform::Testing::LastMessageBoxCaption(), "Info");
}

}  // namespace
