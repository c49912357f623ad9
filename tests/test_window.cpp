// The main window on the headless desktop: the pump's limits, closing, the
// drop list, the pause while minimized, class and caption defaults, the
// window's place and the character buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Testing.h"
#include "Velkor.h"
#include "Window.h"
#include "Windows/VkWindow.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
    }
    void TearDown() override {
        EndLibrary();
        Testing::ClearForeignWindowClasses();
    }
    // Lets the pump work off everything queued.
    static void PumpAll() {
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    }
};

TEST_F(MainWindow, PumpHandlesFiveMessagesACall) {
    ASSERT_EQ(StartLibrary(), 0);
    for (int i = 0; i < 7; ++i) Testing::InjectWheel(120, false);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(QueryWheelTotals().vertical, 5 * 120);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(QueryWheelTotals().vertical, 7 * 120);
}

TEST_F(MainWindow, CloseDestroysTheWindowAndEndsThePump) {
    ASSERT_EQ(StartLibrary(), 0);
    Testing::InjectClose();
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(QueryMainWindow(), nullptr);
    EXPECT_EQ(Platform::FindWindowOfClass("D123987E"), nullptr);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(IsProcessEndRequested(), 1);
}

TEST_F(MainWindow, DroppedPathsComeBackNewestFirst) {
    ASSERT_EQ(StartLibrary(), 0);
    SetFileDropEnabled(1);
    Testing::InjectDroppedFiles({"C:\\first.png", "second.jpg"});
    PumpAll();
    char path[64];
    EXPECT_EQ(PopDroppedFilePath(nullptr), 11);  // a size query leaves the path
    EXPECT_EQ(PopDroppedFilePathBounded(path, 10), 11);
    EXPECT_EQ(PopDroppedFilePath(path), 0);
    EXPECT_STREQ(path, "second.jpg");
    EXPECT_EQ(PopDroppedFilePathBounded(path, int(sizeof path)), 0);
    EXPECT_STREQ(path, "C:\\first.png");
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
    ClearDroppedFiles();
    EXPECT_EQ(PopDroppedFilePath(path), -1);
}

TEST_F(MainWindow, DropsAreRefusedUntilEnabled) {
    ASSERT_EQ(StartLibrary(), 0);
    Testing::InjectDroppedFiles({"a.png"});
    PumpAll();
    EXPECT_EQ(PopDroppedFilePath(nullptr), -1);
}

TEST_F(MainWindow, MinimizedWindowBlocksThePumpUnlessRunWhenInactive) {
    for (bool runWhenInactive : {false, true}) {
        SCOPED_TRACE(runWhenInactive);
        SetRunWhenInactive(runWhenInactive);
        ASSERT_EQ(StartLibrary(), 0);
        Testing::InjectMinimize(true);
        PumpAll();
        ASSERT_TRUE(IsMainWindowMinimized());

        std::atomic<bool> restored{false};
        std::thread user([&] {
            Platform::Sleep(100);
            restored = true;
            Testing::InjectMinimize(false);
        });
        EXPECT_EQ(PumpWindowMessages(), 0);
        bool restoredBeforeReturn = restored;
        user.join();
        EXPECT_EQ(restoredBeforeReturn, !runWhenInactive);
        EndLibrary();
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
    EXPECT_EQ(client.left, (1920 - 650) / 2);
    EXPECT_EQ(client.top, (1080 - 509) / 2);
    Testing::InjectCursorPosition(client.left + 10, client.top - 5);
    int x = 0, y = 0;
    EXPECT_EQ(ReadMousePosition(&x, &y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -5);
}

TEST_F(MainWindow, CharacterBufferKeepsControlCodesAndFillsUp) {
    ASSERT_EQ(StartLibrary(), 0);
    Testing::InjectKey(37, true);  // Left: control code 29
    Testing::InjectText(std::string("a\n\x02", 3));  // 2 is ignored, 10 becomes 13
    PumpAll();
    EXPECT_EQ(CountBufferedCharacters(), 3);
    Testing::InjectText(std::string(1100, 'x'));
    PumpAll();
    EXPECT_EQ(CountBufferedCharacters(), 1024);
}

}  // namespace
