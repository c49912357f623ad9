// The file log: newline conversion, line starts, the formatted bounds, the
// exclusive open per line, the disabled log at start-up, and the debugger
// output that mirrors every line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Platform/System/Files.h"
#include "Platform/Testing.h"
#include "TemporaryDirectory.h"

namespace {

using namespace Velkor;
namespace fs = std::filesystem;

// Lines carry the milliseconds elapsed since the log opened, not the clock's value, so every line
// written before AdvanceClock is expected to start with "0:" even though the clock starts here.
constexpr uint32_t kClockStart = 5000;

// Binary mode keeps the "\r\n" the log writes byte for byte. A missing file leaves the stream
// failed, so the iterator range is empty and the result is an empty string.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Appends text count times; a count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

// Runs in a fresh temporary directory, which is also the current directory
// (the log directory of start-up), under a manual clock.
class LogTest : public ::testing::Test {
protected:
    // The headless window system must be available or the test stops here. The manual clock fixes
    // the stamps, and capturing debug output collects the copy of each line the log mirrors to the
    // debugger.
    void SetUp() override {
        ASSERT_TRUE(Platform::Testing::UseHeadlessWindowSystem());
        Platform::Testing::UseManualClock(kClockStart);
        Platform::Testing::CaptureDebugOutput();
    }

    // Puts back the global state the tests change: the library and its system libraries go, the
    // log directory and the enabled flag return to their start-up values, and the clock is real
    // again, so the next test sees the defaults.
    void TearDown() override {
        EndLibrary();
        ReleaseSystemLibraries();
        SetLogDirectory("");
        SetLogFileEnabled(1);
        Platform::Testing::StopCapturingDebugOutput();
        Platform::Testing::RestoreAllModulesAndClasses();
        Platform::Testing::UseRealClock();
    }

    // The log module alone, opened afresh in the temporary directory.
    void OpenLogHere() {
        // The timestamps come from a loaded system library; with its module hidden, nothing is
        // written (see NothingIsWrittenWithoutTheMillisecondClock). Tests call this once per case,
        // and each case expects only its own text, so reopening empties the file; taking the debug
        // output discards whatever opening produced.
        LoadSystemLibraries();
        SetLogDirectory(directory_.c_str());
        OpenLogFile();
        Platform::Testing::TakeDebugOutput();
    }

    // The file name is fixed; only the directory can be chosen.
    fs::path LogPath() const { return fs::path(directory_) / "Log.txt"; }
    std::string ReadLog() const { return ReadWholeFile(LogPath()); }

    // Declared before directory_ so it is constructed first and directory_ can read its path.
    TemporaryDirectory temporary_{"log"};
    const std::string directory_ = temporary_.Path().string();
};

// A bare "\n" becomes "\r\n" only until a "\r\n" appears in the same text; after that, later "\n"
// stay as they are. A text without a newline continues the line, and "0:" appears only at a line
// start. Case four traces as "a\nb" giving "0:a\r\nb", then "c\n" giving "c\r\n", then "d\n"
// opening a new line "0:d\r\n". An empty text adds nothing.
TEST_F(LogTest, NewlinesBecomeCrLfUntilTheFirstCrLfAndMirrorToTheDebugger) {
    struct Case {
        std::vector<const char*> texts;
        const char* expected;
    };
    const Case cases[] = {
        {{"abc", "def\n"}, "0:abcdef\r\n"},
        {{"a\r\nb\n"}, "0:a\r\nb\n"},
        {{"a\nb\r\nc\n"}, "0:a\r\nb\r\nc\n"},
        {{"a\nb", "c\n", "d\n"}, "0:a\r\nbc\r\n0:d\r\n"},
        {{"\n", "", "x\n"}, "0:\r\n0:x\r\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected);
        OpenLogHere();
        // Every call in these cases is expected to return -1.
        for (const char* text : test.texts) EXPECT_EQ(AddLogText(text), -1);
        EXPECT_EQ(ReadLog(), test.expected);
        EXPECT_EQ(Platform::Testing::TakeDebugOutput(), test.expected);
    }
}

// Two indents give two tabs after the stamp. Three outdents from two stop at zero, so "none" has
// no tab. The clock moves by 1234 and then by 1, giving the stamps 1234 and 1235.
TEST_F(LogTest, LineStartsWithElapsedMillisecondsAndATabPerLevelNeverBelowZero) {
    OpenLogHere();
    Platform::Testing::AdvanceClock(1234);
    IndentLog();
    IndentLog();
    AddLogText("two\n");
    OutdentLog();
    OutdentLog();
    OutdentLog();
    AddLogText("none\n");
    IndentLog();
    Platform::Testing::AdvanceClock(1);
    AddLogText("one\n");
    const char* expected = "1234:\t\ttwo\r\n1234:none\r\n1235:\tone\r\n";
    EXPECT_EQ(ReadLog(), expected);
    EXPECT_EQ(Platform::Testing::TakeDebugOutput(), expected);
}

// Every "\n" doubles: the short-text buffer must not be used once the
// converted text outgrows it.
TEST_F(LogTest, TextsFullOfNewlinesDoubleWithoutOverflow) {
    // Each count doubles to 254, 256, 510, 512 and 2000 bytes, so the converted length lands on
    // both sides of 256 and 512.
    for (int count : {127, 128, 255, 256, 1000}) {
        SCOPED_TRACE(count);
        OpenLogHere();
        AddLogText(std::string(size_t(count), '\n').c_str());
        EXPECT_EQ(ReadLog(), "0:" + Repeat("\r\n", count));
    }
}

// 2000 letters are cut to 1022. With 1020 letters the character still fits. With 1021 letters it
// would pass 1022, so the whole character is dropped rather than split, leaving 1021 letters.
TEST_F(LogTest, FormattedLinesKeepAtMost1022BytesOfWholeCharacters) {
    struct Case {
        std::string text;
        std::string logged;
    };
    const std::string a1020(1020, 'a'), a1021(1021, 'a');
    const Case cases[] = {
        {"n=5", "n=5"},
        {std::string(2000, 'a'), std::string(1022, 'a')},
        {a1020 + "あ", a1020 + "あ"},
        {a1021 + "あ", a1021},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.size());
        OpenLogHere();
        AddLogFormatted("%s", test.text.c_str());
        EXPECT_EQ(ReadLog(), "0:" + test.logged + "\r\n");
    }
}

// Wide text is converted to the program's encoding, and a character it cannot hold becomes "?".
// The 600 copies of the character stop at 511, which fill 1022 bytes at two bytes each. The last
// check shows a wide format mixing a number and text.
TEST_F(LogTest, WideFormattedLinesAreConvertedAndKeepAtMost1022Bytes) {
    struct Case {
        std::wstring text;
        std::string logged;
    };
    const Case cases[] = {
        {L"ログ", "ログ"},
        {L"a\U0001F600b", "a?b"},
        {std::wstring(2000, L'a'), std::string(1022, 'a')},
        {std::wstring(600, L'あ'), Repeat("あ", 511)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.logged.size());
        OpenLogHere();
        AddLogFormattedWide(L"%ls", test.text.c_str());
        EXPECT_EQ(ReadLog(), "0:" + test.logged + "\r\n");
    }
    OpenLogHere();
    AddLogFormattedWide(L"%d件", 3);
    EXPECT_EQ(ReadLog(), "0:3件\r\n");
}

// The log opens the file anew for each line. While another handle holds it exclusively, that line
// is lost from the file and from the debugger output alike, and the next line after the close goes
// through.
TEST_F(LogTest, LineIsDroppedWhileTheFileIsHeldOpenExclusively) {
    OpenLogHere();
    Platform::NativeFile* holder = Platform::OpenFile(
        LogPath().c_str(), Platform::FileOpen::ReadWriteOrCreate, /*exclusive=*/true);
    ASSERT_NE(holder, nullptr);
    AddLogText("lost\n");
    Platform::CloseFile(holder);
    AddLogText("kept\n");
    EXPECT_EQ(ReadLog(), "0:kept\r\n");
    EXPECT_EQ(Platform::Testing::TakeDebugOutput(), "0:kept\r\n");
}

// Opening still creates the file, but without the clock's module neither plain nor formatted lines
// reach the file or the debugger.
TEST_F(LogTest, NothingIsWrittenWithoutTheMillisecondClock) {
    Platform::Testing::HideModule("winmm.dll");
    OpenLogHere();
    AddLogText("x\n");
    AddLogFormatted("y");
    EXPECT_TRUE(fs::exists(LogPath()));
    EXPECT_EQ(ReadLog(), "");
    EXPECT_EQ(Platform::Testing::TakeDebugOutput(), "");
}

// The trail byte 0x5C of "ソ" is not a separator: the file goes inside that
// directory, not beside it as "ソLog.txt".
TEST_F(LogTest, FileIsMadeInsideTheDirectoryWhateverItEndsWith) {
    // The subdirectory must exist before the log can open a file in it. The cases are a directory
    // without a separator, one with a trailing backslash, and one whose name ends in that
    // character. Libraries load once, and each SetLogDirectory and OpenLogFile pair switches
    // files.
    fs::create_directory(fs::path(directory_) / u8"ソ");
    struct Case {
        std::string directory;
        fs::path file;
    };
    const Case cases[] = {
        {directory_, LogPath()},
        {directory_ + "\\", LogPath()},
        {directory_ + "/ソ", fs::path(directory_) / u8"ソ" / "Log.txt"},
    };
    LoadSystemLibraries();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        SetLogDirectory(test.directory.c_str());
        OpenLogFile();
        AddLogText("x\n");
        EXPECT_EQ(ReadWholeFile(test.file), "0:x\r\n");
    }
}

// Each case removes the file and optionally writes old content, so the cases do not depend on each
// other. Enabled, start-up replaces the old text and writes the banner line, with a tab after its
// stamp, to the file and the debugger. Disabled, start-up creates no file and leaves an existing
// one as it was.
TEST_F(LogTest, StartUpRecreatesTheLogUnlessItIsDisabled) {
    struct Case {
        bool enabled;
        const char* existing;  // null: no file before start-up
    };
    const Case cases[] = {{true, "old\r\n"}, {false, nullptr}, {false, "old\r\n"}};
    for (const Case& test : cases) {
        // Names the case by its enabled flag and whether a file existed beforehand.
        SCOPED_TRACE(::testing::Message() << test.enabled << " " << (test.existing != nullptr));
        fs::remove(LogPath());
        if (test.existing) std::ofstream(LogPath(), std::ios::binary) << test.existing;
        SetLogFileEnabled(test.enabled ? 1 : 0);
        // StartLibrary reports success with 0.
        ASSERT_EQ(StartLibrary(), 0);
        EndLibrary();
        std::string debugOutput = Platform::Testing::TakeDebugOutput();
        if (test.enabled) {
            std::string log = ReadLog();
            EXPECT_EQ(log.find("old"), std::string::npos);
            EXPECT_NE(log.find(":\tVelkor Ver3.11f\r\n"), std::string::npos);
            EXPECT_NE(debugOutput.find(":\tVelkor Ver3.11f\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(fs::exists(LogPath()), test.existing != nullptr);
            EXPECT_EQ(ReadLog(), test.existing ? test.existing : "");
            EXPECT_EQ(debugOutput.find("Velkor Ver"), std::string::npos);
        }
    }
}

// Before start-up there is no main window and the call gives -1; after a successful start it gives
// 0.
TEST_F(LogTest, ScreenLogNeedsTheMainWindow) {
    EXPECT_EQ(ClearScreenLog(), -1);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_EQ(ClearScreenLog(), 0);
}

// Lines reach standard error and the callback whole, in UTF-8 without the
// "\r\n", whichever encoding the program speaks; the file is unchanged.
TEST_F(LogTest, LinesReachStandardErrorAndTheCallbackAsUtf8) {
    // The callback gets back the vector through its context pointer and appends each line it
    // receives.
    OpenLogHere();
    std::vector<std::string> lines;
    auto collect = [](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); };
    ASSERT_EQ(SetLogCallback(collect, &lines), 0);
    ASSERT_EQ(SetLogToStandardError(1), 0);
    testing::internal::CaptureStderr();
    // These two texts make one line, since the first has no newline, and the line reaches the
    // callback and standard error only when it is complete.
    AddLogText("ログを");
    AddLogText("開始\n");
    // A formatted text without a newline still arrives as a whole line, "value 7".
    AddLogFormatted("value %d", 7);
    // Under Utf8 the text is taken as UTF-8 and passed on unchanged. Rejecting encoding 9 gives -1
    // and logs its own error line, which the callback and standard error also receive. Cp932 is
    // set back before the capture ends.
    SetTextEncoding(TextEncoding::Utf8);
    AddLogText(reinterpret_cast<const char*>(u8"Straße Ω\n"));
    EXPECT_EQ(SetTextEncoding(9), -1);
    SetTextEncoding(TextEncoding::Cp932);
    std::string standardError = testing::internal::GetCapturedStderr();
    // With both outputs turned off, "after" reaches only the file; the file holds the lines with
    // "\r\n".
    SetLogCallback(nullptr, nullptr);
    SetLogToStandardError(0);
    AddLogText("after\n");
    const std::vector<std::string> expected = {
        reinterpret_cast<const char*>(u8"ログを開始"), "value 7", reinterpret_cast<const char*>(u8"Straße Ω"),
        "SetTextEncoding: encoding 9 is neither Cp932 nor Utf8"};
    EXPECT_EQ(lines, expected);
    std::string joined;
    for (const std::string& line : expected) joined += line + "\n";
    EXPECT_EQ(standardError, joined);
    std::string file = ReadLog();
    EXPECT_NE(file.find("ログを開始\r\n"), std::string::npos);
    EXPECT_NE(file.find("after\r\n"), std::string::npos);
}

}  // namespace
