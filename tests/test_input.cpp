// Keys, key edges, the wheels, mouse buttons and joypads on the headless
// desktop with fake pads.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkInput.h"
#include "Library/Main/VkJoypad.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;
namespace Testing = Platform::Testing;

constexpr char kXInputName[] = "Controller (XBOX 360 For Windows)";

class Input : public testing::Test {
protected:
    void SetUp() override {
        // If the headless window system cannot be selected the test stops here, before any library
        // call runs against a real desktop.
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        RestoreDefaultWindowSettings();
        RestoreDefaultInputSettings();
        ChangeWindowMode(1);
        // No sound thread to take the library lock: pumps then take no time.
        Testing::UseAudioOutput(Testing::AudioOutput::Unavailable);
    }
    // EndLibrary runs before the fake pads are detached and the hidden modules and classes come
    // back, so the library lets go of its devices while they still exist. Several tests end the
    // library themselves, so this second call must do nothing harmful.
    void TearDown() override {
        EndLibrary();
        Testing::UseAudioOutput(Testing::AudioOutput::Device);
        Testing::UseRealClock();
        Testing::DetachFakePads();
        Testing::RestoreAllModulesAndClasses();
    }
    // Key reads happen at most once a millisecond: the manual clock decides.
    void StartOnManualClock() {
        // From here the clock moves only through AdvanceClock, so each test decides when the next
        // key read may look at fresh state.
        Testing::UseManualClock(1000);
        // ASSERT inside a helper returns only from the helper: a failed start is recorded, but the
        // calling test carries on.
        ASSERT_EQ(StartLibrary(), 0);
    }
    // One PumpWindowMessages handles a bounded batch of messages (five, as the busy-queue test
    // shows), so draining the queue takes a loop.
    static void PumpAll() {
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
    }
    // The log lines written while the action runs.
    template <typename Action>
    static std::string LoggedBy(Action action) {
        Testing::CaptureDebugOutput();
        // Taking the output once before the action throws away anything already captured, so the
        // returned log holds only the action's lines.
        Testing::TakeDebugOutput();
        action();
        std::string log = Testing::TakeDebugOutput();
        Testing::StopCapturingDebugOutput();
        return log;
    }
};

// Each virtual key maps to one or more keyboard codes, and Enter reads as both 28 and 156. Each
// case checks that the virtual key's own number reads up; 65 reads up while 30 reads down.
TEST_F(Input, KeysReadAsKeyboardCodes) {
    struct Case {
        int virtualKey;
        std::vector<int> codesDown;
    } cases[] = {{65, {30}}, {13, {28, 156}}, {27, {1}}, {37, {203}}};
    StartOnManualClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.virtualKey);
        Testing::InjectKey(c.virtualKey, true);
        // Without the one-millisecond step, IsKeyDown would return the state it read earlier in
        // the same millisecond.
        Testing::AdvanceClock(1);
        for (int code : c.codesDown) EXPECT_EQ(IsKeyDown(code), 1);
        EXPECT_EQ(IsKeyDown(c.virtualKey), 0);  // nothing at the virtual key's number
        Testing::InjectKey(c.virtualKey, false);
        Testing::AdvanceClock(1);
        for (int code : c.codesDown) EXPECT_EQ(IsKeyDown(code), 0);
    }
}

TEST_F(Input, TwoKeyTestsInOneMillisecondReadOnce) {
    StartOnManualClock();
    Testing::AdvanceClock(1);
    // This read at the new millisecond fixes the state for the rest of that millisecond, so the
    // press injected next is not seen until the clock moves.
    EXPECT_EQ(IsKeyDown(30), 0);
    Testing::InjectKey(65, true);
    EXPECT_EQ(IsKeyDown(30), 0);  // same millisecond: the state read before
    Testing::AdvanceClock(1);
    EXPECT_EQ(IsKeyDown(30), 1);
}

// Button 1, 2 and 4 each read back as exactly that bit while held alone, and as 0 once released.
TEST_F(Input, MouseButtonsAsBits) {
    StartOnManualClock();
    for (int button : {1, 2, 4}) {
        SCOPED_TRACE(button);
        Testing::InjectMouseButton(button, true);
        Testing::AdvanceClock(1);
        EXPECT_EQ(ReadMouseButtons(), button);
        Testing::InjectMouseButton(button, false);
        Testing::AdvanceClock(1);
        EXPECT_EQ(ReadMouseButtons(), 0);
    }
}

TEST_F(Input, EscapeReadsOnBothPaths) {
    for (bool withInputSystem : {true, false}) {
        SCOPED_TRACE(withInputSystem);
        // The second pass hides both input-system classes, so StartLibrary must read keys another
        // way, and Escape must still read as code 1. The hidden classes come back only in
        // TearDown.
        if (!withInputSystem) {
            Testing::HideClass(Platform::kInputSystem7Class);
            Testing::HideClass(Platform::kInputSystem8Class);
        }
        StartOnManualClock();
        Testing::InjectKey(27, true);
        Testing::AdvanceClock(1);
        EXPECT_EQ(IsKeyDown(1), 1);
        Testing::InjectKey(27, false);
        // Ending the library inside the loop lets the second pass start it again under the hidden
        // classes.
        EndLibrary();
    }
}

// Every field other than the name keeps FakePad's defaults. Callers change forceFeedback or the
// refuse flags on the copy afterwards.
Testing::FakePad NamedPad(const std::string& name) {
    Testing::FakePad pad;
    pad.name = name;
    return pad;
}

// What the pumps show of the A key (code 30) after the transitions came
// in between two pumps: each press and each release once, repeats never,
// and IsKeyDown (which pumps itself) moves nothing on.
TEST_F(Input, EachPressAndReleaseShowsAtOnePump) {
    // Each pumps entry is the expected {pressed, released, down} after one more pump. In "held
    // with repeats" the three downs give one press and no release; the second pump shows no press,
    // because repeats are not new presses. In "tapped twice" two separate pumps each show one
    // press and one release, so the transitions are not merged into one.
    struct Case {
        const char* what;
        std::vector<std::pair<int, bool>> transitions;  // virtual key 65, down
        std::vector<std::array<int, 3>> pumps;          // pressed, released, down after each pump
    } cases[] = {
        {"tapped between two pumps", {{65, true}, {65, false}}, {{1, 1, 0}, {0, 0, 0}}},
        {"held with repeats", {{65, true}, {65, true}, {65, true}}, {{1, 0, 1}, {0, 0, 1}}},
        {"tapped twice between two pumps",
         {{65, true}, {65, false}, {65, true}, {65, false}},
         {{1, 1, 0}, {1, 1, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOnManualClock();
        Testing::InjectKey(65, false);  // as it may have been left
        // After draining the queue, one more pump leaves no press or release edge from that
        // clean-up release for the first checked pump to report.
        PumpAll();
        PumpWindowMessages();
        for (auto [key, down] : c.transitions) Testing::InjectKey(key, down);
        for (size_t pump = 0; pump < c.pumps.size(); ++pump) {
            SCOPED_TRACE(pump);
            PumpWindowMessages();
            Testing::AdvanceClock(1);
            // IsKeyDown goes first on purpose: it pumps too, and the two edge reads that follow
            // must still see this pump's edges.
            std::array<int, 3> seen{0, 0, IsKeyDown(30)};
            seen[0] = IsKeyPressed(30);
            seen[1] = IsKeyReleased(30);
            EXPECT_EQ(seen, c.pumps[pump]);
            // The B key is never touched, so an edge reported there would mean edges leak to other
            // codes.
            EXPECT_EQ(IsKeyPressed(48), 0);  // B
        }
        // The key is released and the library ended, so the next case starts from a fresh start
        // with A up.
        Testing::InjectKey(65, false);
        EndLibrary();
    }
}

// The pump handles five messages a call: a tap behind five others shows at
// the pump that reaches it.
TEST_F(Input, BusyQueueShowsAPressLateButShowsIt) {
    StartOnManualClock();
    // The five wheel messages fill the first pump's batch, so the Enter down and up wait for the
    // second pump.
    for (int i = 0; i < 5; ++i) Testing::InjectWheel(120, false);
    Testing::InjectKey(13, true);
    Testing::InjectKey(13, false);
    PumpWindowMessages();
    EXPECT_EQ(IsKeyPressed(28), 0);
    PumpWindowMessages();
    // Both the down and the up arrive in one pump, and both edges show on both of Enter's codes at
    // once.
    for (int code : {28, 156}) {  // Enter is both keys, as IsKeyDown reads it
        EXPECT_EQ(IsKeyPressed(code), 1) << code;
        EXPECT_EQ(IsKeyReleased(code), 1) << code;
    }
}

TEST_F(Input, KeyboardStateByKeyboardCode) {
    StartOnManualClock();
    Testing::InjectKey(65, true);
    Testing::InjectKey(13, true);
    Testing::AdvanceClock(1);
    unsigned char keys[256];
    // Filling with 7 makes any entry the call leaves unwritten fail, since every one of the 256
    // codes must read exactly 0 or 1.
    memset(keys, 7, sizeof keys);
    ASSERT_EQ(ReadKeyboardState(keys), 0);
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(keys[code], code == 30 || code == 28 || code == 156 ? 1 : 0) << code;
    Testing::InjectKey(65, false);
    Testing::InjectKey(13, false);
}

// The wheel counts whole notches of 120 since the previous read. For {60, 60, -30}: 60 gives 0
// with 60 kept; the next 60 makes 120, which reads 1. The first case shows the count resets at
// each read: 240 reads 2, not 3.
TEST_F(Input, WheelNotchesSincePreviousRead) {
    struct Case {
        std::vector<int> deltas;
        bool horizontal;
        std::vector<int> notches;  // read after each delta
    } cases[] = {
        {{120, 240}, false, {1, 2}},
        {{-360}, false, {-3}},
        {{60, 60, -30}, false, {0, 1, 0}},  // part of a notch waits for the rest
        {{120, -240}, true, {1, -2}},
    };
    StartOnManualClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.horizontal);
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            Testing::InjectWheel(c.deltas[i], c.horizontal);
            PumpAll();
            EXPECT_EQ(c.horizontal ? ReadMouseWheelHorizontal() : ReadMouseWheel(), c.notches[i]) << i;
        }
        // Turning one wheel leaves the other axis at zero.
        EXPECT_EQ(c.horizontal ? ReadMouseWheel() : ReadMouseWheelHorizontal(), 0);
    }
}

// This sits at namespace scope so the captureless lambdas in the table below, which must convert
// to plain function pointers, can still pass a real state.
PAD_STATE unread;

TEST_F(Input, RefusedKeyAndPadCallsSayWhy) {
    unsigned char keys[256];
    // Before StartLibrary the key and pad calls return -1, while the wheel read returns 0 instead.
    EXPECT_EQ(IsKeyPressed(30), -1);  // not started
    EXPECT_EQ(ReadKeyboardState(keys), -1);
    EXPECT_EQ(ReadMouseWheel(), 0);
    EXPECT_EQ(QueryPadCount(), -1);
    EXPECT_EQ(ReadPadState(0, &unread), -1);
    EXPECT_EQ(StartPadVibration(0, 500, 10), -1);
    StartOnManualClock();
    struct Case {
        int result;
        int (*call)();
        const char* line;
    } cases[] = {
        {-1, [] { return IsKeyPressed(256); }, "IsKeyPressed: key 256 is outside 0-255"},
        {-1, [] { return IsKeyReleased(-1); }, "IsKeyReleased: key -1 is outside 0-255"},
        {-1, [] { return ReadKeyboardState(nullptr); }, "ReadKeyboardState: keys is null"},
        {-1, [] { return ReadPadState(0, nullptr); }, "ReadPadState: state is null"},
        {-1, [] { return ReadPadState(1, &unread); }, "ReadPadState: pad 1 is not attached"},
        {-1, [] { return StartPadVibration(0, 500, 10); }, "StartPadVibration: pad 0 is not attached"},
        {-1, [] { return StopPadVibration(-1); }, "StopPadVibration: pad -1 is not attached"},
    };
    for (const Case& c : cases) {
        int result = 0;
        // Each refused call must both return its result and write its own line naming the argument
        // and the reason.
        std::string log = LoggedBy([&] { result = c.call(); });
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

// Pad 0 reads the keyboard, pads or none.
TEST_F(Input, FirstPadReadsItsKeys) {
    // Expected fields run in the order buttons, x, y, z, rx, ry, rz, pov. Left arrow gives x
    // -1000; numeric pad 6 and 2 give x and y +1000; left and right together cancel to 0. Z, Space
    // and Escape set bits 0, 8 and 9, giving 1 + 256 + 512 = 769. With no hat, pov reads -1.
    struct Case {
        std::vector<int> virtualKeys;
        PAD_STATE expected;
    } cases[] = {
        {{}, {0, 0, 0, 0, 0, 0, 0, -1}},
        {{37}, {0, -1000, 0, 0, 0, 0, 0, -1}},                        // left arrow
        {{102, 98}, {0, 1000, 1000, 0, 0, 0, 0, -1}},                 // numeric pad 6 and 2
        {{37, 39}, {0, 0, 0, 0, 0, 0, 0, -1}},                        // left and right at once
        {{90, 32, 27}, {1 | 1 << 8 | 1 << 9, 0, 0, 0, 0, 0, 0, -1}},  // Z, Space, Escape
    };
    StartOnManualClock();
    // No pads are attached, yet pad 0 still reads from the keyboard below.
    EXPECT_EQ(QueryPadCount(), 0);
    for (int key : {65, 90, 32, 27}) Testing::InjectKey(key, false);  // as they may have been left
    for (const Case& c : cases) {
        for (int key : c.virtualKeys) Testing::InjectKey(key, true);
        Testing::AdvanceClock(1);
        PAD_STATE state{};
        ASSERT_EQ(ReadPadState(0, &state), 0);
        EXPECT_EQ(std::vector<int>({state.buttons, state.x, state.y, state.z, state.rx, state.ry, state.rz, state.pov}),
                  std::vector<int>({c.expected.buttons, c.expected.x, c.expected.y, c.expected.z, c.expected.rx,
                                    c.expected.ry, c.expected.rz, c.expected.pov}))
            << c.virtualKeys.size();
        for (int key : c.virtualKeys) Testing::InjectKey(key, false);
        // Draining the queue after the releases starts the next case with those keys up.
        PumpAll();
    }
}

TEST_F(Input, PadsAttachedLaterJoinAndRemovedOnesLeave) {
    StartOnManualClock();
    ASSERT_EQ(QueryPadCount(), 0);
    Testing::FakePad xinputPad;
    xinputPad.xinputClass = true;
    // Both pads are attached after StartLibrary has already counted none, so the count query must
    // find them.
    Testing::AttachFakePad(xinputPad);
    Testing::FakePad stick;
    stick.name = "Late stick";
    Testing::AttachFakePad(stick);
    ASSERT_EQ(QueryPadCount(), 2);
    EXPECT_EQ(QueryJoypad(0)->xinputIndex, 0);
    EXPECT_STREQ(QueryJoypad(1)->productName, "Late stick");
    // The XInput pad also shows up as a controller device; that twin is closed, leaving only the
    // stick's device open.
    EXPECT_EQ(Testing::CountOpenFakePadDevices(), 1);  // the XInput pad's twin is let go
    PAD_STATE state;
    EXPECT_EQ(ReadPadState(1, &state), 0);
    EXPECT_EQ(state.pov, -1);
    Testing::DetachFakePads();
    // Detaching removes both entries and closes every device, after which reads of pad 1 are
    // refused.
    EXPECT_EQ(QueryPadCount(), 0);
    EXPECT_EQ(Testing::CountOpenFakePadDevices(), 0);
    EXPECT_EQ(ReadPadState(1, &state), -1);
}

// The pad interface's motors: the first up to half power, the second
// beyond; the pumps stop them when the time is up.
TEST_F(Input, VibrationReachesXInputPadsForItsTime) {
    Testing::FakePad pad;
    pad.xinputClass = true;
    Testing::AttachFakePad(pad);
    StartOnManualClock();
    SetRunWhenInactive(1);
    SelectDrawTarget(-2);  // no front-buffer timer presenting (and waiting) in the pumps
    struct Case {
        int power;
        uint16_t left, right;
    } cases[] = {{250, 32767, 0}, {500, 65535, 0}, {750, 65535, 32767}, {1000, 65535, 65535}, {0, 0, 0}};
    for (const Case& c : cases) {
        // A time of -1 is accepted, the lowest value allowed, as the -2 refusal in the next test
        // shows.
        ASSERT_EQ(StartPadVibration(0, c.power, -1), 0);
        Platform::PadVibration speeds = Testing::LastFakePadVibration(0);
        EXPECT_EQ(speeds.leftMotorSpeed, c.left) << c.power;
        EXPECT_EQ(speeds.rightMotorSpeed, c.right) << c.power;
    }
    // With a time of 100, the pump at 99 milliseconds still leaves the motors running, and the
    // pump at 100 stops both.
    ASSERT_EQ(StartPadVibration(0, 1000, 100), 0);
    Testing::AdvanceClock(99);
    PumpWindowMessages();
    EXPECT_EQ(Testing::LastFakePadVibration(0).leftMotorSpeed, 65535);
    Testing::AdvanceClock(1);
    PumpWindowMessages();
    EXPECT_EQ(Testing::LastFakePadVibration(0).leftMotorSpeed, 0);
    EXPECT_EQ(Testing::LastFakePadVibration(0).rightMotorSpeed, 0);
}

// Controller devices: the constant force up to half power, the sine too
// beyond it; a device without force feedback cannot vibrate.
TEST_F(Input, VibrationPlaysControllerDeviceEffects) {
    Testing::AttachFakePad(NamedPad("Wheel"));
    Testing::FakePad plain = NamedPad("Plain");
    plain.forceFeedback = false;
    Testing::AttachFakePad(plain);
    StartOnManualClock();
    SetRunWhenInactive(1);
    // Power 400 stays within half, so one effect plays; 800 goes beyond half and starts a second
    // effect. StopPadVibration ends both.
    ASSERT_EQ(StartPadVibration(0, 400, -1), 0);
    EXPECT_EQ(Testing::CountPlayingFakeEffects(), 1);
    ASSERT_EQ(StartPadVibration(0, 800, -1), 0);
    EXPECT_EQ(Testing::CountPlayingFakeEffects(), 2);
    ASSERT_EQ(StopPadVibration(0), 0);
    EXPECT_EQ(Testing::CountPlayingFakeEffects(), 0);
    // The second pad was attached with forceFeedback off, so it has no motors and is refused.
    std::string log = LoggedBy([] { EXPECT_EQ(StartPadVibration(1, 500, -1), -1); });
    EXPECT_NE(log.find("StartPadVibration: pad 1 has no motors"), std::string::npos) << log;
    log = LoggedBy([] { EXPECT_EQ(StartPadVibration(0, 1001, -1), -1); });
    EXPECT_NE(log.find("StartPadVibration: power 1001 is outside 0-1000"), std::string::npos) << log;
    log = LoggedBy([] { EXPECT_EQ(StartPadVibration(0, 500, -2), -1); });
    EXPECT_NE(log.find("StartPadVibration: -2 milliseconds is below -1"), std::string::npos) << log;
}

TEST_F(Input, XInputPadComesFirstAndItsTwinIsDropped) {
    struct Case {
        bool xinputLoaded;
        int xinputIndex;
        int openDevices;
    } cases[] = {{true, 2, 0}, {false, -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xinputLoaded);
        // Restored at the start of every pass, because the second pass hides modules and the first
        // must not inherit that.
        Testing::RestoreAllModulesAndClasses();
        if (!c.xinputLoaded)
            for (const char* name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) Testing::HideModule(name);
        // Detaching first means each pass starts with only this one pad attached.
        Testing::DetachFakePads();
        Testing::FakePad pad;
        pad.xinputClass = true;
        pad.userIndex = 2;
        Testing::AttachFakePad(pad);
        ASSERT_EQ(StartLibrary(), 0);
        ASSERT_EQ(QueryJoypadCount(), 1);
        const JOYPAD_ENTRY* entry = QueryJoypad(0);
        EXPECT_EQ(entry->xinputIndex, c.xinputIndex);
        EXPECT_STREQ(entry->instanceName, kXInputName);
        EXPECT_STREQ(entry->productName, kXInputName);
        EXPECT_EQ(entry->deadZone, 22937);
        EXPECT_EQ(entry->vibrationPower, 10000);
        EXPECT_EQ(Testing::CountOpenFakePadDevices(), c.openDevices);
        EndLibrary();
        // EndLibrary closes every device it opened.
        EXPECT_EQ(Testing::CountOpenFakePadDevices(), 0);
    }
}

TEST_F(Input, SeventeenControllersStopAtSixteen) {
    for (int i = 0; i < 17; ++i) Testing::AttachFakePad(NamedPad("Pad " + std::to_string(i)));
    ASSERT_EQ(StartLibrary(), 0);
    // Seventeen pads are attached but the list stops at kMostJoypads. The sixteenth entry is "Pad
    // 15", so the first sixteen are kept in order, and only sixteen devices stay open.
    ASSERT_EQ(QueryJoypadCount(), kMostJoypads);
    EXPECT_STREQ(QueryJoypad(15)->productName, "Pad 15");
    EXPECT_EQ(Testing::CountOpenFakePadDevices(), 16);
    // A default fake pad has force feedback, so both the constant-force and the sine effect
    // objects are created for it.
    EXPECT_NE(QueryJoypad(0)->constantForce, nullptr);
    EXPECT_NE(QueryJoypad(0)->sine, nullptr);
}

TEST_F(Input, RefusedDevicesAreReleasedAndTheNextTakesTheirPlace) {
    Testing::FakePad refusesFormat = NamedPad("No joystick");
    refusesFormat.refusesDataFormat = true;
    Testing::FakePad refusesEvent = NamedPad("No event");
    refusesEvent.refusesEventNotification = true;
    Testing::FakePad noFeedback = NamedPad("Plain pad");
    noFeedback.forceFeedback = false;
    // A device that refuses the data format or event notification is dropped and closed. The next
    // device takes index 0, and being without force feedback it gets no effect objects and nothing
    // plays.
    for (const auto& pad : {refusesFormat, refusesEvent, noFeedback}) Testing::AttachFakePad(pad);
    ASSERT_EQ(StartLibrary(), 0);
    ASSERT_EQ(QueryJoypadCount(), 1);
    const JOYPAD_ENTRY* entry = QueryJoypad(0);
    EXPECT_STREQ(entry->productName, "Plain pad");
    EXPECT_EQ(entry->constantForce, nullptr);
    EXPECT_EQ(entry->sine, nullptr);
    EXPECT_EQ(Testing::CountOpenFakePadDevices(), 1);
    EXPECT_EQ(Testing::CountPlayingFakeEffects(), 0);
}

TEST_F(Input, DeactivationStopsNothingWhileVibrationIsOff) {
    Testing::FakePad pad;
    pad.xinputClass = true;
    Testing::AttachFakePad(pad);
    Testing::AttachFakePad(NamedPad("Wheel"));
    ASSERT_EQ(StartLibrary(), 0);
    ASSERT_EQ(QueryJoypadCount(), 2);
    // The window is deactivated and then activated with no vibration started. Neither change may
    // mark a motor as playing, send any motor speed, or start an effect.
    for (bool active : {false, true}) {
        Testing::InjectActivation(active);
        while (Platform::CountQueuedMessages() > 0) PumpWindowMessages();
        EXPECT_EQ(IsMainWindowActive(), active);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(QueryJoypad(i)->firstMotorPlaying, 0);
            EXPECT_EQ(QueryJoypad(i)->secondMotorPlaying, 0);
        }
        EXPECT_EQ(Testing::LastFakePadVibration(0).leftMotorSpeed, 0);
        EXPECT_EQ(Testing::CountPlayingFakeEffects(), 0);
    }
}

}  // namespace
