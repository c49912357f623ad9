// Input and frame pacing on a real window of an X server of the test's own
// (run by under-xvfb): keys and the wheels by the server's test extension,
// pads by SDL's virtual joysticks (read, hot-plugged, vibrated), and the
// frame rate over real time on both graphics back ends.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../TemporaryDirectory.h"
#include "Library/Main/Velkor.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"
#include "server_pointer.h"

namespace {

namespace Testing = Platform::Testing;
using namespace Velkor;

// A virtual joystick of SDL's, attached as a device is plugged in: its
// inputs set as the device sets them, what its motors are told kept.
class VirtualPad {
public:
    // XInput-class: a game controller with the ids of such a pad; else a
    // plain stick of six axes, twelve buttons and a hat.
    explicit VirtualPad(bool xinputClass) {
        SDL_VirtualJoystickDesc description{};
        description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        if (xinputClass) {
            description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            description.naxes = SDL_CONTROLLER_AXIS_MAX;
            description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            description.vendor_id = 0x045E;
            description.product_id = 0x028E;
            description.name = "Virtual pad";
        } else {
            description.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
            description.naxes = 6;
            description.nbuttons = 12;
            description.nhats = 1;
            description.name = "Virtual stick";
        }
        description.Rumble = &VirtualPad::Rumble;
        description.userdata = this;
        int index = SDL_JoystickAttachVirtualEx(&description);
        joystick_ = index < 0 ? nullptr : SDL_JoystickOpen(index);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
        // A trigger rests at the low end of its axis.
        if (xinputClass) {
            Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
            Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        }
    }
    ~VirtualPad() { Unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void Axis(int axis, int value) { SDL_JoystickSetVirtualAxis(joystick_, axis, Sint16(value)); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
    void Hat(Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, 0, value); }
    void Unplug() {
        if (!joystick_) return;
        SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    // The motor speeds last sent, low and high frequency; -1 before any.
    int low = -1, high = -1;

private:
    static int Rumble(void* pad, Uint16 low, Uint16 high) {
        static_cast<VirtualPad*>(pad)->low = low;
        static_cast<VirtualPad*>(pad)->high = high;
        return 0;
    }
    SDL_Joystick* joystick_ = nullptr;
};

std::vector<int> Fields(const PAD_STATE& state) {
    return {state.buttons, state.x, state.y, state.z, state.rx, state.ry, state.rz, state.pov};
}

// A scratch folder as the current directory (for the log file), the
// joystick subsystem for the virtual pads, and a connection of the test's
// own that acts as the user's devices.
class RealInput : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Platform::ActiveWindowBackend(), Platform::WindowBackend::Sdl) << "run under an X server";
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        user_ = ServerPointer::Open();
        ASSERT_NE(user_, nullptr) << "no display with the test extension";
        RestoreDefaultWindowSettings();
        ChangeWindowMode(1);
        SetRunWhenInactive(1);
        Testing::UseAudioOutput(Testing::AudioOutput::Unavailable);
    }
    void TearDown() override {
        EndLibrary();
        SetFrameRate(0);
        SetVerticalBlankWait(1);
        SetGraphicsBackEnd(0);
        Testing::UseRealClock();
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }

    // The library started, the pointer over the middle of its window so that
    // keys and the wheel go to it.
    void StartWithPointerInside() {
        ASSERT_EQ(StartLibrary(), 0);
        SelectDrawTarget(-2);
        Platform::Rect client = Platform::ClientRectangle(QueryMainWindow());
        user_->MoveAsDevice(client.left + 320, client.top + 240);
        Settle();
    }
    // Pumps until the queue has stayed empty for a while: what the server
    // sent has arrived.
    static void Settle() {
        for (int quiet = 0, pass = 0; quiet < 10 && pass < 500; ++pass) {
            PumpWindowMessages();
            quiet = Platform::CountQueuedMessages() == 0 ? quiet + 1 : 0;
            usleep(5'000);
        }
    }

    TemporaryDirectory folder_{"input"};
    std::unique_ptr<ServerPointer> user_;
};

// A key pressed and released by the server between two pumps: the pump that
// handles them shows the press and the release once, the key not down.
TEST_F(RealInput, KeyTappedBetweenTwoPumpsShowsOnce) {
    StartWithPointerInside();
    for (const char* key : {"a", "space"}) {
        SCOPED_TRACE(key);
        int code = key[0] == 'a' ? 30 : 57;
        user_->PressKey(key, true);
        user_->PressKey(key, false);
        int pressed = 0, released = 0, down = -1;
        for (int pump = 0; pump < 400 && !pressed; ++pump) {
            usleep(5'000);
            PumpWindowMessages();
            pressed = IsKeyPressed(code);
            released = IsKeyReleased(code);
            down = IsKeyDown(code);
        }
        EXPECT_EQ(pressed, 1);
        EXPECT_EQ(released, 1);
        EXPECT_EQ(down, 0);
        PumpWindowMessages();
        EXPECT_EQ(IsKeyPressed(code), 0);
        EXPECT_EQ(IsKeyReleased(code), 0);
    }
}

// Notches of the pointer's wheel buttons, read until they add up (or the
// events stop coming).
int WheelNotches(int (*read)(), int wanted) {
    int total = 0;
    for (int pump = 0; pump < 400 && total != wanted; ++pump) {
        usleep(5'000);
        PumpWindowMessages();
        total += read();
    }
    return total;
}

TEST_F(RealInput, WheelButtonsTurnTheWheels) {
    StartWithPointerInside();
    struct Case {
        std::vector<int> buttons;
        int (*read)();
        int notches;
    } cases[] = {
        {{4, 4, 4}, ReadMouseWheel, 3},  // away from the user
        {{5}, ReadMouseWheel, -1},
        {{7, 7}, ReadMouseWheelHorizontal, 2},  // right
        {{6}, ReadMouseWheelHorizontal, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons[0]);
        for (int button : c.buttons) {
            user_->PressButton(button, true);
            user_->PressButton(button, false);
        }
        EXPECT_EQ(WheelNotches(c.read, c.notches), c.notches);
    }
}

// A pad of the XInput class attached before start-up and a stick plugged in
// after it, read through the controller and the joystick sides of SDL.
TEST_F(RealInput, VirtualPadsReadWithTheirDeadZones) {
    VirtualPad pad(true);
    StartWithPointerInside();
    ASSERT_EQ(QueryPadCount(), 1);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // up
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 8000);   // inside the dead zone
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 20000);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    for (int button : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_START,
                       SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_DOWN})
        pad.Button(button, true);
    PAD_STATE state{};
    ASSERT_EQ(ReadPadState(0, &state), 0);
    EXPECT_EQ(Fields(state), std::vector<int>({1 | 1 << 3 | 1 << 7, 1000, -1000, 1000, 0, 400, 0, 13500}));

    VirtualPad stick(false);
    ASSERT_EQ(QueryPadCount(), 2);
    stick.Axis(0, -32768);
    stick.Axis(1, 32767);
    stick.Axis(2, 16000);
    stick.Axis(5, -5000);  // inside the dead zone
    stick.Button(0, true);
    stick.Button(11, true);
    stick.Hat(SDL_HAT_LEFTUP);
    ASSERT_EQ(ReadPadState(1, &state), 0);
    EXPECT_EQ(Fields(state), std::vector<int>({1 | 1 << 11, -1000, 1000, 212, 0, 0, 0, 31500}));
}

// Pad numbers stay while pads come and go: a removed pad frees its number,
// the next one attached takes the lowest free number. (Two XInput-class
// pads: the second keeps its slot of the pad interface too.)
TEST_F(RealInput, PadsKeepTheirNumbersAsOthersComeAndGo) {
    StartWithPointerInside();
    EXPECT_EQ(QueryPadCount(), 0);
    auto first = std::make_unique<VirtualPad>(true);
    ASSERT_EQ(QueryPadCount(), 1);
    auto second = std::make_unique<VirtualPad>(true);
    ASSERT_EQ(QueryPadCount(), 2);
    second->Button(SDL_CONTROLLER_BUTTON_B, true);
    PAD_STATE state{};
    first->Unplug();
    EXPECT_EQ(QueryPadCount(), 2);
    ASSERT_EQ(ReadPadState(1, &state), 0);
    EXPECT_EQ(state.buttons, 1 << 1);       // still the controller
    ASSERT_EQ(ReadPadState(0, &state), 0);  // the keyboard alone
    EXPECT_EQ(state.buttons, 0);
    VirtualPad third(false);
    third.Button(2, true);
    ASSERT_EQ(QueryPadCount(), 2);
    ASSERT_EQ(ReadPadState(0, &state), 0);
    EXPECT_EQ(state.buttons, 1 << 2);
    second->Unplug();
    EXPECT_EQ(QueryPadCount(), 1);
    EXPECT_EQ(ReadPadState(1, &state), -1);
}

// What the motors are told: the controller's two speeds from the power,
// the stick's rumble from its two effects at the power's gain; the time is
// counted by the pumps on the manual clock.
TEST_F(RealInput, VibrationReachesTheMotorsForItsTime) {
    VirtualPad pad(true);
    VirtualPad stick(false);
    Testing::UseManualClock(1000);
    StartWithPointerInside();
    ASSERT_EQ(QueryPadCount(), 2);
    struct Case {
        VirtualPad* target;
        int pad, power;
        int low, high;
    } cases[] = {
        {&pad, 0, 250, 32767, 0},   {&pad, 0, 750, 65535, 32767},   {&pad, 0, 1000, 65535, 65535},
        {&stick, 1, 400, 26214, 0}, {&stick, 1, 800, 52428, 52428},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pad " << c.pad << " at " << c.power);
        ASSERT_EQ(StartPadVibration(c.pad, c.power, -1), 0);
        EXPECT_EQ(c.target->low, c.low);
        EXPECT_EQ(c.target->high, c.high);
    }
    for (int number : {0, 1}) ASSERT_EQ(StopPadVibration(number), 0);
    EXPECT_EQ(pad.low + pad.high + stick.low + stick.high, 0);

    ASSERT_EQ(StartPadVibration(1, 1000, 100), 0);
    Testing::AdvanceClock(99);
    PumpWindowMessages();
    EXPECT_EQ(stick.low, 65535);
    Testing::AdvanceClock(1);
    PumpWindowMessages();
    EXPECT_EQ(stick.low, 0);
    EXPECT_EQ(stick.high, 0);
}

// Half a second of frames on the real clock, at 10 fps and unpaced (without
// the vertical-blank wait), on each back end: the rate lets out at most the
// frames its deadlines allow, and far fewer than the loop makes unpaced.
TEST_F(RealInput, FrameRateHoldsOnBothBackEnds) {
    for (int backEnd : {1, 2}) {
        SCOPED_TRACE(backEnd == 1 ? "CPU" : "GL");
        SetGraphicsBackEnd(backEnd);
        SetVerticalBlankWait(0);
        ASSERT_EQ(StartLibrary(), 0);
        SelectDrawTarget(-2);
        int counts[2] = {};
        for (int paced : {0, 1}) {
            SetFrameRate(paced ? 10 : 0);
            int start = ReadMillisecondCount();
            while (ReadMillisecondCount() - start < 500) {
                PumpWindowMessages();
                ClearDrawTarget(nullptr);
                PresentFrame();
                ++counts[paced];
            }
        }
        EXPECT_LE(counts[1], 6);
        EXPECT_GT(counts[0], 2 * counts[1]) << counts[0] << " unpaced";
        EndLibrary();
    }
}

}  // namespace
