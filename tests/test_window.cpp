// The main window on the headless desktop: the pump's limits, closing, the
// drop list, the pause while minimized, class and caption defaults, the
// window's place and the character buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkGraphics.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;

// Every test starts on the headless window system with default window and screen settings and
// windowed mode. Teardown ends the library and resets the desktop and any foreign window classes,
// so no state leaks into the next test.
class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        RestoreDefaultWindowSettings();
        RestoreDefaultScreenSettings();  // a test before may have set another screen size
        // A mode of 1 before StartLibrary opens a window; the full-screen test switches with 0.
        ChangeWindowMode(1);
    }
    void TearDown() override {
        EndLibrary();
        Testing::ClearForeignWindowClasses();
        Testing::RestoreHeadlessDesktop();
    }
    // Lets the pump work off everything queued.
    static void PumpAll() {
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    }
};

// Seven wheel steps: the first pump handles five of them (600), the second handles the other two
// (840 in total).
TEST_F(MainWindow, PumpHandlesFiveMessagesACall) {
    ASSERT_EQ(StartLibrary(), 0);
    for (int i = 0; i < 7; ++i) Testing::InjectWheel(120, false);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(QueryWheelTotals().vertical, 5 * 120);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(QueryWheelTotals().vertical, 7 * 120);
}

// After a close, every later pump returns -1, the main window is gone, and no window of the
// default class remains.
TEST_F(MainWindow, CloseDestroysTheWindowAndEndsThePump) {
    ASSERT_EQ(StartLibrary(), 0);
    Testing::InjectClose();
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(QueryMainWindow(), nullptr);
    EXPECT_EQ(Platform::FindWindowOfClass("D123987E"), nullptr);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(IsProcessEndRequested(), 1);
}

// Messages still queued when the library ends belong to the window it
// closed: a library started again is not ended by their quit.
TEST_F(MainWindow, LibraryStartedAgainIsNotEndedByTheMessagesOfTheLastOne) {
    // Queues of 2 and 4 fit in one pump's five messages, while 9 does not, so leftovers of both
    // sizes are tried.
    for (int queued : {0, 2, 4, 9}) {
        SCOPED_TRACE(testing::Message() << queued << " messages queued at the end");
        ASSERT_EQ(StartLibrary(), 0);
        for (int i = 0; i < queued; ++i) Testing::InjectWheel(120, false);
        EndLibrary();
        ASSERT_EQ(StartLibrary(), 0);
        EXPECT_EQ(PumpWindowMessages(), 0);
        EXPECT_EQ(IsProcessEndRequested(), 0);
        // Presenting a frame succeeds, so the new window is alive.
        EXPECT_EQ(PresentFrame(), 0);
        EndLibrary();
    }
}

TEST_F(MainWindow, DroppedPathsComeBackNewestFirst) {
    ASSERT_EQ(StartLibrary(), 0);
    SetFileDropEnabled(1);
    Testing::InjectDroppedFiles({"C:\\first.png", "second.jpg"});
    PumpAll();
    char path[64];
    EXPECT_EQ(PopDroppedFilePath(nullptr), 11);  // a size query leaves the path
    // "second.jpg" needs 11 bytes with its terminator; a 10-byte bound returns that size and pops
    // nothing.
    EXPECT_EQ(PopDroppedFilePathBounded(path, 10), 11);
    EXPECT_EQ(PopDroppedFilePath(path), 0);
    EXPECT_STREQ(path, "second.jpg");
    // The older path comes next, and a buffer with enough room takes it.
    EXPECT_EQ(PopDroppedFilePathBounded(path, int(sizeof path)), 0);
    EXPECT_STREQ(path, "C:\\first.png");
    // -1 means the list is empty.
    EXPECT_EQ(PopDroppedFilePath(path), -1);
}

TEST_F(MainWindow, ClearingAfterOnePopLosesTheRest) {
    ASSERT_EQ(StartLibrary(), 0);
    SetFileDropEnabled(1);
    Testing::InjectDroppedFiles({"a.png", "b.png", "c.png"});
    PumpAll();
    char path[16];
    ASSERT_EQ(PopDroppedFilePath(path), 0);
    EXPECT_STREQ(path, "c.png");
    // Clearing drops "b.png" and "a.png", which were never popped.
    ClearDroppedFiles();
    EXPECT_EQ(PopDroppedFilePath(path), -1);
}

// A setting made before start-up reaches the window when it is made.
TEST_F(MainWindow, DropsFollowTheSetting) {
    struct Case {
        int beforeStart, afterStart, expected;
    } cases[] = {{0, 0, -1}, {1, 1, 6}, {0, 1, 6}, {1, 0, -1}};
    for (const Case& c : cases) {
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        SetFileDropEnabled(c.beforeStart);
        ASSERT_EQ(StartLibrary(), 0);
        SetFileDropEnabled(c.afterStart);
        Testing::InjectDroppedFiles({"a.png"});
        PumpAll();
        EXPECT_EQ(PopDroppedFilePath(nullptr), c.expected);
        EndLibrary();
    }
}

TEST_F(MainWindow, DisplayChangesTheScreenCannotFollowCloseTheWindow) {
    struct Case {
        int width, height, colourBits;
        bool closes;
    } cases[] = {{1280, 1024, 32, false}, {1920, 1080, 24, true}, {1920, 1080, 8, true}, {600, 400, 32, true}};
    for (const Case& c : cases) {
        // The desktop is restored each round, because the previous case's display change would
        // otherwise remain.
        Testing::RestoreHeadlessDesktop();
        ASSERT_EQ(StartLibrary(), 0);
        Testing::InjectDisplayChange(c.width, c.height, c.colourBits);
        PumpAll();
        EXPECT_EQ(QueryMainWindow() == nullptr, c.closes);
        EXPECT_EQ(PumpWindowMessages(), c.closes ? -1 : 0);
        EndLibrary();
    }
}

TEST_F(MainWindow, SwitchesToFullScreenOnlyToAModeTheDisplayOffers) {
    struct Case {
        std::vector<Platform::DesktopMode> modes;
        int result;
    } cases[] = {{{{800, 600, 32, 60}}, -1}, {{{800, 600, 32, 60}, {640, 480, 16, 60}}, 0}};
    for (const Case& c : cases) {
        Testing::SetHeadlessDisplayModes(c.modes);
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        ASSERT_EQ(StartLibrary(), 0);
        EXPECT_EQ(ChangeWindowMode(0), c.result);
        Platform::Rect window = Platform::WindowRectangle(QueryMainWindow());
        bool fullScreen = c.result == 0;
        EXPECT_EQ(IsWindowMode(), !fullScreen);
        EXPECT_EQ((Platform::QueryWindowStyle(QueryMainWindow()) & Platform::kStyleCaption) == 0, fullScreen);
        // In full screen the window has no caption style, sits at the origin and is 640 wide.
        EXPECT_EQ(window.left == 0 && window.top == 0 && window.Width() == 640, fullScreen);
        EndLibrary();
    }
}

// A helper thread restores the window after 100 ms. Without run-when-inactive the call blocks
// until then, so `restored` is already true when it returns; with the setting it returns at once.
TEST_F(MainWindow, MinimizedWindowBlocksThePumpAndLoadsUnlessRunWhenInactive) {
    struct Operation {
        const char* name;
        int (*call)();
    } operations[] = {
        {"pump", [] { return PumpWindowMessages(); }},
        {"soft image load", [] { return LoadSoftImageFile("no-such-picture.png"); }},
    };
    for (const Operation& operation : operations) {
        for (bool runWhenInactive : {false, true}) {
            SCOPED_TRACE(std::string(operation.name) + (runWhenInactive ? ", run when inactive" : ""));
            SetRunWhenInactive(runWhenInactive);
            ASSERT_EQ(StartLibrary(), 0);
            Testing::InjectMinimize(true);
            PumpAll();
            ASSERT_TRUE(IsMainWindowMinimized());

            // Atomic, because it is written by the helper thread and read by this one.
            std::atomic<bool> restored{false};
            std::thread user([&] {
                Platform::Sleep(100);
                restored = true;
                Testing::InjectMinimize(false);
            });
            operation.call();
            // Sampled before the join, since after the join it would be true in every case.
            bool restoredBeforeReturn = restored;
            user.join();
            EXPECT_EQ(restoredBeforeReturn, !runWhenInactive);
            EndLibrary();
        }
    }
}

TEST_F(MainWindow, ClassAndCaptionDefaults) {
    struct Case {
        const char* caption;  // null: none set
        const char* className;
        const char* shownCaption;
    } cases[] = {{nullptr, "D123987E", "Velkor"}, {"Tonvia", "Tonvia", "Tonvia"}};
    for (const Case& c : cases) {
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        if (c.caption) SetWindowCaption(c.caption);
        ASSERT_EQ(StartLibrary(), 0);
        EXPECT_EQ(Platform::WindowClassName(QueryMainWindow()), c.className);
        EXPECT_EQ(Platform::WindowCaption(QueryMainWindow()), c.shownCaption);
        EndLibrary();
    }
}

TEST_F(MainWindow, SecondCopyOfTheProgramRefusesToStart) {
    SetWindowCaption("Tonvia");
    // A foreign class with the caption's name counts as a running copy: start-up returns -1 and
    // requests the process end.
    Testing::AddForeignWindowClass("Tonvia");
    EXPECT_EQ(StartLibrary(), -1);
    EXPECT_EQ(IsProcessEndRequested(), 1);
}

// 640 x 480 client with a 3-pixel frame, a 2-pixel client edge and a 19-pixel
// caption: a 650 x 509 window, centred on 1920 x 1080 by its whole size.
TEST_F(MainWindow, OpensCentredAndMeasuresTheMouseFromItsClientArea) {
    ASSERT_EQ(StartLibrary(), 0);
    Platform::Rect client = Platform::ClientRectangle(QueryMainWindow());
    EXPECT_EQ(client.Width(), 640);
    EXPECT_EQ(client.Height(), 480);
    // (1920 - 650) / 2 = 635 and (1080 - 509) / 2 = 285.
    EXPECT_EQ(client.left, (1920 - 650) / 2);
    EXPECT_EQ(client.top, (1080 - 509) / 2);
    // The cursor is 10 pixels right of the client area and 5 above it; the position is measured
    // from the client origin and is not clamped, so it reads (10, -5).
    Testing::InjectCursorPosition(client.left + 10, client.top - 5);
    int x = 0, y = 0;
    EXPECT_EQ(ReadMousePosition(&x, &y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -5);
}

TEST(MessageBox, ShowsTheTextAndCaptionItIsGiven) {
    Platform::Testing::UseHeadlessMessageBox();
    EXPECT_EQ(ShowMessageBox("保存しました", "Info"), 0);
    EXPECT_EQ(Platform::Testing::LastMessageBoxText(), "保存しました");
    EXPECT_EQ(Platform::Testing::LastMessageBoxCaption(), "Info");
    // A null text or a null caption is refused with -1.
    EXPECT_EQ(ShowMessageBox(nullptr, "Info"), -1);
    EXPECT_EQ(ShowMessageBox("text", nullptr), -1);
}

TEST_F(MainWindow, CharacterBufferKeepsControlCodesAndFillsUp) {
    ASSERT_EQ(StartLibrary(), 0);
    Testing::InjectKey(37, true);  // Left: control code 29
    Testing::InjectText(std::string("a\n\x02", 3));  // 2 is ignored, 10 becomes 13
    PumpAll();
    // The key and the text give three codes: 29, 'a' and 13.
    EXPECT_EQ(CountBufferedCharacters(), 3);
    Testing::InjectText(std::string(1100, 'x'));
    PumpAll();
    // 1100 more characters fill the buffer to 1024; the rest are not kept.
    EXPECT_EQ(CountBufferedCharacters(), 1024);
}

}  // namespace
