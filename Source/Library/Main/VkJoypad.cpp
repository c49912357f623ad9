// Joypads: XInput-class pads first, then every other game controller as a
// device with fixed axis ranges, dead zones and two force-feedback effects;
// the vibration service of the message pump and its re-application on
// activation changes; pads attached and removed while the library runs;
// reading pads and starting their vibration.
//
// Pad numbers are table entries. A removed pad leaves its entry free (the
// count shrinks only past the last pad in use), and a new pad takes the
// first free entry: the other pads keep their numbers.
#include "Library/Main/VkJoypad.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Main/VkInput.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

// Keeps a fixed table of pads. XInput pads fill it first by user index, then other game
// controllers from the input-system enumeration, each set to axis ranges of -1000 to 1000 with
// dead zones and, unless force feedback is disabled, a constant-force and a sine effect. The
// public calls first run FollowAttachedPads, which acts only when the platform's attachment-change
// count moves: it drops pads that are gone and adds new ones. Vibration is kept as per-entry
// wishes (on, power, time). ServiceJoypadEffects times these out on each pump, and
// ApplyJoypadEffects turns them into motor changes, stopping every motor while the main window is
// inactive. Pad 0 also reads keyboard keys from the input code.
constexpr char kXInputPadName[] = "Controller (XBOX 360 For Windows)";
// A controller device whose name contains this is skipped while the table already holds an XInput
// pad.
constexpr char kXInputPadMark[] = "XBOX 360 For Windows";
// Stored in each entry. ReadXInputPad divides it by 65536, which makes it about 0.35 of a stick's
// travel.
constexpr int kDeadZone = 22937;
constexpr uint32_t kAxisDeadZone = 3499;  // ten-thousandths of the range
// The power a pad returns to when its vibration stops. StartPadVibration's power of 0 to 1000,
// times 10, lands on the same 0 to 10000 scale.
constexpr int kFullPower = 10000;
// SetAxisRanges and SetAxisDeadZones address each of the six axes by its byte offset.
constexpr uint32_t kAxisOffsets[] = {0, 4, 8, 12, 16, 20};  // X, Y, Z, Rx, Ry, Rz

// Entries below count may be free, holding neither an XInput slot nor a device. instances[i]
// belongs to entry i and is compared only while that entry has a device.
struct JOYPAD_TABLE {
    JOYPAD_ENTRY entries[kMostJoypads] = {};
    int count = 0;
    bool noForceFeedback = false;
    // Each controller device's instance, to know it again as pads come and go.
    Platform::Guid instances[kMostJoypads] = {};
    uint32_t attachmentChanges = 0;  // as the table last followed them
};
JOYPAD_TABLE joypads;

// An entry is in use when it holds an XInput user index or a device. FreeEntry's -1 makes a
// cleared entry count as free.
bool IsAttached(const JOYPAD_ENTRY& entry) { return entry.xinputIndex >= 0 || entry.device; }

void FreeEntry(JOYPAD_ENTRY& entry) {
    entry = JOYPAD_ENTRY{};
    entry.xinputIndex = -1;
}

// The entry a new pad takes: the first one a removed pad left, else the
// next after the count; -1 when all are in use.
int EntryForNewPad() {
    // Example: with count 3 and entry 1 removed, the result is 1. With all three in use and room
    // left in the table, the result is 3.
    for (int i = 0; i < joypads.count; ++i)
        if (!IsAttached(joypads.entries[i])) return i;
    return joypads.count < kMostJoypads ? joypads.count : -1;
}

// Grows count to cover the index and never shrinks it. Reusing an entry below count leaves count
// alone.
void UseEntry(int index) { joypads.count = std::max(joypads.count, index + 1); }

// Keeps AddXInputPads from adding a user index twice when it runs again after attachment changes.
bool HoldsXInputSlot(uint32_t userIndex) {
    for (int i = 0; i < joypads.count; ++i)
        if (joypads.entries[i].xinputIndex == int(userIndex)) return true;
    return false;
}

// Power returns to full and both motors are marked stopped, without telling the pad.
void ResetVibration(JOYPAD_ENTRY& entry) {
    entry.vibrationOn = 0;
    entry.vibrationPower = kFullPower;
    entry.firstMotorPlaying = entry.secondMotorPlaying = 0;
}

// The pads of the user indices the table does not hold yet.
void AddXInputPads() {
    Platform::PadGetStateEntry getState = QueryPadGetState();
    if (!getState) return;
    // Stops early once the table is full. A user index already held, or one whose state call
    // returns non-zero, is passed over.
    for (uint32_t userIndex = 0; userIndex < 4 && EntryForNewPad() >= 0; ++userIndex) {
        Platform::PadState state{};
        if (HoldsXInputSlot(userIndex) || getState(userIndex, &state) != 0) continue;
        int index = EntryForNewPad();
        AddLogFormatted("ジョイパッドナンバー %d は Xbox360 Controller です", index);
        JOYPAD_ENTRY& entry = joypads.entries[index];
        // Cleared directly rather than through FreeEntry, since xinputIndex is set right after.
        entry = JOYPAD_ENTRY{};
        entry.xinputIndex = int(userIndex);
        entry.deadZone = kDeadZone;
        ResetVibration(entry);
        strcpy(entry.instanceName, kXInputPadName);
        strcpy(entry.productName, kXInputPadName);
        UseEntry(index);
    }
}

bool HasXInputPad() {
    for (int i = 0; i < joypads.count; ++i)
        if (joypads.entries[i].xinputIndex >= 0) return true;
    return false;
}

void SetAxisRanges(Platform::InputDevice* device) {
    // Each axis gets the range -1000 to 1000, so ReadControllerDevice can take values as they
    // come. Only X and Y failures are logged.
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

// One description is reused for both effects: first a sine with an envelope and polar direction,
// then a constant force with Cartesian direction. Each failure leaves its pointer null, which the
// motor code checks.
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
    // Each effect is stopped before it is released and then nulled, so a second call does nothing.
    for (Platform::InputEffect** effect : {&entry.constantForce, &entry.sine}) {
        if (!*effect) continue;
        (*effect)->Stop();
        (*effect)->Release();
        *effect = nullptr;
    }
}

// One controller device found by the enumeration: 1 to go on, 0 to stop.
int AddControllerDevice(const Platform::DeviceInstance* instance, void*) {
    // Callers leave a free entry: SetUpJoypads checks count, FollowAttachedPads checks
    // EntryForNewPad, and the return at the end stops the enumeration once the table is full.
    int index = EntryForNewPad();
    JOYPAD_ENTRY& entry = joypads.entries[index];
    // Cleared so that a failed attempt leaves the entry free. Nothing is stored in it until the
    // very end.
    FreeEntry(entry);
    Platform::InputDevice* device = nullptr;
    if (QueryDirectInput()->CreateDevice(instance->instance, &device) != Platform::kInputOk) {
        AddLogText("入力装置の取得に失敗しました\n");
        return 1;
    }
    Platform::DeviceInstance info{};
    info.size = sizeof info;
    device->GetDeviceInfo(&info);
    // When XInput already supplies pads, a device whose name carries the mark is dropped.
    // Returning 1 lets the enumeration go on.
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
    // Asks for exclusive foreground access; ReacquireJoypads switches this with the window's
    // activation. A failure is only logged.
    if (device->SetCooperativeLevel(QueryMainWindow(), Platform::kExclusive | Platform::kForeground) < 0)
        AddLogText("ジョイパッドデバイスの協調レベルの設定に失敗しました\n");
    SetAxisRanges(device);
    entry.deadZone = kDeadZone;
    SetAxisDeadZones(device);
    // Effects are made before the event, so a failed event set-up below can release them.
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
    // Everything is stored only after success. instances[index] lets IsKnownDevice and
    // IsStillAttached recognise the device later.
    device->Acquire();
    entry.event = event;
    entry.device = device;
    entry.state = {};
    joypads.instances[index] = instance->instance;
    UseEntry(index);
    AddLogText("ジョイパッドの追加は正常に終了しました\n");
    // Returns 0, stopping the enumeration, once no entry is free.
    return EntryForNewPad() < 0 ? 0 : 1;
}

// Only entries holding a device are compared, so a freed entry's leftover instance matches
// nothing.
bool IsKnownDevice(const Platform::Guid& instance) {
    for (int i = 0; i < joypads.count; ++i)
        if (joypads.entries[i].device && joypads.instances[i] == instance) return true;
    return false;
}

// Used when pads come and go: devices already in the table are skipped, which keeps their pad
// numbers.
int AddNewControllerDevice(const Platform::DeviceInstance* instance, void* context) {
    return IsKnownDevice(instance->instance) ? 1 : AddControllerDevice(instance, context);
}

void ReleaseDevice(JOYPAD_ENTRY& entry) {
    // Does nothing for XInput and empty entries. The entry's pointers are left as they are, so
    // every caller clears the entry afterwards.
    if (entry.xinputIndex >= 0 || !entry.device) return;
    entry.device->Unacquire();
    entry.device->SetEventNotification(nullptr);
    ReleaseEffects(entry);
    entry.device->Release();
    if (entry.event) Platform::CloseEvent(entry.event);
}

// Adds each attached controller's instance to the vector passed as context, and always continues.
int CollectInstance(const Platform::DeviceInstance* instance, void* context) {
    static_cast<std::vector<Platform::Guid>*>(context)->push_back(instance->instance);
    return 1;
}

bool IsStillAttached(int index, const std::vector<Platform::Guid>& attached) {
    const JOYPAD_ENTRY& entry = joypads.entries[index];
    // Device entries are matched against the enumerated instances, and XInput entries by asking
    // their user index for state. Without the state entry, an XInput pad counts as removed.
    if (entry.xinputIndex < 0)
        return std::find(attached.begin(), attached.end(), joypads.instances[index]) != attached.end();
    Platform::PadGetStateEntry getState = QueryPadGetState();
    Platform::PadState state{};
    return getState && getState(uint32_t(entry.xinputIndex), &state) == 0;
}

void DropRemovedPads() {
    std::vector<Platform::Guid> attached;
    QueryDirectInput()->EnumDevices(Platform::kGameControllers, &CollectInstance, &attached, Platform::kAttachedOnly);
    for (int i = 0; i < joypads.count; ++i) {
        JOYPAD_ENTRY& entry = joypads.entries[i];
        if (!IsAttached(entry) || IsStillAttached(i, attached)) continue;
        ReleaseDevice(entry);
        FreeEntry(entry);
    }
    while (joypads.count > 0 && !IsAttached(joypads.entries[joypads.count - 1])) --joypads.count;
}

// Pads attached or removed since the table last looked join or leave it.
void FollowAttachedPads() {
    // Nothing happens without the object, or when the platform's change count is unchanged. The
    // count is stored first, so the work runs once per change.
    if (!IsDirectInputInUse()) return;
    uint32_t changes = Platform::CountPadAttachmentChanges();
    if (changes == joypads.attachmentChanges) return;
    joypads.attachmentChanges = changes;
    DropRemovedPads();
    // XInput pads are added before devices, so a device with the XInput mark is skipped once an
    // XInput pad holds an entry.
    AddXInputPads();
    if (EntryForNewPad() >= 0)
        QueryDirectInput()->EnumDevices(Platform::kGameControllers, &AddNewControllerDevice, nullptr,
                                        Platform::kAttachedOnly);
}

void StopMotors(JOYPAD_ENTRY& entry) {
    // Stops whatever is marked playing. An XInput pad is sent zero speeds only if a motor was
    // marked. vibrationOn is kept, so DriveMotors can start the motors again on reactivation.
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
    // Tolerates null: an effect that could not be created is passed over.
    if (!effect) return;
    if (run)
        effect->Start(1, 0);
    else
        effect->Stop();
}

void DriveMotors(JOYPAD_ENTRY& entry) {
    // The first motor runs whenever vibration is on, the second only above half power. For an
    // XInput pad, power 3000 gives speeds 39321 and 0; power 8000 gives 65535 and 3000*65535/5000
    // = 39321.
    bool first = entry.vibrationOn != 0;
    bool second = entry.vibrationOn != 0 && entry.vibrationPower > 5000;
    if (entry.xinputIndex >= 0) {
        bool changed = first != bool(entry.firstMotorPlaying) || second != bool(entry.secondMotorPlaying);
        entry.firstMotorPlaying = first;
        entry.secondMotorPlaying = second;
        // XInput speeds are sent only when a motor starts or stops, which is why StartPadVibration
        // clears the marks to force a resend.
        if (!changed) return;
        int power = entry.vibrationPower;
        Platform::PadVibration speeds{
            uint16_t(first ? (power <= 5000 ? power * 65535 / 5000 : 65535) : 0),
            uint16_t(second ? (power - 5000) * 65535 / 5000 : 0)};
        if (auto setState = QueryPadSetState()) setState(uint32_t(entry.xinputIndex), &speeds);
        return;
    }
    // On a device, the first motor is the constant force and the second the sine. The second's
    // mark changes only when the sine exists.
    if (first != bool(entry.firstMotorPlaying)) {
        StartOrStop(entry.constantForce, first);
        entry.firstMotorPlaying = first;
    }
    if (second != bool(entry.secondMotorPlaying) && entry.sine) {
        StartOrStop(entry.sine, second);
        entry.secondMotorPlaying = second;
    }
}

// ---- Reading pads ------------------------------------------------------------------------

// A stick's raw position (-32768 to 32767) as -1000 to 1000: 0 within the
// dead zone, the whole range beyond it.
int StickAxis(int raw, double deadZone) {
    // Example: raw 16384 with dead zone 0.35 gives position 0.5, magnitude (0.5-0.35)/0.65, about
    // 0.23, and result 230. Raw -32768 gives -1000.
    double position = std::min(raw < 0 ? raw / 32768.0 : raw / 32767.0, 1.0);
    double magnitude = std::abs(position) <= deadZone ? 0.0 : (std::abs(position) - deadZone) / (1.0 - deadZone);
    return int((position < 0 ? -magnitude : magnitude) * 1000);
}

// Hundredths of a degree clockwise from up, -1 for no direction.
int PovOf(bool up, bool down, bool left, bool right) {
    // Rows are up, none, down; columns are left, none, right; opposite buttons cancel. Example: up
    // with right gives row 0, column 2, which is 4500. Up with down and nothing else gives -1.
    static const int kPov[3][3] = {{31500, 0, 4500}, {27000, -1, 9000}, {22500, 18000, 13500}};
    return kPov[int(down) - int(up) + 1][int(right) - int(left) + 1];
}

void ReadXInputPad(const JOYPAD_ENTRY& entry, PAD_STATE* state) {
    static const uint16_t kButtons[] = {
        Platform::kPadA,
        Platform::kPadB,
        Platform::kPadX,
        Platform::kPadY,
        Platform::kPadLeftShoulder,
        Platform::kPadRightShoulder,
        Platform::kPadBack,
        Platform::kPadStart,
        Platform::kPadLeftThumb,
        Platform::kPadRightThumb,
    };
    Platform::PadGetStateEntry getState = QueryPadGetState();
    Platform::PadState pad{};
    if (!getState || getState(uint32_t(entry.xinputIndex), &pad) != 0) return;
    for (int i = 0; i < 10; ++i)
        if (pad.buttons & kButtons[i]) state->buttons |= 1 << i;
    double deadZone = entry.deadZone / 65536.0;
    // The pad's sticks point up; the state's, like a joystick's, down.
    state->x = StickAxis(pad.thumbLeftX, deadZone);
    // -1 - y maps 32767 to -32768 and -32768 to 32767, so the flip never leaves the raw range.
    state->y = StickAxis(-1 - pad.thumbLeftY, deadZone);
    state->rx = StickAxis(pad.thumbRightX, deadZone);
    state->ry = StickAxis(-1 - pad.thumbRightY, deadZone);
    // Triggers run 0 to 255 and get no dead zone: 255 gives 1000 and 128 gives 501.
    state->z = pad.leftTrigger * 1000 / 255;
    state->rz = pad.rightTrigger * 1000 / 255;
    state->pov = PovOf(pad.buttons & Platform::kPadUp, pad.buttons & Platform::kPadDown,
                       pad.buttons & Platform::kPadLeft, pad.buttons & Platform::kPadRight);
}

// The device's axes come in the set range with the dead zone applied.
void ReadControllerDevice(const JOYPAD_ENTRY& entry, PAD_STATE* state) {
    Platform::JoystickState joystick{};
    // On failure the device is acquired again and read once more. If that also fails, state keeps
    // the caller's neutral start.
    if (entry.device->GetDeviceState(sizeof joystick, &joystick) < 0) {
        entry.device->Acquire();
        if (entry.device->GetDeviceState(sizeof joystick, &joystick) < 0) return;
    }
    for (int i = 0; i < 32; ++i)
        if (joystick.buttons[i] & 0x80) state->buttons |= int(1u << i);
    int* axes[] = {&state->x, &state->y, &state->z, &state->rx, &state->ry, &state->rz};
    const int32_t values[] = {joystick.x, joystick.y, joystick.z, joystick.rx, joystick.ry, joystick.rz};
    // Clamped to -1000 to 1000 whatever the device returns.
    for (int i = 0; i < 6; ++i) *axes[i] = std::clamp(int(values[i]), -1000, 1000);
    // A hat value of 36000 or more reads as -1, the same no-direction value PovOf gives.
    state->pov = joystick.hats[0] < 36000 ? int(joystick.hats[0]) : -1;
}

// The first pad's keys: a direction key pushes its axis fully.
void AddFirstPadKeys(PAD_STATE* state) {
    // Refreshes the keys, pumping first. Keys are OR'd into the result: a direction overrides its
    // axis only when exactly one key of the opposite pair is held.
    RefreshKeyboardState(1);
    const uint8_t* keys = QueryKeyState();
    const PAD_KEY_ASSIGNMENT& assignment = QueryFirstPadKeyAssignment();
    auto held = [&](int direction) {
        return ((keys[assignment.directions[direction][0]] | keys[assignment.directions[direction][1]]) & 0x80) != 0;
    };
    bool down = held(0), left = held(1), right = held(2), up = held(3);
    if (left != right) state->x = left ? -1000 : 1000;
    if (up != down) state->y = up ? -1000 : 1000;
    for (int i = 0; i < 10; ++i)
        if (keys[assignment.buttons[i]] & 0x80) state->buttons |= 1 << i;
}

JOYPAD_ENTRY* AttachedPad(int pad) {
    // Null for out-of-range numbers and for free entries below count.
    if (pad < 0 || pad >= joypads.count || !IsAttached(joypads.entries[pad])) return nullptr;
    return &joypads.entries[pad];
}

bool HasMotors(const JOYPAD_ENTRY& entry) {
    // An XInput pad needs the set-state entry; a device needs its constant-force effect, which
    // drives the first motor.
    return entry.xinputIndex >= 0 ? QueryPadSetState() != nullptr : entry.device && entry.constantForce;
}

// A controller device's effects play at the power's share of their force.
void SetDeviceGain(JOYPAD_ENTRY& entry) {
    // Example: StartPadVibration power 500 is stored as 5000, and that becomes the gain.
    Platform::PropertyValue gain{
        {sizeof(Platform::PropertyValue), sizeof(Platform::PropertyHeader), 0, Platform::kPropertyWholeDevice},
        uint32_t(entry.vibrationPower)};
    entry.device->SetProperty(Platform::Property::ForceFeedbackGain, &gain.header);
}

}  // namespace

// Returns -1 without an object in use. Otherwise it releases any previous pads, adds XInput pads
// before enumerating devices, and records the change count so FollowAttachedPads acts only on
// later changes.
int SetUpJoypads() {
    if (!IsDirectInputInUse()) return -1;
    SetWindowHook(WindowHook::ActivationApplied, ApplyJoypadEffects);
    SetWindowHook(WindowHook::ServiceEffects, ServiceJoypadEffects);
    ReleaseJoypads();
    AddLogText("ジョイパッドの初期化... \n");
    joypads.count = 0;
    joypads.attachmentChanges = Platform::CountPadAttachmentChanges();
    AddXInputPads();
    if (joypads.count < kMostJoypads)
        QueryDirectInput()->EnumDevices(Platform::kGameControllers, &AddControllerDevice, nullptr,
                                        Platform::kAttachedOnly);
    AddLogText("ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int ReleaseJoypads() {
    if (!IsDirectInputInUse()) return -1;
    // Every device is released first; then the entries are cleared and count goes to 0.
    for (int i = 0; i < joypads.count; ++i) ReleaseDevice(joypads.entries[i]);
    for (int i = 0; i < joypads.count; ++i) joypads.entries[i] = JOYPAD_ENTRY{};
    joypads.count = 0;
    return 0;
}

// Runs on each pump. Timed vibration advances by the milliseconds since the last look, and a
// negative vibrationTime runs until stopped. A clock that went back counts as no time passed.
// Example: vibrationTime 500 with pumps 200 ms apart ends on the third pump.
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
        // HaltPadVibration takes pad numbers counted from 1, hence i + 1.
        if (entry.vibrationElapsed >= entry.vibrationTime) HaltPadVibration(i + 1);
    }
    return ApplyJoypadEffects();
}

int ApplyJoypadEffects() {
    if (!IsDirectInputInUse()) return 0;
    // Motors follow the wishes only while the main window is active; otherwise they are stopped
    // but the wishes are kept.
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
    // Takes a number counted from 1 with bit 0x1000 masked off; an out-of-range number does
    // nothing. Before input starts, the call starts input instead.
    int index = (padInputNumber & ~0x1000) - 1;
    if (index < 0 || index >= joypads.count) return 0;
    JOYPAD_ENTRY& entry = joypads.entries[index];
    // Clearing the wish and applying it stops the motors; entries without motors are left alone.
    bool served = entry.xinputIndex >= 0 || (entry.device && entry.constantForce);
    if (served && entry.vibrationOn) {
        entry.vibrationOn = 0;
        entry.vibrationPower = kFullPower;
        ApplyJoypadEffects();
    }
    return 0;
}

int ReacquireJoypads(bool windowActive) {
    // Controller devices get exclusive foreground access while the window is active and shared
    // background access otherwise. XInput entries have no device and are passed over.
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

int QueryPadCount() {
    if (!IsLibraryStarted()) return RefuseBeforeStart("QueryPadCount");
    FollowAttachedPads();
    // Free entries below the last one in use still count, so this is the highest pad number plus
    // one, not always the number attached.
    return joypads.count;
}

int ReadPadState(int pad, PAD_STATE* state) {
    if (!IsLibraryStarted()) return RefuseBeforeStart("ReadPadState");
    if (!state) return LogRefusal("ReadPadState", "state is null");
    FollowAttachedPads();
    const JOYPAD_ENTRY* entry = AttachedPad(pad);
    // Pad 0 is read even when nothing is attached, so the keyboard keys still work as the first
    // pad. Any other number must be attached.
    if (!entry && pad != 0) return LogRefusal("ReadPadState", "pad %d is not attached", pad);
    // Starts neutral with pov -1, so a failed read reports no buttons, centred axes and no
    // direction.
    PAD_STATE read{0, 0, 0, 0, 0, 0, 0, -1};
    if (entry && entry->xinputIndex >= 0)
        ReadXInputPad(*entry, &read);
    else if (entry)
        ReadControllerDevice(*entry, &read);
    if (pad == 0) AddFirstPadKeys(&read);
    *state = read;
    return 0;
}

int StartPadVibration(int pad, int power, int milliseconds) {
    if (!IsLibraryStarted()) return RefuseBeforeStart("StartPadVibration");
    // Power is 0 to 1000 and is stored as 0 to 10000; milliseconds -1 vibrates until stopped.
    if (power < 0 || power > 1000) return LogRefusal("StartPadVibration", "power %d is outside 0-1000", power);
    if (milliseconds < -1) return LogRefusal("StartPadVibration", "%d milliseconds is below -1", milliseconds);
    FollowAttachedPads();
    JOYPAD_ENTRY* entry = AttachedPad(pad);
    if (!entry) return LogRefusal("StartPadVibration", "pad %d is not attached", pad);
    if (!HasMotors(*entry)) return LogRefusal("StartPadVibration", "pad %d has no motors", pad);
    entry->vibrationOn = 1;
    entry->vibrationPower = power * 10;
    entry->vibrationTime = milliseconds;
    entry->vibrationElapsed = 0;
    entry->vibrationLastTime = ReadMillisecondCount();
    // A pad told its speeds only when a motor starts or stops is told again.
    if (entry->xinputIndex >= 0)
        entry->firstMotorPlaying = entry->secondMotorPlaying = 0;
    else
        SetDeviceGain(*entry);
    return ApplyJoypadEffects();
}

int StopPadVibration(int pad) {
    if (!IsLibraryStarted()) return RefuseBeforeStart("StopPadVibration");
    FollowAttachedPads();
    if (!AttachedPad(pad)) return LogRefusal("StopPadVibration", "pad %d is not attached", pad);
    // HaltPadVibration takes numbers counted from 1.
    return HaltPadVibration(pad + 1);
}

int QueryJoypadCount() { return joypads.count; }
// May return a free entry below count; callers check it with the entry's own fields.
const JOYPAD_ENTRY* QueryJoypad(int index) {
    return index >= 0 && index < joypads.count ? &joypads.entries[index] : nullptr;
}

}  // namespace Velkor
