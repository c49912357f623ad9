// Keyboard state and mouse buttons: the input-system object and its keyboard
// and mouse devices, the keyboard-state path with its translation into
// keyboard codes, the key edges of each pump, the wheels, and the start and
// end of input (joypads included).
#include "Library/Main/VkInput.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkJoypad.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace Velkor {
namespace {

// Brings input up either through an input-system object (version 7 first, then version 8, with
// XInput loaded alongside) or, when no object is obtained, in a mode that only counts pads. All
// state lives in the single inputState. RefreshKeyboardState picks one of two readers, the
// keyboard device or the platform keyboard state, and each fills keyState by keyboard code through
// kKeyTable. StartInput installs window hooks. On every message pump, OnEachPump turns
// per-virtual-key transitions into pressed and released flags that hold for one pump.
// ReacquireInputDevices reacquires the keyboard and pads when the window's activation changes. The
// joypad code reads this state through the query functions at the end.
constexpr int kOsVersionXp = 263;  // newer systems read keys through the keyboard state
constexpr int kOsVersionVista = 264;
// The device reader takes right shift from the platform keyboard state instead: it copies this
// virtual key into this keyboard code. The pair matches the table's own row for right shift.
constexpr int kRightShiftKey = 161, kRightShiftCode = 54;

struct VIRTUAL_KEY_TO_KEY_CODE {
    uint16_t virtualKey, keyCode, group;
};
// Virtual key -> keyboard code, ended by 65535. Group 1: arrows and every
// entry from the numeric pad on.
constexpr VIRTUAL_KEY_TO_KEY_CODE kKeyTable[] = {
    {65, 30, 0}, {66, 48, 0}, {67, 46, 0}, {68, 32, 0}, {69, 18, 0}, {70, 33, 0}, {71, 34, 0},
    {72, 35, 0}, {73, 23, 0}, {74, 36, 0}, {75, 37, 0}, {76, 38, 0}, {77, 50, 0}, {78, 49, 0},
    {79, 24, 0}, {80, 25, 0}, {81, 16, 0}, {82, 19, 0}, {83, 31, 0}, {84, 20, 0}, {85, 22, 0},
    {86, 47, 0}, {87, 17, 0}, {88, 45, 0}, {89, 21, 0}, {90, 44, 0},
    {48, 11, 0}, {49, 2, 0}, {50, 3, 0}, {51, 4, 0}, {52, 5, 0}, {53, 6, 0}, {54, 7, 0},
    {55, 8, 0}, {56, 9, 0}, {57, 10, 0},
    {37, 203, 1}, {38, 200, 1}, {39, 205, 1}, {40, 208, 1},
    {187, 39, 0}, {186, 146, 0}, {219, 26, 0}, {221, 27, 0}, {192, 145, 0}, {226, 43, 0},
    {188, 51, 0}, {222, 144, 0}, {189, 12, 0}, {220, 125, 0}, {190, 52, 0}, {191, 53, 0},
    {46, 211, 0}, {27, 1, 0}, {32, 57, 0}, {8, 14, 0}, {9, 15, 0}, {13, 28, 0},
    {96, 82, 1}, {97, 79, 1}, {98, 80, 1}, {99, 81, 1}, {100, 75, 1}, {101, 76, 1}, {102, 77, 1},
    {103, 71, 1}, {104, 72, 1}, {105, 73, 1}, {106, 55, 1}, {107, 78, 1}, {109, 74, 1},
    {110, 83, 1}, {111, 181, 1}, {13, 156, 1},
    {160, 42, 1}, {161, 54, 1}, {162, 29, 1}, {163, 157, 1}, {33, 201, 1}, {34, 209, 1},
    {35, 207, 1}, {36, 199, 1}, {45, 210, 1}, {164, 56, 1}, {165, 184, 1}, {145, 70, 1},
    {20, 58, 1}, {19, 197, 1},
    {112, 59, 1}, {113, 60, 1}, {114, 61, 1}, {115, 62, 1}, {116, 63, 1}, {117, 64, 1},
    {118, 65, 1}, {119, 66, 1}, {120, 67, 1}, {121, 68, 1}, {122, 87, 1}, {123, 88, 1},
    {65535, 0, 0},
};
// Pins the row count, sentinel included, so a row added or dropped is noticed. Every loop over the
// table stops at the 65535 row rather than at the array's end.
static_assert(sizeof kKeyTable / sizeof kKeyTable[0] == 101);

// These are keyboard codes, the second column of kKeyTable, not virtual keys. For each direction,
// either of its two keys counts as held in AddFirstPadKeys.
constexpr PAD_KEY_ASSIGNMENT kFirstPadKeys = {
    {{208, 80}, {203, 75}, {205, 77}, {200, 72}},  // down, left, right, up
    {44, 45, 46, 30, 31, 32, 16, 17, 1, 57},       // Z X C A S D Q W Escape Space
};

// Everything input keeps between calls. StartInput replaces it with a fresh value and carries over
// only noDirectInput.
struct INPUT_STATE {
    Platform::InputSystem* directInput = nullptr;
    // Set only by StartWithoutDirectInput. IsInputStarted counts it as started even though
    // directInput stays null, and EndInput checks it first.
    bool startedWithoutDirectInput = false;  // the marker
    bool directInput8 = false;
    // Once set, later StartInput calls skip the object attempts entirely. Only
    // RestoreDefaultInputSettings clears it.
    bool noDirectInput = false;  // kept by StartInput
    Platform::InputDevice* keyboard = nullptr;
    Platform::InputDevice* mouse = nullptr;
    // The keyboard device signals this event. The device reader treats it as new data even within
    // the same millisecond, and resets it only after a good read.
    Platform::Event* keyboardEvent = nullptr;
    // Indexed by keyboard code, with bit 7 set while the key is down. Either reader rewrites it.
    uint8_t keyState[256] = {};
    // Millisecond count of the last read. Both readers skip a second read in the same millisecond.
    int lastKeyRead = 0;
    // True once the keyboard-state reader has filled the three button flags. ReadMouseButtons then
    // uses them instead of reading the platform state itself.
    bool buttonFallbackValid = false;
    bool leftDown = false, rightDown = false, middleDown = false;
    // Guards against re-entry: a pump run from inside a read calls RefreshKeyboardState again
    // through OnEachPump.
    bool reading = false;
    int wheelTotal = 0;
    // Set while StartInputSteps runs, so a StartInput reached again before the steps finish
    // returns 0 without restarting.
    bool starting = false;
    // Key edges by keyboard code: those handled by the pumps and not yet
    // shown, and those the last pump shows.
    uint8_t pendingPresses[256] = {}, pendingReleases[256] = {};
    bool pressed[256] = {}, released[256] = {};
    // Wheel movement already given out as notches.
    int wheelTaken = 0, horizontalWheelTaken = 0;
    // Null when no XInput module loaded or a name was not found. The pad code checks for null
    // before each call.
    Platform::Module* xinput = nullptr;
    Platform::PadGetStateEntry padGetState = nullptr;
    Platform::PadSetStateEntry padSetState = nullptr;
};
INPUT_STATE inputState;

// Tries the module names in order and keeps the first that loads. The entry points are looked up
// only after that, so both stay null when none loads.
void LoadXInput() {
    AddLogText("XInput DLL の読み込み中... ");
    for (const char* name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) {
        inputState.xinput = Platform::LoadModule(name);
        if (inputState.xinput) break;
    }
    if (!inputState.xinput) {
        AddLogText("失敗、XInputは使用しません\n");
        return;
    }
    AddLogText("成功\n");
    inputState.padGetState = reinterpret_cast<Platform::PadGetStateEntry>(
        Platform::FindEntryPoint(inputState.xinput, "XInputGetState"));
    inputState.padSetState = reinterpret_cast<Platform::PadSetStateEntry>(
        Platform::FindEntryPoint(inputState.xinput, "XInputSetState"));
}

// Null both when the creation function is unavailable and when it returns null. The caller logs
// either case as a failure to obtain.
Platform::InputSystem* CreateInputSystem(const Platform::ClassId& id) {
    auto create = CoCreateInstanceFunction();
    return create ? static_cast<Platform::InputSystem*>(create(id)) : nullptr;
}

// Initializes an obtained object; releases it on failure. The log level the
// success opened is closed again on failure.
bool InitializeInputSystem(Platform::InputSystem* object, uint32_t version) {
    // Reaching here means the object was obtained. The indent opened here stays open on success,
    // for StartInputSteps to close.
    AddLogText("成功\n");
    IndentLog();
    AddLogText("引き続き初期化処理... ");
    // Only a successful Initialize stores the object. On failure the object is released here, so
    // ObtainDirectInput can go on to the next version holding nothing.
    if (object->Initialize(nullptr, version) == Platform::kInputOk) {
        AddLogText("初期化成功\n");
        inputState.directInput = object;
        return true;
    }
    AddLogText("初期化に失敗。");
    object->Release();
    OutdentLog();
    return false;
}

// Version 8 is tried whenever version 7 cannot be created or initialized, and directInput8 records
// that 8 took. When both fail, directInput stays null, which StartInputSteps reads as no object.
void ObtainDirectInput() {
    AddLogText("DirectInput7 の取得中... ");
    if (Platform::InputSystem* object = CreateInputSystem(Platform::kInputSystem7Class)) {
        if (InitializeInputSystem(object, 0x0700)) return;
    } else {
        AddLogText("取得に失敗。\n");
        AddLogFormatted("エラーコード 0x%x\n", unsigned(Platform::kInputDeviceNotFound));
    }
    AddLogText("DirectInput8 の取得を試みます...");
    if (Platform::InputSystem* object = CreateInputSystem(Platform::kInputSystem8Class)) {
        if (InitializeInputSystem(object, 0x0800)) inputState.directInput8 = true;
    } else {
        AddLogText("取得に失敗。");
    }
}

// Tolerates null and clears the caller's pointer, so a second call, or a call on a device never
// made, does nothing.
void ReleaseDevice(Platform::InputDevice*& device) {
    if (!device) return;
    device->Unacquire();
    device->Release();
    device = nullptr;
}

// A mouse failure is not fatal: inputState.mouse stays null, which sends ReadMouseButtons to the
// keyboard-state fallback.
void SetUpMouse() {
    AddLogText("マウスデバイスの初期化... ");
    Platform::InputDevice* mouse = nullptr;
    // The && chain stops at the first failing call. By then mouse may already be non-null, hence
    // the ReleaseDevice below.
    bool made = inputState.directInput->CreateDevice(Platform::kSystemMouse, &mouse) == Platform::kInputOk &&
                mouse->SetDataFormat(Platform::DataFormat::MouseExtended) == Platform::kInputOk &&
                mouse->SetCooperativeLevel(QueryMainWindow(), Platform::kNonExclusive | Platform::kBackground) ==
                    Platform::kInputOk;
    if (!made) {
        ReleaseDevice(mouse);
        AddLogText("マウスデバイスの取得に失敗しました\n");
        return;
    }
    inputState.mouse = mouse;
    AddLogText("初期化成功\n");
}

// -1 when the keyboard's event cannot be set up; other failures are fatal.
int SetUpKeyboard() {
    AddLogText("キーボードデバイスの初期化... ");
    // A reference, so CreateDevice writes straight into inputState.keyboard. EndInput can then
    // release the keyboard even after the -1 return below.
    Platform::InputDevice*& keyboard = inputState.keyboard;
    if (inputState.directInput->CreateDevice(Platform::kSystemKeyboard, &keyboard) != Platform::kInputOk)
        ExitWithFatalError("キーボードデバイスの取得に失敗しました");
    if (keyboard->SetDataFormat(Platform::DataFormat::Keyboard) != Platform::kInputOk)
        ExitWithFatalError("キーボードデバイスのデータ形式の設定に失敗しました");
    if (keyboard->SetCooperativeLevel(QueryMainWindow(), Platform::kNonExclusive | Platform::kBackground) !=
        Platform::kInputOk)
        ExitWithFatalError("キーボードデバイスの協調レベルの設定に失敗しました");
    // Asks for a 100-entry buffer on the whole device. A failure here is only logged.
    Platform::PropertyValue bufferSize{{sizeof(Platform::PropertyValue), sizeof(Platform::PropertyHeader), 0,
                                        Platform::kPropertyWholeDevice},
                                       100};
    if (keyboard->SetProperty(Platform::Property::BufferSize, &bufferSize.header) != Platform::kInputOk)
        AddLogText("キーボードのプロパティ設定に失敗しました\n");
    inputState.keyboardEvent = Platform::CreateEvent(true, false);
    int32_t result = keyboard->SetEventNotification(inputState.keyboardEvent);
    // A polled device, which cannot signal, still counts as success. The reader then falls back on
    // the millisecond gate alone.
    if (result != Platform::kInputOk && result != Platform::kInputPolledDevice) {
        AddLogText("キーボードイベントのセットアップが失敗しました\n");
        return -1;
    }
    // The && evaluates the second Acquire only when the first fails. Only two failures in a row
    // end the program.
    if (keyboard->Acquire() < 0 && keyboard->Acquire() < 0)
        ExitWithFatalError("キーボードデバイスの取得に失敗しました");
    AddLogText("初期化成功\n");
    // Starts the millisecond gate, so a device read in this same millisecond is skipped unless the
    // event is signalled.
    inputState.lastKeyRead = ReadMillisecondCount();
    return 0;
}

// Without the input-system object: only the pads are counted.
void StartWithoutDirectInput() {
    IndentLog();
    int pads = 0;
    // Probes joystick ids 0 to 15 through winmm, if its entry can be found. The count is only
    // logged; no pad is kept.
    if (auto position = FindSystemEntryAs<Platform::JoystickGetPositionEntry>("winmm.dll", "joyGetPosEx")) {
        for (uint32_t id = 0; id < 16; ++id) {
            Platform::JoystickPosition info{};
            info.size = sizeof info;
            if (position(id, &info) == Platform::kJoystickNoError) ++pads;
        }
    }
    AddLogFormatted("パッドの数は %d 個です\n", pads);
    OutdentLog();
    // Set last, so IsInputStarted turns true only after the probe.
    inputState.startedWithoutDirectInput = true;
    AddLogText("入力関連の初期化をしました\n");
}

// Returns -1 only when the keyboard event cannot be set up. Every other failure either falls back
// to the pad-count mode or ends the program inside SetUpKeyboard.
int StartInputSteps() {
    // Skipped when an earlier start found no object, since that flag survives StartInput's reset.
    if (!inputState.noDirectInput) {
        AddLogText("DirectInput関係初期化処理\n");
        IndentLog();
        LoadXInput();
        ObtainDirectInput();
        if (!inputState.directInput) {
            AddLogText("DirectInput を使用しません。\n");
            OutdentLog();
            inputState.noDirectInput = true;
        }
    }
    if (inputState.noDirectInput) {
        StartWithoutDirectInput();
        return 0;
    }
    // Closes the level a successful InitializeInputSystem opened. The level opened at the block's
    // start is closed at the end, or at the -1 return.
    OutdentLog();
    PumpWindowMessages();
    // Must come after directInput is stored: SetUpJoypads refuses unless IsDirectInputInUse holds.
    SetUpJoypads();
    SetUpMouse();
    if (SetUpKeyboard() == -1) {
        OutdentLog();
        return -1;
    }
    AddLogText("DirectInput 関連の初期化は正常に終了しました\n");
    OutdentLog();  // closes the level the start of this block opened
    return 0;
}

// Each pump shows at most one press and one release of a key; more that the
// same pump handled wait for the next, so that every one is seen once.
void ShowOneEdge(uint8_t& pending, bool& shown) {
    // Example: three presses pending show as pressed on three pumps in a row, with pending going
    // 3, 2, 1, 0; pressed is false on the fourth.
    shown = pending > 0;
    if (shown) --pending;
}

void TakeKeyEdges() {
    // Transitions come by virtual key and are folded into pending counts by keyboard code. Virtual
    // key 13 has two rows, so it feeds both of its codes.
    KEY_TRANSITIONS transitions = TakeKeyTransitions();
    for (const VIRTUAL_KEY_TO_KEY_CODE& entry : kKeyTable) {
        if (entry.virtualKey == 65535) break;
        uint8_t& presses = inputState.pendingPresses[entry.keyCode];
        uint8_t& releases = inputState.pendingReleases[entry.keyCode];
        // The sum is taken in int and capped at 255, so a flood of transitions cannot wrap the
        // uint8_t.
        presses = uint8_t(std::min(255, presses + transitions.presses[entry.virtualKey]));
        releases = uint8_t(std::min(255, releases + transitions.releases[entry.virtualKey]));
    }
    for (int code = 0; code < 256; ++code) {
        ShowOneEdge(inputState.pendingPresses[code], inputState.pressed[code]);
        ShowOneEdge(inputState.pendingReleases[code], inputState.released[code]);
    }
}

// The pump the keyboard read runs itself is no new frame for the edges.
int OnEachPump() {
    if (!inputState.reading) TakeKeyEdges();
    // Refreshes the key state without pumping again (pumpFirst 0); the result is 1 when a read
    // happened.
    return RefreshKeyboardState(0);
}

int KeyEdge(const char* operation, int key, const bool (&edges)[256]) {
    if (!IsLibraryStarted()) return RefuseBeforeStart(operation);
    if (key < 0 || key > 255) return LogRefusal(operation, "key %d is outside 0-255", key);
    // Returns the flags set by the latest pump. It neither refreshes nor pumps, so without pumps
    // the flags stay as they are.
    return edges[key] ? 1 : 0;
}

// Whole notches of 120 since the last call; a part of one stays.
int TakeNotches(const char* operation, int total, int& taken) {
    if (!IsLibraryStarted()) {
        RefuseBeforeStart(operation);
        return 0;
    }
    // Example: total 300 with taken 0 gives 2 notches and taken 240, and the 60 left over join the
    // next call. Division truncates toward zero, so -130 gives -1 and leaves -10.
    int notches = (total - taken) / 120;
    taken += notches * 120;
    return notches;
}

uint8_t ButtonBits(bool left, bool right, bool middle) {
    // Left, right and middle become bits 0, 1 and 2.
    return uint8_t((left ? 1 : 0) | (right ? 2 : 0) | (middle ? 4 : 0));
}

bool ReadThroughKeyboardState(int pumpFirst, bool* stop) {
    int now = ReadMillisecondCount();
    // Returns false without reading when called off the main thread, or when the millisecond has
    // not changed; keyState then stays as it was.
    if (Platform::CurrentThreadId() != QueryMainThreadId() || now == inputState.lastKeyRead) return false;
    inputState.lastKeyRead = now;
    // A non-zero pump result sets *stop and returns without touching keyState, so
    // RefreshKeyboardState reports 0.
    if (pumpFirst && PumpWindowMessages() != 0) {
        *stop = true;
        return false;
    }
    uint8_t keys[256];
    Platform::ReadKeyboardState(keys);
    // Cleared first, so codes without a table row read as up.
    memset(inputState.keyState, 0, sizeof inputState.keyState);
    for (const VIRTUAL_KEY_TO_KEY_CODE& entry : kKeyTable) {
        if (entry.virtualKey == 65535) break;
        // Copies the whole byte, so bit 7 carries the down state, as on the device path.
        inputState.keyState[entry.keyCode] = keys[entry.virtualKey];
    }
    // Mouse buttons come from the same snapshot and are kept for ReadMouseButtons.
    inputState.leftDown = keys[Platform::kKeyLeftButton] & 0x80;
    inputState.rightDown = keys[Platform::kKeyRightButton] & 0x80;
    inputState.middleDown = keys[Platform::kKeyMiddleButton] & 0x80;
    inputState.buttonFallbackValid = true;
    return true;
}

bool ReadThroughKeyboardDevice(int pumpFirst, bool* stop) {
    int now = ReadMillisecondCount();
    // A signalled event forces a read even within the same millisecond as the last one.
    bool signalled = inputState.keyboardEvent && Platform::WaitForEvent(inputState.keyboardEvent, 0);
    if (now == inputState.lastKeyRead && !signalled) return false;
    if (pumpFirst && PumpWindowMessages() != 0) {
        *stop = true;
        return false;
    }
    Platform::InputDevice* keyboard = inputState.keyboard;
    // On failure the device is acquired again and read once more. A second failure returns false
    // with lastKeyRead unchanged, so the next call tries again even in the same millisecond.
    if (keyboard->GetDeviceState(256, inputState.keyState) < 0) {
        keyboard->Acquire();
        if (keyboard->GetDeviceState(256, inputState.keyState) < 0) return false;
    }
    inputState.lastKeyRead = now;
    // Reset only after a good read, so a failed read leaves the event signalled for the next call.
    if (signalled) Platform::ResetEvent(inputState.keyboardEvent);
    uint8_t keys[256];
    Platform::ReadKeyboardState(keys);
    inputState.keyState[kRightShiftCode] = keys[kRightShiftKey];
    return true;
}

}  // namespace

int StartInput() {
    SetWindowHook(WindowHook::ReacquireInput, ReacquireInputDevices);
    SetWindowHook(WindowHook::RefreshInput, OnEachPump);
    // The hooks are installed on every call, even when input is already started or still starting.
    // The reset below happens only for a real start.
    if (IsInputStarted() || inputState.starting) return 0;
    bool noDirectInput = inputState.noDirectInput;
    // Fresh state, except that noDirectInput carries over, so a program that found no object does
    // not try again.
    inputState = INPUT_STATE{};
    inputState.noDirectInput = noDirectInput;
    inputState.starting = true;
    int result = StartInputSteps();
    inputState.starting = false;
    return result;
}

int EndInput() {
    // The pad-count mode owns nothing, so only its flag is cleared. Otherwise joypads go first,
    // while directInput is still set, because ReleaseJoypads requires IsDirectInputInUse.
    if (inputState.startedWithoutDirectInput) {
        AddLogText("入力関連の終了処理... 完了\n");
        inputState.startedWithoutDirectInput = false;
        return 0;
    }
    if (!inputState.directInput) return 0;
    AddLogText("DirectInput 関連の終了処理... 完了\n");
    ReleaseJoypads();
    // Notification is detached before the event it points at is closed.
    if (inputState.keyboard) inputState.keyboard->SetEventNotification(nullptr);
    ReleaseDevice(inputState.keyboard);
    if (inputState.keyboardEvent) Platform::CloseEvent(inputState.keyboardEvent);
    inputState.keyboardEvent = nullptr;
    ReleaseDevice(inputState.mouse);
    inputState.directInput->Release();
    inputState.directInput = nullptr;
    // The entry points belong to the module, so they are nulled along with it.
    if (inputState.xinput) Platform::FreeModule(inputState.xinput);
    inputState.xinput = nullptr;
    inputState.padGetState = nullptr;
    inputState.padSetState = nullptr;
    return 0;
}

int RefreshKeyboardState(int pumpFirst) {
    // A call made while a read is in progress returns 0 at once. This is what stops the pump
    // inside a read from reading again.
    if (inputState.reading) return 0;
    inputState.reading = true;
    // The device reader runs only with both the object and the keyboard device, and an OS version
    // code at or below kOsVersionXp. For example, code 264 takes the keyboard-state path.
    bool keyboardStatePath =
        !inputState.directInput || !inputState.keyboard || QueryOsVersionCode() > kOsVersionXp;
    bool stop = false;
    bool read = keyboardStatePath ? ReadThroughKeyboardState(pumpFirst, &stop)
                                  : ReadThroughKeyboardDevice(pumpFirst, &stop);
    inputState.reading = false;
    return read ? 1 : 0;
}

int IsKeyDown(int keyCode) {
    WaitWhileInactive();
    // Before input has started, the call starts it and returns StartInput's 0 or -1, not a key
    // state. During a pending close it returns 0.
    if (!IsInputStarted()) return IsClosePending() ? 0 : StartInput();
    RefreshKeyboardState(1);
    // The range check comes after the refresh, so an out-of-range code still pumps messages.
    if (keyCode < 0 || keyCode > 255) return 0;
    return (inputState.keyState[keyCode] & 0x80) ? 1 : 0;
}

int IsKeyPressed(int key) { return KeyEdge("IsKeyPressed", key, inputState.pressed); }
int IsKeyReleased(int key) { return KeyEdge("IsKeyReleased", key, inputState.released); }

int ReadKeyboardState(unsigned char keys[256]) {
    if (!IsLibraryStarted()) return RefuseBeforeStart("ReadKeyboardState");
    if (!keys) return LogRefusal("ReadKeyboardState", "keys is null");
    WaitWhileInactive();
    RefreshKeyboardState(1);
    // Writes 1 or 0 per keyboard code from bit 7, after a refresh that pumps first.
    for (int code = 0; code < 256; ++code) keys[code] = (inputState.keyState[code] & 0x80) ? 1 : 0;
    return 0;
}

// The vertical and horizontal wheels keep separate taken counts, so reading one never consumes the
// other's notches.
int ReadMouseWheel() { return TakeNotches("ReadMouseWheel", QueryWheelTotals().vertical, inputState.wheelTaken); }
int ReadMouseWheelHorizontal() {
    return TakeNotches("ReadMouseWheelHorizontal", QueryWheelTotals().horizontal, inputState.horizontalWheelTaken);
}

int ReadMouseButtons() {
    // The mouse device is used only with the object, a mouse device and an OS version code below
    // kOsVersionVista. It yields up to eight button bits, while the fallback yields only three.
    if (inputState.directInput && inputState.mouse && QueryOsVersionCode() < kOsVersionVista) {
        Platform::MouseState mouse{};
        if (inputState.mouse->GetDeviceState(sizeof mouse, &mouse) < 0) {
            inputState.mouse->Acquire();
            if (inputState.mouse->GetDeviceState(sizeof mouse, &mouse) < 0) return 0;
        }
        // Each device read adds its z movement to wheelTotal.
        inputState.wheelTotal += mouse.z;
        int buttons = 0;
        for (int i = 0; i < 8; ++i)
            if (mouse.buttons[i] & 0x80) buttons |= 1 << i;
        return buttons;
    }
    RefreshKeyboardState(1);
    // The flags are valid only once the keyboard-state reader has run. Before that, the platform
    // state is read directly.
    if (inputState.buttonFallbackValid)
        return ButtonBits(inputState.leftDown, inputState.rightDown, inputState.middleDown);
    uint8_t keys[256];
    Platform::ReadKeyboardState(keys);
    return ButtonBits(keys[Platform::kKeyLeftButton] & 0x80, keys[Platform::kKeyRightButton] & 0x80,
                      keys[Platform::kKeyMiddleButton] & 0x80);
}

int ReacquireInputDevices() {
    // Does nothing in the pad-count mode. Pads take their cooperative level from the window's
    // activation, and the keyboard is unacquired and acquired again.
    if (!IsDirectInputInUse()) return 0;
    ReacquireJoypads(IsMainWindowActive());
    if (inputState.keyboard) {
        inputState.keyboard->Unacquire();
        inputState.keyboard->Acquire();
    }
    return 0;
}

bool IsInputStarted() { return inputState.directInput || inputState.startedWithoutDirectInput; }
bool IsDirectInputInUse() { return inputState.directInput && !inputState.startedWithoutDirectInput; }
bool IsDirectInput8() { return inputState.directInput8; }
Platform::InputSystem* QueryDirectInput() { return inputState.directInput; }
Platform::PadGetStateEntry QueryPadGetState() { return inputState.padGetState; }
Platform::PadSetStateEntry QueryPadSetState() { return inputState.padSetState; }
const PAD_KEY_ASSIGNMENT& QueryFirstPadKeyAssignment() { return kFirstPadKeys; }
const uint8_t* QueryKeyState() { return inputState.keyState; }
void RestoreDefaultInputSettings() { inputState.noDirectInput = false; }

}  // namespace Velkor
