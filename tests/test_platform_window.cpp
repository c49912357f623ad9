// The platform's window piece: frames, the class lock across processes,
// messages of the headless window system and dropped UTF-8 names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Platform/Testing.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowClassLock.h"

namespace {

using namespace Platform;

// FrameRectangle grows the 640 x 480 client area by the frames the styles imply. Caption, system
// menu and minimize box with window and client edges add 5 on each side and 24 on top. A bare
// popup with topmost adds nothing. Caption with a sizing frame adds 4 on each side and 23 on top.
TEST(PlatformWindow, FrameRectangleAddsTheFrames) {
    struct Case {
        uint32_t style, extendedStyle;
        Rect window;
    } cases[] = {
        {kStylePopup | kStyleCaption | kStyleSystemMenu | kStyleMinimizeBox,
         kExtendedWindowEdge | kExtendedClientEdge, {-5, -24, 645, 485}},
        {kStylePopup, kExtendedTopmost, {0, 0, 640, 480}},
        {kStylePopup | kStyleCaption | kStyleSizeFrame, 0, {-4, -23, 644, 484}},
    };
    for (const Case& c : cases) {
        // The same client rectangle at the origin is used for every case, so each expected
        // rectangle is just the client area plus the frames.
        Rect window = FrameRectangle({0, 0, 640, 480}, c.style, c.extendedStyle);
        EXPECT_EQ(window.left, c.window.left);
        EXPECT_EQ(window.top, c.window.top);
        EXPECT_EQ(window.right, c.window.right);
        EXPECT_EQ(window.bottom, c.window.bottom);
    }
}

TEST(PlatformWindow, ClassLockFileNamesAreEscaped) {
    // Only the last path component is checked, since the folder that holds lock files is not fixed
    // by the test.
    std::string path = ClassLockPath("Tonvia");
    ASSERT_FALSE(path.empty());
    // A plain name is kept as it is, between the "velkor-class-" prefix and ".lock".
    EXPECT_EQ(path.substr(path.rfind('/')), "/velkor-class-Tonvia.lock");
    std::string odd = ClassLockPath("a/b \x83\x5C");
    // '/', space and the CP932 bytes all become upper-case %XX escapes. That includes the 0x5C
    // trail byte, so no byte of the name can act as a separator.
    EXPECT_EQ(odd.substr(odd.rfind('/')), "/velkor-class-a%2Fb%20%83%5C.lock");
}

// A class name of 100 Japanese characters (200 bytes of CP932).
std::string LongJapaneseName() {
    // Each loop adds two bytes: 0x82, then 0x9F + i % 83, which stays within 0x9F..0xF1. The
    // process id at the end keeps each run's name apart from other processes.
    std::string name;
    for (int i = 0; i < 100; ++i) name += {char(0x82), char(0x9F + i % 83)};
    return name + std::to_string(getpid());
}

TEST(PlatformWindow, LongClassNamesKeepAReadableStartAndADigest) {
    std::string name = LongJapaneseName();
    std::string path = ClassLockPath(name);
    std::string file = path.substr(path.rfind('/') + 1);
    // The lock file name must stay within 255 bytes, the usual limit for one path component.
    EXPECT_LE(file.size(), 255u);
    // rfind with position 0 can only match at the start, so this checks that the name begins with
    // the escaped first two characters.
    EXPECT_EQ(file.rfind("velkor-class-%82%9F%82%A0", 0), 0u) << file;
    // 13 bytes of prefix, an escaped start cut to 99 bytes (33 whole %XX escapes), then 1 + 16
    // bytes, then 5 for ".lock": 134 bytes in all.
    EXPECT_EQ(file.size(), std::string("velkor-class-").size() + 99 + 1 + 16 + 5) << file;
    std::string other = name;
    // Names one byte apart must give different lock paths.
    other[1] = char(0xA0);  // one byte apart
    EXPECT_NE(ClassLockPath(other), path);
    // The same name gives the same path on every call, so separate processes agree on which file
    // to lock.
    EXPECT_EQ(ClassLockPath(name), path);
}

// A child process holds the class, also one whose escaped name is longer
// than a file name may be; a second holder is refused, and killing the
// child leaves no lock behind.
TEST(PlatformWindow, ClassLockDiesWithItsProcess) {
    // Two rounds: a short name built from the process id, and the long name that has to be
    // shortened.
    for (const std::string& className : {"velkor-test-" + std::to_string(getpid()), LongJapaneseName()}) {
        SCOPED_TRACE(className.size());
        int ready[2];
        // The pipe lets the child report whether it took the lock before the parent checks
        // anything.
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // In the child: try to take the lock, report the result, then wait in pause() until
        // killed. _exit skips the copied test framework's exit handlers.
        if (child == 0) {
            auto lock = ClassLock::Acquire(className);
            char byte = lock ? 1 : 0;
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        char byte = 0;
        // The read blocks until the child has made its attempt, so the checks below never run
        // before the lock exists.
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 1) << "the child holds the class";
        EXPECT_TRUE(IsClassLockedElsewhere(className));
        // While the child holds the class, an acquire in this process is refused.
        EXPECT_EQ(ClassLock::Acquire(className), nullptr);
        // SIGKILL gives the child no chance to release anything. The checks that follow show the
        // lock goes away when the process dies.
        kill(child, SIGKILL);
        // Reaping the child makes sure it is gone before the lock is checked again.
        waitpid(child, nullptr, 0);
        EXPECT_FALSE(IsClassLockedElsewhere(className));
        EXPECT_NE(ClassLock::Acquire(className), nullptr);
        // The parent closes its ends of the pipe. The child's copies closed when it died.
        close(ready[0]);
        close(ready[1]);
    }
}

class HeadlessWindow : public testing::Test {
protected:
    // Every message goes to the default procedure, so the tests see messages only through the
    // queue.
    static intptr_t Procedure(Window* window, MessageKind kind, uintptr_t first, intptr_t second) {
        return DefaultWindowProcedure(window, kind, first, second);
    }
    void SetUp() override {
        // The headless window system has to be in place before the class is registered and the
        // window created.
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        WindowClass windowClass;
        windowClass.name = "PlatformTest";
        windowClass.procedure = &Procedure;
        ASSERT_TRUE(RegisterWindowClass(windowClass));
        // The window accepts dropped files, so the drop test below has a target.
        window_ = CreateWindow("PlatformTest", "caption", kStylePopup | kStyleCaption,
                               kExtendedAcceptFiles, 10, 20, 300, 200);
        ASSERT_NE(window_, nullptr);
    }
    // Order matters here. The window is destroyed first, because its class cannot be unregistered
    // while a window of it lives. The queue is then drained, and the real clock restored for tests
    // that switched to the manual one.
    void TearDown() override {
        DestroyWindow(window_);
        Message message;
        // Removes every leftover message so the next test starts with an empty queue.
        while (PeekMessage(&message, MessageFilter::AnyOfThread, nullptr, true)) {
        }
        EXPECT_TRUE(UnregisterWindowClass("PlatformTest"));
        Testing::UseRealClock();
    }
    // Removes and returns the next message. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value. On failure it returns a default Message.
    Message Take() {
        Message message;
        EXPECT_TRUE(PeekMessage(&message, MessageFilter::AnyOfThread, nullptr, true));
        return message;
    }
    Window* window_ = nullptr;
};

TEST_F(HeadlessWindow, ClassOfALiveWindowStaysRegistered) {
    // Unregistering fails while window_ exists, and the window is still found by its class.
    EXPECT_FALSE(UnregisterWindowClass("PlatformTest"));
    EXPECT_TRUE(ExistsWindowOfClass("PlatformTest"));
    EXPECT_EQ(FindWindowOfClass("PlatformTest"), window_);
}

TEST_F(HeadlessWindow, TimersAndPaintsComeAfterQueuedMessages) {
    // With the manual clock at 0, the timer can only become due when the test advances the clock.
    Testing::UseManualClock(0);
    // Timer id 7 with a 30 ms period and no callback, so it arrives as a Timer message.
    ASSERT_TRUE(SetTimer(window_, 7, 30, nullptr));
    InvalidateWindow(window_);
    Testing::AdvanceClock(30);
    // The key is injected after the timer became due and the window was invalidated, yet it is
    // taken first.
    Testing::InjectKey(65, true);
    EXPECT_EQ(Take().kind, MessageKind::KeyDown);
    Message timer = Take();
    EXPECT_EQ(timer.kind, MessageKind::Timer);
    EXPECT_EQ(timer.first, 7u);
    EXPECT_EQ(Take().kind, MessageKind::Paint);
    Message none;
    // After one timer and one paint the queue is empty: neither repeats until it is due again.
    EXPECT_FALSE(PeekMessage(&none, MessageFilter::AnyOfThread, nullptr, true));
    // The key is released and its message taken, so the test ends with the key up.
    Testing::InjectKey(65, false);
    Take();
}

TEST_F(HeadlessWindow, EnterTranslatesIntoACharacter) {
    Testing::InjectKey(13, true);
    Message key = Take();
    // Translating the KeyDown of key 13 queues a Character message carrying 13.
    TranslateMessage(key);
    Message character = Take();
    EXPECT_EQ(character.kind, MessageKind::Character);
    EXPECT_EQ(character.first, 13u);
    Testing::InjectKey(13, false);
    Take();
}

TEST_F(HeadlessWindow, DroppedNamesCp932CannotHoldAreSkipped) {
    const std::string music = "\xE9\x9F\xB3\xE6\xA5\xBD.png";  // "音楽.png"
    // The emoji name has no CP932 form and is skipped, so the drop holds only the second file.
    ASSERT_TRUE(Testing::InjectDroppedUtf8Files({"/tmp/\xF0\x9F\x8E\xB5.png", "/tmp/" + music}));
    Message message = Take();
    ASSERT_EQ(message.kind, MessageKind::DropFiles);
    // A DropFiles message carries its Drop pointer in the first parameter.
    Drop* drop = reinterpret_cast<Drop*>(message.first);
    ASSERT_EQ(DroppedFileCount(drop), 1);
    char path[32];
    // With no buffer, the call returns the length the path needs: "/tmp/" is 5, the two CP932
    // characters are 4 and ".png" is 4, so 13, not counting the terminator.
    EXPECT_EQ(DroppedFilePath(drop, 0, nullptr, 0), 13);
    // Given room, the call returns the same 13 and writes a terminated path.
    EXPECT_EQ(DroppedFilePath(drop, 0, path, sizeof path), 13);
    EXPECT_EQ(std::string(path), "/tmp/\x89\xB9\x8A\x79.png");
    // The drop has to be released by the receiver.
    ReleaseDrop(drop);
}

TEST_F(HeadlessWindow, DestroyingRemovesItsMessages) {
    Testing::InjectClose();
    Testing::InjectDroppedFiles({"a.png"});
    // A close and a drop are both queued for the window.
    EXPECT_EQ(CountQueuedMessages(), 2);
    // Destroying the window removes its queued messages, and the window pointer stops being valid.
    ASSERT_TRUE(DestroyWindow(window_));
    EXPECT_EQ(CountQueuedMessages(), 0);
    EXPECT_FALSE(IsWindow(window_));
}

}  // namespace
