// The library on a real window of an X server of the test's own (run by
// under-xvfb): the mouse position as the server moves the pointer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Testing.h"
#include "Velkor.h"
#include "Window.h"
#include "Windows/VkWindow.h"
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

}  // namespace
