// The library on a real window of an X server of the test's own (run by
// under-xvfb): the mouse position as the server moves the pointer, the
// graphics back end the library picks by itself, and UTF-8 programs: the
// caption the window system shows, typed characters through the keyboard
// layout, and a file dropped as a file manager drops it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"
#include "server_desktop.h"
#include "server_pointer.h"

namespace {

namespace fs = std::filesystem;
namespace Testing = Platform::Testing;
using namespace Velkor;

// A scratch folder as the current directory (the log file is written
// there) and a connection of the test's own that moves the pointer.
class RealDisplay : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Platform::ActiveWindowBackend(), Platform::WindowBackend::Sdl) << "run under an X server";
        pointer_ = ServerPointer::Open();
        ASSERT_NE(pointer_, nullptr) << "no display with the test extension";
        char pattern[] = "/tmp/velkor-display-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        Testing::UseAudioOutput(Testing::AudioOutput::Null);  // no sound card needed
    }
    void TearDown() override {
        EndLibrary();
        SetTextEncoding(TextEncoding::Cp932);
        SetGraphicsBackEnd(0);
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        if (folder_.empty()) return;
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // Pumps until the mouse reads (x, y) in client coordinates; the events
    // take their time through the server. The last reading otherwise.
    static std::string MouseAfterPumping(int x, int y) {
        int readX = 0, readY = 0;
        for (int pass = 0; pass < 500; ++pass) {
            PumpWindowMessages();
            ReadMousePosition(&readX, &readY);
            if (readX == x && readY == y) break;
            usleep(10'000);
        }
        return std::to_string(readX) + ", " + std::to_string(readY);
    }

    std::unique_ptr<ServerPointer> pointer_;
    fs::path folder_, previous_;
};

// Plain motion, no button, by a pointing device and by another program
// warping the pointer: inside the client area, out of the window on two
// sides, back in, and onto its last pixel.
TEST_F(RealDisplay, MouseFollowsPointerMotion) {
    ASSERT_EQ(StartLibrary(), 0);
    SetRunWhenInactive(1);
    Platform::Rect client = Platform::ClientRectangle(QueryMainWindow());
    struct Step {
        const char* where;
        int x, y;
    };
    constexpr Step kSteps[] = {{"inside", 100, 50},  {"elsewhere inside", 600, 400}, {"left of the window", -30, 200},
                               {"above it", 300, -40}, {"back inside", 320, 240},   {"on the last pixel", 639, 479}};
    for (bool warped : {false, true}) {
        for (const Step& step : kSteps) {
            if (warped)
                pointer_->Warp(client.left + step.x, client.top + step.y);
            else
                pointer_->MoveAsDevice(client.left + step.x, client.top + step.y);
            EXPECT_EQ(MouseAfterPumping(step.x, step.y), std::to_string(step.x) + ", " + std::to_string(step.y))
                << step.where << (warped ? ", warped" : ", moved by the device");
        }
    }
}

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Pumps until `done` holds, for at most five seconds; whether it held.
template <typename Done>
bool PumpUntil(Done done) {
    for (int pass = 0; pass < 500; ++pass) {
        PumpWindowMessages();
        if (done()) return true;
        usleep(10'000);
    }
    return false;
}

TEST_F(RealDisplay, TypedCharactersComeThroughTheKeyboardLayout) {
    std::unique_ptr<ServerDesktop> desktop = ServerDesktop::Open();
    ASSERT_NE(desktop, nullptr);
    struct Case {
        int encoding;
        std::vector<const char*> keys;
        std::vector<int> typed;
    };
    // "eacute" and "Greek_OMEGA" are no keys of the server's layout: they
    // are given spare keys, as a French or Greek layout places them.
    const Case cases[] = {
        {TextEncoding::Utf8, {"a", "B", "eacute", "Greek_OMEGA"}, {'a', 'B', 0xE9, 0x3A9}},
        {TextEncoding::Cp932, {"x", "eacute", "Greek_OMEGA", "Y"}, {'x', 0x83B6, 'Y'}},
    };
    ASSERT_EQ(StartLibrary(), 0);
    SetRunWhenInactive(1);
    Platform::Rect client = Platform::ClientRectangle(QueryMainWindow());
    pointer_->MoveAsDevice(client.left + 20, client.top + 20);  // keys go to the window under the pointer
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        SetTextEncoding(c.encoding);
        for (const char* key : c.keys) ASSERT_TRUE(desktop->Type(key)) << key;
        std::vector<int> typed;
        PumpUntil([&] {
            while (int character = PopTypedCharacter()) typed.push_back(character);
            return typed.size() >= c.typed.size();
        });
        EXPECT_EQ(typed, c.typed);
    }
}

TEST_F(RealDisplay, Utf8CaptionIsShownAndADroppedPathComesBackWhole) {
    std::unique_ptr<ServerDesktop> desktop = ServerDesktop::Open();
    ASSERT_NE(desktop, nullptr);
    ASSERT_EQ(SetTextEncoding(TextEncoding::Utf8), 0);
    const std::string caption = Utf8(u8"Velkor — ßéΩ 日本 ✓");
    ASSERT_EQ(SetWindowCaption(caption.c_str()), 0);
    ASSERT_EQ(StartLibrary(), 0);
    SetRunWhenInactive(1);
    SetFileDropEnabled(1);
    unsigned long window = 0;
    ASSERT_TRUE(PumpUntil([&] { return (window = desktop->FindWindowNamed(caption)) != 0; }))
        << "no window shows the caption";

    const std::string path = (folder_ / Utf8(u8"Straße Ω ✓ 画像.png")).string();
    std::ofstream(path) << "picture";
    std::thread drop([&] {
        std::string command = std::string(XDND_DROP) + " " + std::to_string(window) + " '" + path + "'";
        EXPECT_EQ(system(command.c_str()), 0) << "the window did not take the drop";
    });
    std::vector<char> dropped(4096);
    bool taken = PumpUntil([&] { return PopDroppedFilePathBounded(dropped.data(), int(dropped.size())) == 0; });
    drop.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(std::string(dropped.data()), path);
}

// Xvfb's GL is a software renderer: chosen by itself the library draws on the
// CPU and its log says why; the program or VELKOR_GPU can still force GL.
TEST_F(RealDisplay, SoftwareGlIsTakenOnlyWhenForced) {
    if (getenv("VELKOR_GPU")) GTEST_SKIP() << "VELKOR_GPU in the environment overrides the choice";
    struct Case {
        int program;
        const char* environment;
        const char* logged;  // in the driver line
    };
    for (Case c : {Case{0, nullptr, "Driver:velkor-cpu  Description:Velkor CPU renderer (SSE2 spans), chosen over "
                                    "OpenGL on "},
                   Case{0, "gl", "Driver:velkor-gl  Description:Velkor OpenGL device on "},
                   Case{2, nullptr, "Driver:velkor-gl  Description:Velkor OpenGL device on "},
                   Case{1, nullptr, "Driver:velkor-cpu  Description:Velkor CPU renderer (SSE2 spans)\r\n"}}) {
        ASSERT_EQ(SetGraphicsBackEnd(c.program), 0);
        if (c.environment) setenv("VELKOR_GPU", c.environment, 1);
        Testing::CaptureDebugOutput();
        ASSERT_EQ(StartLibrary(), 0);
        std::string log = Testing::TakeDebugOutput();
        Testing::StopCapturingDebugOutput();
        EndLibrary();
        unsetenv("VELKOR_GPU");
        size_t line = log.find("Driver:");
        ASSERT_NE(line, std::string::npos) << log;
        std::string driverLine = log.substr(line, log.find('\n', line) + 1 - line);
        EXPECT_EQ(driverLine.find(c.logged), 0u) << driverLine;
        if (c.program == 0 && !c.environment) {
            EXPECT_NE(driverLine.find(", a software renderer"), std::string::npos) << driverLine;
        }
    }
}

}  // namespace
