// Joypads: XInput-class pads first, then every other game controller as a
// device with fixed axis ranges, dead zones and two force-feedback effects;
// the vibration service of the message pump and its re-application on
// activation changes.
#include "Library/Main/VkJoypad.h"

#include <cstring>

#include "Library/Main/VkInput.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

constexpr char kXInputPadName[] = "Controller (XBOX 360 For Windows)";
constexpr char kXInputPadMark[] = "XBOX 360 For Windows";
constexpr int kDeadZone = 22937;
constexpr uint32_t kAxisDeadZone = 3499;  // ten-thousandths of the range
constexpr int kFullPower = 10000;
constexpr uint32_t kAxisOffsets[] = {0, 4, 8, 12, 16, 20};  // X, Y, Z, Rx, Ry, Rz

struct JOYPAD_TABLE {
    JOYPAD_ENTRY entries[kMostJoypads] = {};
    int count = 0;
    bool noForceFeedback = false;
};
JOYPAD_TABLE joypads;

void ResetVibration(JOYPAD_ENTRY& entry) {
    entry.vibrationOn = 0;
    entry.vibrationPower = kFullPower;
    entry.firstMotorPlaying = entry.secondMotorPlaying = 0;
}

void AddXInputPads() {
    Platform::PadGetStateEntry getState = QueryPadGetState();
    if (!getState) return;
    for (uint32_t userIndex = 0; userIndex < 4 && joypads.count < kMostJoypads; ++userIndex) {
        Platform::PadState state{};
        if (getState(userIndex, &state) != 0) continue;
        AddLogFormatted("ジョイパッドナンバー %d は Xbox360 Controller です", joypads.count);
        JOYPAD_ENTRY& entry = joypads.entries[joypads.count];
        entry = JOYPAD_ENTRY{};
        entry.xinputIndex = int(userIndex);
        entry.deadZone = kDeadZone;
        ResetVibration(entry);
        strcpy(entry.instanceName, kXInputPadName);
        strcpy(entry.productName, kXInputPadName);
        ++joypads.count;
    }
}

bool HasXInputPad() {
    for (int i = 0; i < joypads.count; ++i)
        if (joypads.entries[i].xinputIndex >= 0) return true;
    return false;
}

void SetAxisRanges(Platform::InputDevice* device) {
    for (uint32_t offset : kAxisOffsets) {
        Platform::PropertyRange range{{sizeof(Platform::PropertyRange), sizeof(Platform::PropertyHeader), offset,
                                       Platform::kPropertyByOffset},
                                      -1000,
                                      1000};
        int32_t result = device->SetProperty(Platform::Property::Range, &range.header);
        if (result >= 0) continue;
        if (offset == 0) AddLogText("ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
        if (offset == 4) AddLogText("ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
    }
}

void SetAxisDeadZones(Platform::InputDevice* device) {
    for (uint32_t offset : kAxisOffsets) {
        Platform::PropertyValue deadZone{{sizeof(Platform::PropertyValue), sizeof(Platform::PropertyHeader), offset,
                                          Platform::kPropertyByOffset},
                                         kAxisDeadZone};
        int32_t result = device->SetProperty(Platform::Property::DeadZone, &deadZone.header);
        if (result >= 0) continue;
        if (offset == 0) AddLogText("ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
        if (offset == 4) AddLogText("ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
    }
}

void CreateEffects(Platform::InputDevice* device, JOYPAD_ENTRY& entry) {
    static const uint32_t kAxes[] = {0, 4};
    static const int32_t kDirections[] = {0, 0};
    Platform::EffectDescription description{};
    description.size = sizeof description;
    description.duration = Platform::kEffectInfinite;
    description.samplePeriod = 0;
    description.gain = 10000;
    description.triggerButton = Platform::kNoTriggerButton;
    description.triggerRepeatInterval = 0;
    description.axisCount = 2;
    description.axes = kAxes;
    description.directions = kDirections;
    description.startDelay = 0;

    Platform::Envelope envelope{sizeof(Platform::Envelope), 0, 500000, 0, 1000000};
    Platform::PeriodicForce periodic{10000, 0, 0, 1500000};
    description.flags = Platform::kEffectPolar | Platform::kEffectObjectOffsets;
    description.envelope = &envelope;
    description.typeSpecificSize = sizeof periodic;
    description.typeSpecific = &periodic;
    if (device->CreateEffect(Platform::EffectKind::Sine, &description, &entry.sine) < 0) entry.sine = nullptr;

    Platform::ConstantForce constant{10000};
    description.flags = Platform::kEffectCartesian | Platform::kEffectObjectOffsets;
    description.envelope = nullptr;
    description.typeSpecificSize = sizeof constant;
    description.typeSpecific = &constant;
    if (device->CreateEffect(Platform::EffectKind::ConstantForce, &description, &entry.constantForce) < 0) {
        entry.constantForce = nullptr;
        AddLogText("周期的エフェクトの作成に失敗しました。\n");
    }
}

void ReleaseEffects(JOYPAD_ENTRY& entry) {
    for (Platform::InputEffect** effect : {&entry.constantForce, &entry.sine}) {
        if (!*effect) continue;
        (*effect)->Stop();
        (*effect)->Release();
        *effect = nullptr;
    }
}

// One controller device found by the enumeration: 1 to go on, 0 to stop.
int AddControllerDevice(const Platform::DeviceInstance* instance, void*) {
    JOYPAD_ENTRY& entry = joypads.entries[joypads.count];
    entry = JOYPAD_ENTRY{};
    entry.xinputIndex = -1;
    Platform::InputDevice* device = nullptr;
    if (QueryDirectInput()->CreateDevice(instance->instance, &device) != Platform::kInputOk) {
        AddLogText("入力装置の取得に失敗しました\n");
        return 1;
    }
    Platform::DeviceInstance info{};
    info.size = sizeof info;
    device->GetDeviceInfo(&info);
    if (strstr(info.instanceName, kXInputPadMark) && HasXInputPad()) {
        device->Release();
        return 1;
    }
    AddLogText("入力装置を見つけました\n");
    memcpy(entry.instanceName, info.instanceName, sizeof entry.instanceName);
    memcpy(entry.productName, info.productName, sizeof entry.productName);
    IndentLog();
    AddLogFormatted("デバイスの登録名:%s", entry.instanceName);
    AddLogFormatted("デバイスの製品登録名:%s", entry.productName);
    OutdentLog();

    if (device->SetDataFormat(Platform::DataFormat::Joystick) != Platform::kInputOk) {
        device->Release();
        AddLogText("ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
        return 1;
    }
    if (device->SetCooperativeLevel(QueryMainWindow(), Platform::kExclusive | Platform::kForeground) < 0)
        AddLogText("ジョイパッドデバイスの協調レベルの設定に失敗しました\n");
    SetAxisRanges(device);
    entry.deadZone = kDeadZone;
    SetAxisDeadZones(device);
    if (!joypads.noForceFeedback) CreateEffects(device, entry);
    ResetVibration(entry);

    Platform::Event* event = Platform::CreateEvent(true, false);
    int32_t result = device->SetEventNotification(event);
    if (result != Platform::kInputOk && result != Platform::kInputPolledDevice) {
        AddLogText("ジョイパッドイベントのセットアップが失敗しました\n");
        // Not added: nothing of it may stay behind.
        ReleaseEffects(entry);
        device->Release();
        Platform::CloseEvent(event);
        return 1;
    }
    device->Acquire();
    entry.event = event;
    entry.device = device;
    entry.state = {};
    ++joypads.count;
    AddLogText("ジョイパッドの追加は正常に終了しました\n");
    return joypads.count >= kMostJoypads ? 0 : 1;
}

void StopMotors(JOYPAD_ENTRY& entry) {
    if (entry.xinputIndex < 0 && entry.device) {
        if (entry.firstMotorPlaying && entry.constantForce) entry.constantForce->Stop();
        if (entry.secondMotorPlaying && entry.sine) entry.sine->Stop();
    } else if (entry.xinputIndex >= 0 && (entry.firstMotorPlaying || entry.secondMotorPlaying)) {
        if (auto setState = QueryPadSetState()) {
            Platform::PadVibration still{0, 0};
            setState(uint32_t(entry.xinputIndex), &still);
        }
    }
    entry.firstMotorPlaying = entry.secondMotorPlaying = 0;
}

void StartOrStop(Platform::InputEffect* effect, bool run) {
    if (!effect) return;
    if (run)
        effect->Start(1, 0);
    else
        effect->Stop();
}

void DriveMotors(JOYPAD_ENTRY& entry) {
    bool first = entry.vibrationOn != 0;
    bool second = entry.vibrationOn != 0 && entry.vibrationPower > 5000;
    if (entry.xinputIndex >= 0) {
        bool changed = first != bool(entry.firstMotorPlaying) || second != bool(entry.secondMotorPlaying);
        entry.firstMotorPlaying = first;
        entry.secondMotorPlaying = second;
        if (!changed) return;
        int power = entry.vibrationPower;
        Platform::PadVibration speeds{
            uint16_t(first ? (power <= 5000 ? power * 65535 / 5000 : 65535) : 0),
            uint16_t(second ? (power - 5000) * 65535 / 5000 : 0)};
        if (auto setState = QueryPadSetState()) setState(uint32_t(entry.xinputIndex), &speeds);
        return;
    }
    if (first != bool(entry.firstMotorPlaying)) {
        StartOrStop(entry.constantForce, first);
        entry.firstMotorPlaying = first;
    }
    if (second != bool(entry.secondMotorPlaying) && entry.sine) {
        StartOrStop(entry.sine, second);
        entry.secondMotorPlaying = second;
    }
}

}  // namespace

int SetUpJoypads() {
    if (!IsDirectInputInUse()) return -1;
    SetWindowHook(WindowHook::ActivationApplied, ApplyJoypadEffects);
    SetWindowHook(WindowHook::ServiceEffects, ServiceJoypadEffects);
    ReleaseJoypads();
    AddLogText("ジョイパッドの初期化... \n");
    joypads.count = 0;
    AddXInputPads();
    if (joypads.count < kMostJoypads)
        QueryDirectInput()->EnumDevices(Platform::kGameControllers, &AddControllerDevice, nullptr,
                                        Platform::kAttachedOnly);
    AddLogText("ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int ReleaseJoypads() {
    if (!IsDirectInputInUse()) return -1;
    for (int i = 0; i < joypads.count; ++i) {
        JOYPAD_ENTRY& entry = joypads.entries[i];
        if (entry.xinputIndex >= 0 || !entry.device) continue;
        entry.device->Unacquire();
        entry.device->SetEventNotification(nullptr);
        ReleaseEffects(entry);
        entry.device->Release();
        if (entry.event) Platform::CloseEvent(entry.event);
    }
    for (int i = 0; i < joypads.count; ++i) joypads.entries[i] = JOYPAD_ENTRY{};
    joypads.count = 0;
    return 0;
}

int ServiceJoypadEffects() {
    if (!IsDirectInputInUse()) return 0;
    int now = ReadMillisecondCount();
    for (int i = 0; i < joypads.count; ++i) {
        JOYPAD_ENTRY& entry = joypads.entries[i];
        if (!entry.vibrationOn || (entry.xinputIndex < 0 && !entry.device)) continue;
        if (entry.vibrationTime < 0 || now == entry.vibrationLastTime) continue;
        if (now < entry.vibrationLastTime) entry.vibrationLastTime = now;
        entry.vibrationElapsed += now - entry.vibrationLastTime;
        entry.vibrationLastTime = now;
        if (entry.vibrationElapsed >= entry.vibrationTime) HaltPadVibration(i + 1);
    }
    return ApplyJoypadEffects();
}

int ApplyJoypadEffects() {
    if (!IsDirectInputInUse()) return 0;
    for (int i = 0; i < joypads.count; ++i) {
        if (IsMainWindowActive())
            DriveMotors(joypads.entries[i]);
        else
            StopMotors(joypads.entries[i]);
    }
    return 0;
}

int HaltPadVibration(int padInputNumber) {
    WaitWhileInactive();
    if (!IsInputStarted()) return StartInput();
    int index = (padInputNumber & ~0x1000) - 1;
    if (index < 0 || index >= joypads.count) return 0;
    JOYPAD_ENTRY& entry = joypads.entries[index];
    bool served = entry.xinputIndex >= 0 || (entry.device && entry.constantForce);
    if (served && entry.vibrationOn) {
        entry.vibrationOn = 0;
        entry.vibrationPower = kFullPower;
        ApplyJoypadEffects();
    }
    return 0;
}

int ReacquireJoypads(bool windowActive) {
    uint32_t level = windowActive ? Platform::kExclusive | Platform::kForeground
                                  : Platform::kNonExclusive | Platform::kBackground;
    for (int i = 0; i < joypads.count; ++i) {
        Platform::InputDevice* device = joypads.entries[i].device;
        if (!device) continue;
        device->Unacquire();
        device->SetCooperativeLevel(QueryMainWindow(), level);
        device->Acquire();
    }
    return 0;
}

int QueryJoypadCount() { return joypads.count; }
const JOYPAD_ENTRY* QueryJoypad(int index) {
    return index >= 0 && index < joypads.count ? &joypads.entries[index] : nullptr;
}

}  // namespace Velkor
