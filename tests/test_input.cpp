// Keys, mouse buttons and joypads on the headless desktop with fake pads.
#include <gtest/gtest.h>

#include <string>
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
        ASSERT_TRUE(Testing::UseHeadlessWindowSystem());
        RestoreDefaultWindowSettings();
        RestoreDefaultInputSettings();
        ChangeWindowMode(1);
    }
    void TearDown() override {
        EndLibrary();
        Testing::UseRealClock();
        Testing::DetachFakePads();
        Testing::RestoreAllModulesAndClasses();
    }
    // Key reads happen at most once a millisecond: the manual clock decides.
    void StartOnManualClock() {
        Testing::UseManualClock(1000);
        ASSERT_EQ(StartLibrary(), 0);
    }
};

TEST_F(Input, KeysReadAsKeyboardCodes) {
    struct Case {
        int virtualKey;
        std::vector<int> codesDown;
    } cases[] = {{65, {30}}, {13, {28, 156}}, {27, {1}}, {37, {203}}};
    StartOnManualClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.virtualKey);
        Testing::InjectKey(c.virtualKey, true);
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
    EXPECT_EQ(IsKeyDown(30), 0);
    Testing::InjectKey(65, true);
    EXPECT_EQ(IsKeyDown(30), 0);  // same millisecond: the state read before
    Testing::AdvanceClock(1);
    EXPECT_EQ(IsKeyDown(30), 1);
}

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
        if (!withInputSystem) {
            Testing::HideClass(Platform::kInputSystem7Class);
            Testing::HideClass(Platform::kInputSystem8Class);
        }
        StartOnManualClock();
        Testing::InjectKey(27, true);
        Testing::AdvanceClock(1);
        EXPECT_EQ(IsKeyDown(1), 1);
        Testing::InjectKey(27, false);
        EndLibrary();
    }
}

Testing::FakePad NamedPad(const std::string& name) {
    Testing::FakePad pad;
    pad.name = name;
    return pad;
}

TEST_F(Input, XInputPadComesFirstAndItsTwinIsDropped) {
    struct Case {
        bool xinputLoaded;
        int xinputIndex;
        int openDevices;
    } cases[] = {{true, 2, 0}, {false, -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xinputLoaded);
        Testing::RestoreAllModulesAndClasses();
        if (!c.xinputLoaded)
            for (const char* name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) Testing::HideModule(name);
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
        EXPECT_EQ(Testing::CountOpenFakePadDevices(), 0);
    }
}

TEST_F(Input, SeventeenControllersStopAtSixteen) {
    for (int i = 0; i < 17; ++i) Testing::AttachFakePad(NamedPad("Pad " + std::to_string(i)));
    ASSERT_EQ(StartLibrary(), 0);
    ASSERT_EQ(QueryJoypadCount(), kMostJoypads);
    EXPECT_STREQ(QueryJoypad(15)->productName, "Pad 15");
    EXPECT_EQ(Testing::CountOpenFakePadDevices(), 16);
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
