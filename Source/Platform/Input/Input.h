// The input piece of the platform layer: the input-system objects (created
// through the class registry) with keyboard, mouse and game-controller
// devices and their force-feedback effects; the pad interface for
// XInput-class pads; and the multimedia joystick calls.
//
// Pads come from SDL2 when the window system runs on SDL (game controllers
// are the XInput-class pads; every joystick is also a controller device,
// haptic effects standing in for the force-feedback ones, or the joystick's
// rumble motors when it has no haptic device), and from fake pads that
// tests attach (Testing.h).
#pragma once

#include <cstdint>

#include "Platform/System/System.h"

namespace Platform {

struct Window;
using Guid = ClassId;

// ---- Results -----------------------------------------------------------------

inline constexpr int32_t kInputOk = 0;
inline constexpr int32_t kInputFalse = 1;          // nothing to do (already acquired ...)
inline constexpr int32_t kInputPolledDevice = 2;   // works, but never signals its event
inline constexpr int32_t kInputFailed = int32_t(0x80004005);
inline constexpr int32_t kInputUnsupported = int32_t(0x80004001);
inline constexpr int32_t kInputInvalidParameter = int32_t(0x80070057);
inline constexpr int32_t kInputNotAcquired = int32_t(0x8007000C);
inline constexpr int32_t kInputOtherHasPriority = int32_t(0x80070005);
inline constexpr int32_t kInputNotInitialized = int32_t(0x80070015);
inline constexpr int32_t kInputWrongVersion = int32_t(0x80070481);
inline constexpr int32_t kInputDeviceNotFound = int32_t(0x80040154);

// ---- Identifiers ---------------------------------------------------------------

// The input-system objects of both versions, made by CreateClassInstance.
extern const ClassId kInputSystem7Class;
extern const ClassId kInputSystem8Class;
// The system keyboard and mouse.
extern const Guid kSystemKeyboard;
extern const Guid kSystemMouse;

// ---- Records -------------------------------------------------------------------

struct DeviceInstance {
    uint32_t size;  // sizeof(DeviceInstance), 580
    Guid instance;
    Guid product;
    uint32_t type;
    char instanceName[260];  // CP932
    char productName[260];
    Guid forceFeedbackDriver;
    uint16_t usagePage, usage;
};
static_assert(sizeof(DeviceInstance) == 580);

enum class DataFormat { Keyboard, Mouse, MouseExtended, Joystick };
enum CooperativeLevel : uint32_t { kExclusive = 1, kNonExclusive = 2, kForeground = 4, kBackground = 8 };
inline constexpr uint32_t kGameControllers = 4;  // device class of EnumDevices
inline constexpr uint32_t kAttachedOnly = 1;      // EnumDevices flag

// Properties: the header names one axis by its offset in JoystickState (how
// = by offset) or the whole device. The force-feedback gain (0-10000, the
// whole device) scales every effect of a controller device.
enum class Property { Range, DeadZone, BufferSize, ForceFeedbackGain };
enum PropertyHow : uint32_t { kPropertyWholeDevice = 0, kPropertyByOffset = 1 };
struct PropertyHeader {
    uint32_t size, headerSize, object, how;
};
struct PropertyRange {
    PropertyHeader header;
    int32_t minimum, maximum;
};
struct PropertyValue {
    PropertyHeader header;
    uint32_t value;  // dead zone and gain in ten-thousandths; buffer size in events
};
static_assert(sizeof(PropertyRange) == 24 && sizeof(PropertyValue) == 20);

// A joystick device's state: axes in their set ranges, sliders, hats (-1
// centred, else hundredths of degrees) and buttons (bit 7 while down).
struct JoystickState {
    int32_t x, y, z, rx, ry, rz;
    int32_t sliders[2];
    uint32_t hats[4];
    uint8_t buttons[32];
};
static_assert(sizeof(JoystickState) == 80);
struct MouseState {
    int32_t x, y, z;  // movement since the last read; z is the wheel
    uint8_t buttons[8];
};

// Force feedback.
enum class EffectKind { ConstantForce, Sine };
enum EffectFlags : uint32_t { kEffectObjectOffsets = 0x02, kEffectCartesian = 0x10, kEffectPolar = 0x20 };
inline constexpr uint32_t kEffectInfinite = 0xFFFFFFFF;  // duration
inline constexpr uint32_t kNoTriggerButton = 0xFFFFFFFF;
struct Envelope {
    uint32_t size;
    uint32_t attackLevel, attackTime;  // times in microseconds
    uint32_t fadeLevel, fadeTime;
};
struct PeriodicForce {
    uint32_t magnitude;  // 0-10000
    int32_t offset;
    uint32_t phase;
    uint32_t period;  // microseconds
};
struct ConstantForce {
    int32_t magnitude;  // -10000 to 10000
};
struct EffectDescription {
    uint32_t size;  // sizeof(EffectDescription)
    uint32_t flags;
    uint32_t duration;  // microseconds or kEffectInfinite
    uint32_t samplePeriod;
    uint32_t gain;  // 0-10000
    uint32_t triggerButton;
    uint32_t triggerRepeatInterval;
    uint32_t axisCount;
    const uint32_t* axes;        // offsets in JoystickState
    const int32_t* directions;   // per axis (Cartesian) or in hundredths of degrees (polar)
    const Envelope* envelope;    // or null
    uint32_t typeSpecificSize;
    const void* typeSpecific;    // PeriodicForce or ConstantForce
    uint32_t startDelay;
};

// ---- Objects ---------------------------------------------------------------------

class InputEffect {
public:
    virtual uint32_t Release() = 0;
    virtual int32_t Start(uint32_t iterations, uint32_t flags) = 0;
    virtual int32_t Stop() = 0;

protected:
    virtual ~InputEffect() = default;
};

class InputDevice {
public:
    virtual uint32_t Release() = 0;
    virtual int32_t GetDeviceInfo(DeviceInstance* instance) = 0;
    virtual int32_t SetDataFormat(DataFormat format) = 0;
    virtual int32_t SetCooperativeLevel(Window* window, uint32_t level) = 0;
    virtual int32_t SetProperty(Property property, const PropertyHeader* header) = 0;
    virtual int32_t CreateEffect(EffectKind kind, const EffectDescription* description, InputEffect** effect) = 0;
    // The event is signalled when the device's state changes; null stops it.
    virtual int32_t SetEventNotification(Event* event) = 0;
    // A device set to the foreground level is acquired only while its
    // window is the active one.
    virtual int32_t Acquire() = 0;
    virtual int32_t Unacquire() = 0;
    // 256 key bytes; a MouseState (16 or 20 bytes by the data format); a
    // JoystickState.
    virtual int32_t GetDeviceState(uint32_t size, void* data) = 0;

protected:
    virtual ~InputDevice() = default;
};

// Version 7 and 8 objects behave alike; each accepts only its own version
// number (0x0700 or 0x0800) in Initialize.
class InputSystem {
public:
    virtual uint32_t Release() = 0;
    virtual int32_t Initialize(void* module, uint32_t version) = 0;
    virtual int32_t CreateDevice(const Guid& instance, InputDevice** device) = 0;
    // The callback returns 1 to go on, 0 to stop.
    using EnumerationCallback = int (*)(const DeviceInstance* instance, void* context);
    virtual int32_t EnumDevices(uint32_t deviceClass, EnumerationCallback callback, void* context,
                                uint32_t flags) = 0;

protected:
    virtual ~InputSystem() = default;
};

// ---- Pads ("xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll") --------------------

struct PadState {
    uint32_t packetNumber;
    uint16_t buttons;  // PadButton bits
    uint8_t leftTrigger, rightTrigger;
    int16_t thumbLeftX, thumbLeftY, thumbRightX, thumbRightY;
};
static_assert(sizeof(PadState) == 16);
enum PadButton : uint16_t {
    kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008,
    kPadStart = 0x0010, kPadBack = 0x0020, kPadLeftThumb = 0x0040, kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200,
    kPadA = 0x1000, kPadB = 0x2000, kPadX = 0x4000, kPadY = 0x8000,
};
struct PadVibration {
    uint16_t leftMotorSpeed, rightMotorSpeed;
};
inline constexpr uint32_t kPadNotConnected = 1167;
// 0 when a pad is at the user index (0-3).
uint32_t PadGetState(uint32_t userIndex, PadState* state);
uint32_t PadSetState(uint32_t userIndex, PadVibration* vibration);
using PadGetStateEntry = uint32_t (*)(uint32_t userIndex, PadState* state);
using PadSetStateEntry = uint32_t (*)(uint32_t userIndex, PadVibration* vibration);

// ---- Multimedia joysticks ("winmm.dll") -------------------------------------------------

inline constexpr uint32_t kJoystickNoError = 0;
inline constexpr uint32_t kJoystickBadId = 2;
inline constexpr uint32_t kJoystickUnplugged = 167;
struct JoystickPosition {
    uint32_t size, flags;
    uint32_t x, y, z, r, u, v;  // 0-65535, centred at 32767
    uint32_t buttons, buttonCount, hat, reserved1, reserved2;
};
struct JoystickCaps {
    uint16_t manufacturer, product;
    char name[32];  // CP932
    uint32_t axisCount, buttonCount;
};
// Joystick ids 0-15: every attached joystick, in device order.
uint32_t JoystickGetPosition(uint32_t id, JoystickPosition* position);
uint32_t JoystickGetCaps(uint32_t id, JoystickCaps* caps, uint32_t size);
using JoystickGetPositionEntry = uint32_t (*)(uint32_t id, JoystickPosition* position);
using JoystickGetCapsEntry = uint32_t (*)(uint32_t id, JoystickCaps* caps, uint32_t size);

// ---- Attachment ------------------------------------------------------------------------

// Changes whenever a pad is attached or removed (counted as they are seen),
// so that a caller that keeps the last value knows when to look again.
// Pads keep their slot of the pad interface while attached.
uint32_t CountPadAttachmentChanges();

// Class creation for the registry.
void* CreateInputSystem7();
void* CreateInputSystem8();

}  // namespace Platform
