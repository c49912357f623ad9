// The input-system objects and their devices: the system keyboard and mouse
// over the window piece's state, controller devices over the attached pads,
// and force-feedback effects (SDL haptic effects for real pads, or their
// rumble motors).
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Platform/Input/InputInternal.h"
#include "Platform/Window/Window.h"

namespace Platform {

// CreateInputSystem7 and CreateInputSystem8 build the objects that these class ids name. Each
// object accepts only its own version number in Initialize.
const ClassId kInputSystem7Class{0x564B4937, 0x0007, 0x4950, {0x56, 0x4B, 0x49, 0x4E, 0x50, 0x55, 0x54, 0x37}};
const ClassId kInputSystem8Class{0x564B4938, 0x0008, 0x4950, {0x56, 0x4B, 0x49, 0x4E, 0x50, 0x55, 0x54, 0x38}};
// CreateDevice compares the requested instance against these two ids before it looks for a pad.
// GetDeviceInfo and EnumDevices report them as both the instance and the product id.
const Guid kSystemKeyboard{0x564B4B42, 0, 0, {'K', 'E', 'Y', 'B', 'O', 'A', 'R', 'D'}};
const Guid kSystemMouse{0x564B4D53, 0, 0, {'M', 'O', 'U', 'S', 'E', 0, 0, 0}};

namespace {

// These are the type values written into DeviceInstance.type for the keyboard, the mouse and every
// pad.
constexpr uint32_t kDeviceTypeKeyboard = 0x13, kDeviceTypeMouse = 0x12, kDeviceTypeGamepad = 0x15;

// Reference counting shared by every object here.
template <typename Interface>
class Counted : public Interface {
public:
    // Each object starts with one reference, held by whoever created it. Release returns the count
    // that is left and deletes the object when that count reaches zero, so the pointer must not be
    // used after a call that returns 0.
    uint32_t Release() override {
        uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    // The count is atomic, so Release may be called from several threads without losing a
    // decrement.
    std::atomic<uint32_t> references_{1};
};

// What every device does alike: data format, cooperation, acquisition.
template <typename Interface>
class DeviceBase : public Counted<Interface> {
public:
    // Exactly one of exclusive/non-exclusive and exactly one of foreground/background must be set,
    // and the window must be valid. For example, kNonExclusive | kForeground (6) is accepted, but
    // kExclusive | kNonExclusive | kForeground (7) is rejected. Nothing is stored on failure.
    int32_t SetCooperativeLevel(Window* window, uint32_t level) override {
        bool exclusive = level & kExclusive, nonExclusive = level & kNonExclusive;
        bool foreground = level & kForeground, background = level & kBackground;
        if (exclusive == nonExclusive || foreground == background || !IsWindow(window)) return kInputInvalidParameter;
        window_ = window;
        level_ = level;
        return kInputOk;
    }
    // The order of checks matters. Without a data format the call fails, a foreground device whose
    // window is not active is refused, and only after that does an already acquired device report
    // kInputFalse.
    int32_t Acquire() override {
        if (!formatSet_) return kInputInvalidParameter;
        if ((level_ & kForeground) && ActiveWindow() != window_) return kInputOtherHasPriority;
        if (acquired_) return kInputFalse;
        acquired_ = true;
        return kInputOk;
    }
    // Releasing an unacquired device is not an error; it returns kInputFalse.
    int32_t Unacquire() override {
        if (!acquired_) return kInputFalse;
        acquired_ = false;
        return kInputOk;
    }

protected:
    // A foreground device loses its acquisition with the focus.
    bool Acquired() {
        // Acquisition is checked lazily. A foreground device found without focus drops its
        // acquisition here, and the caller must Acquire again once its window is active.
        if (acquired_ && (level_ & kForeground) && ActiveWindow() != window_) acquired_ = false;
        return acquired_;
    }
    // The record is zeroed first and the copies stop one byte short of the arrays. The names
    // therefore always end with a zero byte, even when they are truncated at 259 characters.
    void FillInfo(DeviceInstance* instance, const Guid& guid, uint32_t type, const std::string& name,
                  const std::string& product) {
        *instance = {};
        instance->size = sizeof(DeviceInstance);
        instance->instance = instance->product = guid;
        instance->type = type;
        strncpy(instance->instanceName, name.c_str(), sizeof instance->instanceName - 1);
        strncpy(instance->productName, product.c_str(), sizeof instance->productName - 1);
    }

    // The base class keeps these fields; the derived devices set formatSet_ and read the rest
    // through Acquired.
    bool formatSet_ = false;
    bool acquired_ = false;
    Window* window_ = nullptr;
    // Until SetCooperativeLevel succeeds, a device behaves as non-exclusive and background, so it
    // can be acquired without a window.
    uint32_t level_ = kNonExclusive | kBackground;
};

// This is shared by the keyboard and mouse, which have no force feedback. It clears the output
// pointer when one is given.
int32_t NoEffects(EffectKind, const EffectDescription*, InputEffect** effect) {
    if (effect) *effect = nullptr;
    return kInputUnsupported;
}

class KeyboardDevice final : public DeviceBase<InputDevice> {
public:
    // The keyboard's event is withdrawn from the keyboard watch when the device goes away.
    ~KeyboardDevice() override { WatchKeyboard(event_, false); }
    int32_t GetDeviceInfo(DeviceInstance* instance) override {
        FillInfo(instance, kSystemKeyboard, kDeviceTypeKeyboard, "Keyboard", "Keyboard");
        return kInputOk;
    }
    int32_t SetDataFormat(DataFormat format) override {
        if (format != DataFormat::Keyboard) return kInputInvalidParameter;
        formatSet_ = true;
        return kInputOk;
    }
    // Only a buffer-size property with a PropertyValue-sized header is accepted. Its value is not
    // stored, and every other property reports kInputUnsupported.
    int32_t SetProperty(Property property, const PropertyHeader* header) override {
        if (property != Property::BufferSize || !header || header->size != sizeof(PropertyValue))
            return kInputUnsupported;
        return kInputOk;
    }
    int32_t CreateEffect(EffectKind kind, const EffectDescription* description, InputEffect** effect) override {
        return NoEffects(kind, description, effect);
    }
    // Any earlier event is withdrawn before the new one is registered. Passing null therefore only
    // stops notification.
    int32_t SetEventNotification(Event* event) override {
        WatchKeyboard(event_, false);
        event_ = event;
        WatchKeyboard(event_, true);
        return kInputOk;
    }
    // Keys by their keyboard codes: the set-1 scan code, + 0x80 for an
    // extended key; the Japanese layout's "@", ":" and "^" keys have codes of
    // their own.
    int32_t GetDeviceState(uint32_t size, void* data) override {
        // Only the full 256-byte key array is accepted.
        if (size != 256 || !data) return kInputInvalidParameter;
        if (!Acquired()) return kInputNotAcquired;
        uint8_t keys[256], state[256] = {};
        ReadKeyboardState(keys);
        // Key numbers below 8 are skipped. Each pressed key sets bit 7 in its code's slot. For
        // example, an extended key with scan code 0x1C lands at 0x9C. Keys whose code is 0 are
        // left out.
        for (int key = 8; key < 256; ++key) {
            bool extended = false;
            int code = ScanCodeOfKey(key, &extended);
            // These three keys are given fixed codes after the scan-code lookup, overriding
            // whatever it returned.
            if (key == 192) code = 0x91;
            if (key == 186) code = 0x92;
            if (key == 222) code = 0x90;
            if (code) state[code | (extended ? 0x80 : 0)] |= keys[key] & 0x80;
        }
        // The whole local array is copied at once, so the caller's buffer never holds a half-built
        // state.
        memcpy(data, state, sizeof state);
        return kInputOk;
    }

private:
    Event* event_ = nullptr;
};

class MouseDevice final : public DeviceBase<InputDevice> {
public:
    int32_t GetDeviceInfo(DeviceInstance* instance) override {
        FillInfo(instance, kSystemMouse, kDeviceTypeMouse, "Mouse", "Mouse");
        return kInputOk;
    }
    int32_t SetDataFormat(DataFormat format) override {
        // The plain format gives a 16-byte state and the extended one 20 bytes. GetDeviceState
        // then demands that exact size.
        if (format != DataFormat::Mouse && format != DataFormat::MouseExtended) return kInputInvalidParameter;
        stateSize_ = format == DataFormat::Mouse ? 16 : 20;
        formatSet_ = true;
        return kInputOk;
    }
    int32_t SetProperty(Property, const PropertyHeader*) override { return kInputUnsupported; }
    int32_t CreateEffect(EffectKind kind, const EffectDescription* description, InputEffect** effect) override {
        return NoEffects(kind, description, effect);
    }
    // Mouse changes are never signalled; the caller must poll.
    int32_t SetEventNotification(Event*) override { return kInputPolledDevice; }
    int32_t Acquire() override {
        int32_t result = DeviceBase::Acquire();
        // Taking the totals at acquisition makes the first read report only movement since
        // Acquire, not everything since start-up.
        if (result == kInputOk) last_ = ReadMouseTotals();
        return result;
    }
    int32_t GetDeviceState(uint32_t size, void* data) override {
        if (size != stateSize_ || !data) return kInputInvalidParameter;
        if (!Acquired()) return kInputNotAcquired;
        MouseTotals now = ReadMouseTotals();
        MouseState state{};
        // Each read reports the difference from the previous read and then moves last_ forward.
        // Two reads with no motion in between give 0, 0, 0.
        state.x = int32_t(now.x - last_.x);
        state.y = int32_t(now.y - last_.y);
        state.z = int32_t(now.wheel - last_.wheel);
        last_ = now;
        uint8_t keys[256];
        ReadKeyboardState(keys);
        // Buttons come from the key-state array, where the mouse buttons have key numbers of their
        // own. Only the first three buttons are filled.
        state.buttons[0] = keys[kKeyLeftButton] & 0x80;
        state.buttons[1] = keys[kKeyRightButton] & 0x80;
        state.buttons[2] = keys[kKeyMiddleButton] & 0x80;
        // Only size bytes are copied. With the 16-byte format the caller receives the first four
        // buttons.
        memcpy(data, &state, size);
        return kInputOk;
    }

private:
    uint32_t stateSize_ = 0;
    MouseTotals last_;
};

// ---- Effects -----------------------------------------------------------------------

class FakeEffect final : public Counted<InputEffect> {
public:
    // Stopping on destruction keeps the count of playing fake effects balanced.
    ~FakeEffect() override { Stop(); }
    // The counter moves only when playing_ changes, so repeated Start or Stop calls count once.
    int32_t Start(uint32_t, uint32_t) override {
        if (!playing_) NoteFakeEffectPlaying(1);
        playing_ = true;
        return kInputOk;
    }
    int32_t Stop() override {
        if (playing_) NoteFakeEffectPlaying(-1);
        playing_ = false;
        return kInputOk;
    }

private:
    bool playing_ = false;
};

// An SDL haptic effect made from the description: microseconds become
// milliseconds, magnitudes of 0-10000 become 0-32767.
class HapticEffect final : public Counted<InputEffect> {
public:
    HapticEffect(SDL_Haptic* haptic, int id) : haptic_(haptic), id_(id) {}
    ~HapticEffect() override { SDL_HapticDestroyEffect(haptic_, id_); }
    // The SDL repeat count is passed straight through, and any SDL error becomes kInputFailed.
    int32_t Start(uint32_t iterations, uint32_t) override {
        return SDL_HapticRunEffect(haptic_, id_, iterations) == 0 ? kInputOk : kInputFailed;
    }
    int32_t Stop() override { return SDL_HapticStopEffect(haptic_, id_) == 0 ? kInputOk : kInputFailed; }

private:
    SDL_Haptic* haptic_;
    int id_;
};

// A joystick's two rumble motors, which SDL drives together: the
// constant-force effect runs the low-frequency motor, the sine the
// high-frequency one, each at its level times the device's gain.
struct RumbleMotors {
    // The motors open a joystick handle of their own. A device and its effects share this object,
    // so the handle stays open until the last of them lets go.
    explicit RumbleMotors(int sdlIndex) : joystick(OpenSdlJoystick(sdlIndex)) {}
    ~RumbleMotors() {
        if (joystick) SDL_JoystickClose(joystick);
    }
    void Apply() {
        // The level is scaled by the device gain in 64 bits. For example, level 32767 at gain 8000
        // gives 32767 × 8000 / 10000 = 26213.
        auto scaled = [this](uint32_t level) { return uint16_t(uint64_t(level) * gain / 10000); };
        // SDL rumbles for a limited time; its longest stands in for "until stopped".
        if (joystick) SDL_JoystickRumble(joystick, scaled(levels[0]), scaled(levels[1]), 0xFFFF);
    }
    SDL_Joystick* joystick;
    // Index 0 is the low-frequency motor and index 1 the high-frequency motor, matching
    // DescribeRumble.
    uint32_t levels[2] = {};  // 0-65535 while the motor's effect plays
    // The gain is in ten-thousandths, as set through the ForceFeedbackGain property. At 10000 the
    // levels pass through unchanged.
    uint32_t gain = 10000;
};

class RumbleEffect final : public Counted<InputEffect> {
public:
    RumbleEffect(std::shared_ptr<RumbleMotors> motors, int motor, uint32_t level)
        : motors_(std::move(motors)), motor_(motor), level_(level) {}
    ~RumbleEffect() override { Stop(); }
    // Start ignores iterations and flags: a rumble effect simply holds its level until stopped.
    int32_t Start(uint32_t, uint32_t) override { return Drive(level_); }
    int32_t Stop() override { return Drive(0); }

private:
    int32_t Drive(uint32_t level) {
        // A call that would not change the motor's level does nothing. This avoids re-sending the
        // same rumble.
        if (motors_->levels[motor_] == level) return kInputOk;
        motors_->levels[motor_] = level;
        motors_->Apply();
        return kInputOk;
    }
    // The motors are shared with the device and its other effects. Two effects on the same motor
    // overwrite each other's level.
    std::shared_ptr<RumbleMotors> motors_;
    int motor_;
    uint32_t level_;
};

// The motor (0 low, 1 high frequency) and level (0-65535) of an effect.
bool DescribeRumble(EffectKind kind, const EffectDescription& description, int* motor, uint32_t* level) {
    // Only a sine with a PeriodicForce or a constant force with a ConstantForce qualifies;
    // anything else returns false. A constant force's sign is dropped, so -5000 drives the motor
    // as hard as 5000.
    int64_t magnitude = 0;
    if (kind == EffectKind::Sine && description.typeSpecificSize == sizeof(PeriodicForce) && description.typeSpecific)
        magnitude = static_cast<const PeriodicForce*>(description.typeSpecific)->magnitude;
    else if (kind == EffectKind::ConstantForce && description.typeSpecificSize == sizeof(ConstantForce) &&
             description.typeSpecific)
        magnitude = std::abs(static_cast<const ConstantForce*>(description.typeSpecific)->magnitude);
    else
        return false;
    *motor = kind == EffectKind::ConstantForce ? 0 : 1;
    *level = uint32_t(std::clamp<int64_t>(magnitude * description.gain / 10000, 0, 10000) * 65535 / 10000);
    // The effect's own gain is applied first, then the result is clamped to 0-10000 and widened to
    // 0-65535. For example, magnitude 5000 at gain 10000 gives 5000, which becomes 32767.
    return true;
}

// For example, 2,500,000 microseconds becomes 2500 milliseconds. An infinite duration maps to
// SDL's own infinity.
uint32_t Milliseconds(uint32_t microseconds) {
    return microseconds == kEffectInfinite ? SDL_HAPTIC_INFINITY : microseconds / 1000;
}
// Scales 0-10000 onto 0-32767 and then applies the gain, clamped to ±32767. For example, 10000 at
// gain 5000 gives 32767 and then 16383.
int16_t Level(int64_t tenThousandths, uint32_t gain) {
    int64_t level = tenThousandths * 32767 / 10000 * gain / 10000;
    return int16_t(std::clamp<int64_t>(level, -32767, 32767));
}

bool DescribeHapticEffect(EffectKind kind, const EffectDescription& description, SDL_HapticEffect* effect) {
    // SDL takes at most three direction values. When the directions pointer is null, the used axes
    // get 0.
    SDL_HapticDirection direction{};
    direction.type = (description.flags & kEffectPolar) ? SDL_HAPTIC_POLAR : SDL_HAPTIC_CARTESIAN;
    for (uint32_t i = 0; i < std::min<uint32_t>(description.axisCount, 3); ++i)
        direction.dir[i] = description.directions ? description.directions[i] : 0;
    *effect = {};
    if (kind == EffectKind::Sine) {
        if (!description.typeSpecific || description.typeSpecificSize != sizeof(PeriodicForce)) return false;
        const auto& periodic = *static_cast<const PeriodicForce*>(description.typeSpecific);
        SDL_HapticPeriodic& sine = effect->periodic;
        sine.type = SDL_HAPTIC_SINE;
        sine.direction = direction;
        sine.length = Milliseconds(description.duration);
        // Delay, period and envelope times are cut down to SDL's 16-bit millisecond fields.
        // Anything above 65,535 ms becomes 65535.
        sine.delay = uint16_t(std::min<uint32_t>(description.startDelay / 1000, 0xFFFF));
        sine.period = uint16_t(std::min<uint32_t>(periodic.period / 1000, 0xFFFF));
        sine.magnitude = Level(periodic.magnitude, description.gain);
        sine.offset = Level(periodic.offset, description.gain);
        // The phase is kept within one turn in hundredths of degrees, so 40000 becomes 4000.
        sine.phase = uint16_t(periodic.phase % 36000);
        if (const Envelope* envelope = description.envelope) {
            sine.attack_length = uint16_t(std::min<uint32_t>(envelope->attackTime / 1000, 0xFFFF));
            // Envelope levels get full gain here, while the magnitude and offset above carry the
            // effect's gain.
            sine.attack_level = uint16_t(Level(envelope->attackLevel, 10000));
            sine.fade_length = uint16_t(std::min<uint32_t>(envelope->fadeTime / 1000, 0xFFFF));
            sine.fade_level = uint16_t(Level(envelope->fadeLevel, 10000));
        }
        return true;
    }
    // Every kind other than Sine is built as a constant force and needs a ConstantForce payload.
    if (!description.typeSpecific || description.typeSpecificSize != sizeof(ConstantForce)) return false;
    SDL_HapticConstant& constant = effect->constant;
    constant.type = SDL_HAPTIC_CONSTANT;
    constant.direction = direction;
    constant.length = Milliseconds(description.duration);
    constant.level = Level(static_cast<const ConstantForce*>(description.typeSpecific)->magnitude, description.gain);
    return true;
}

// ---- Controller devices ----------------------------------------------------------------

constexpr int kAxes = 6;

class PadDevice final : public DeviceBase<InputDevice> {
public:
    // Fake pads open no SDL handles and only count themselves as open. A real pad opens its
    // joystick, then a haptic device if SDL reports one. Rumble motors are set up only when there
    // is no haptic device and the joystick can rumble.
    explicit PadDevice(const PadSource& pad) : pad_(pad) {
        if (pad.fakeIndex >= 0) {
            NoteFakeDeviceOpen(1);
            return;
        }
        joystick_ = OpenSdlJoystick(pad.sdlIndex);
        if (joystick_ && SDL_JoystickIsHaptic(joystick_) == 1) haptic_ = SDL_HapticOpenFromJoystick(joystick_);
        if (joystick_ && !haptic_ && SDL_JoystickHasRumble(joystick_))
            rumble_ = std::make_shared<RumbleMotors>(pad.sdlIndex);
    }
    ~PadDevice() override {
        if (pad_.fakeIndex >= 0) NoteFakeDeviceOpen(-1);
        if (haptic_) SDL_HapticClose(haptic_);
        if (joystick_) SDL_JoystickClose(joystick_);
    }
    // When the SDL joystick cannot be opened, CreateDevice releases the device and reports it as
    // not found.
    bool Opened() const { return pad_.fakeIndex >= 0 || joystick_; }

    int32_t GetDeviceInfo(DeviceInstance* instance) override {
        FillInfo(instance, pad_.instance, kDeviceTypeGamepad, pad_.name, pad_.productName);
        return kInputOk;
    }
    int32_t SetDataFormat(DataFormat format) override {
        if (format != DataFormat::Joystick) return kInputInvalidParameter;
        // A test can make a fake pad refuse its data format.
        if (pad_.fakeIndex >= 0 && FakeBehaviour(pad_.fakeIndex).refusesDataFormat) return kInputInvalidParameter;
        formatSet_ = true;
        return kInputOk;
    }
    // The gain property addresses the whole device and is handled apart from the others. The
    // remaining properties name an axis by its byte offset in JoystickState.
    int32_t SetProperty(Property property, const PropertyHeader* header) override {
        if (property == Property::ForceFeedbackGain) return SetGain(header);
        if (!header || header->headerSize != sizeof(PropertyHeader) || header->how != kPropertyByOffset)
            return kInputInvalidParameter;
        // Offsets must be multiples of 4 that fall within the six axes. For example, offset 8 is z
        // (axis 2), while offset 24, the first slider, gives kInputDeviceNotFound.
        int axis = int(header->object / 4);
        if (header->object % 4 != 0 || axis >= kAxes) return kInputDeviceNotFound;
        if (property == Property::Range && header->size == sizeof(PropertyRange)) {
            const auto* range = reinterpret_cast<const PropertyRange*>(header);
            // An empty or reversed range is rejected, so maximum is always greater than minimum
            // and Scale has a non-zero half-range.
            if (range->minimum >= range->maximum) return kInputInvalidParameter;
            minimum_[axis] = range->minimum;
            maximum_[axis] = range->maximum;
            return kInputOk;
        }
        if (property == Property::DeadZone && header->size == sizeof(PropertyValue)) {
            uint32_t value = reinterpret_cast<const PropertyValue*>(header)->value;
            // The dead zone is a fraction of the half-range in ten-thousandths: 10000 means the
            // whole travel.
            if (value > 10000) return kInputInvalidParameter;
            deadZone_[axis] = value;
            return kInputOk;
        }
        return kInputUnsupported;
    }
    int32_t CreateEffect(EffectKind kind, const EffectDescription* description, InputEffect** effect) override {
        if (!effect) return kInputInvalidParameter;
        *effect = nullptr;
        // The output is cleared before any check that can fail, so a caller always gets null on
        // failure.
        if (!description || description->size != sizeof(EffectDescription)) return kInputInvalidParameter;
        if (pad_.fakeIndex >= 0) {
            if (!FakeBehaviour(pad_.fakeIndex).forceFeedback) return kInputUnsupported;
            *effect = new FakeEffect;
            return kInputOk;
        }
        // Rumble and haptic never both exist on one device: the constructor makes the motors only
        // when no haptic device opened.
        if (rumble_) {
            int motor = 0;
            uint32_t level = 0;
            if (!DescribeRumble(kind, *description, &motor, &level)) return kInputUnsupported;
            *effect = new RumbleEffect(rumble_, motor, level);
            return kInputOk;
        }
        SDL_HapticEffect hapticEffect;
        if (!haptic_ || !DescribeHapticEffect(kind, *description, &hapticEffect)) return kInputUnsupported;
        // SDL returns a negative id when the device cannot play the effect.
        int id = SDL_HapticNewEffect(haptic_, &hapticEffect);
        if (id < 0) return kInputUnsupported;
        *effect = new HapticEffect(haptic_, id);
        return kInputOk;
    }
    // Pads are read when asked (polled): the event is kept but never set.
    int32_t SetEventNotification(Event* event) override {
        // A fake pad can be set by a test to refuse the event.
        if (pad_.fakeIndex >= 0 && FakeBehaviour(pad_.fakeIndex).refusesEventNotification) return kInputFailed;
        event_ = event;
        return kInputPolledDevice;
    }
    int32_t GetDeviceState(uint32_t size, void* data) override {
        if (size != sizeof(JoystickState) || !data) return kInputInvalidParameter;
        if (!Acquired()) return kInputNotAcquired;
        JoystickState state{};
        int32_t* axes[kAxes] = {&state.x, &state.y, &state.z, &state.rx, &state.ry, &state.rz};
        // Fake pads and missing axes read 0. For example, with the default 0-65535 range, raw 0
        // scales to 32767, the centre.
        for (int axis = 0; axis < kAxes; ++axis) *axes[axis] = Scale(axis, ReadAxis(axis));
        // Hats start as centred, so hats the joystick lacks stay centred.
        for (uint32_t& hat : state.hats) hat = 0xFFFFFFFF;
        if (joystick_) {
            // The joystick state is refreshed before the buttons and hats are read. At most 32
            // buttons and 4 hats fit the record.
            SDL_JoystickUpdate();
            for (int button = 0; button < std::min(SDL_JoystickNumButtons(joystick_), 32); ++button)
                state.buttons[button] = SDL_JoystickGetButton(joystick_, button) ? 0x80 : 0;
            for (int hat = 0; hat < std::min(SDL_JoystickNumHats(joystick_), 4); ++hat)
                state.hats[hat] = HatDegrees(SDL_JoystickGetHat(joystick_, hat));
        }
        memcpy(data, &state, sizeof state);
        return kInputOk;
    }

private:
    // The gain must come as a whole-device PropertyValue with object 0 and must lie within
    // 0-10000. A fake pad accepts it only if it has force feedback.
    int32_t SetGain(const PropertyHeader* header) {
        if (!header || header->size != sizeof(PropertyValue) || header->headerSize != sizeof(PropertyHeader) ||
            header->how != kPropertyWholeDevice || header->object != 0)
            return kInputInvalidParameter;
        uint32_t gain = reinterpret_cast<const PropertyValue*>(header)->value;
        if (gain > 10000) return kInputInvalidParameter;
        if (pad_.fakeIndex >= 0) return FakeBehaviour(pad_.fakeIndex).forceFeedback ? kInputOk : kInputUnsupported;
        if (rumble_) {
            rumble_->gain = gain;
            // New rumble gain takes effect at once on the motors' current levels.
            rumble_->Apply();
            return kInputOk;
        }
        if (!haptic_ || !(SDL_HapticQuery(haptic_) & SDL_HAPTIC_GAIN)) return kInputUnsupported;
        // SDL's gain is 0-100, so 7500 becomes 75 and any remainder below 100 is dropped.
        return SDL_HapticSetGain(haptic_, int(gain / 100)) == 0 ? kInputOk : kInputFailed;
    }
    int ReadAxis(int axis) {
        if (!joystick_ || axis >= SDL_JoystickNumAxes(joystick_)) return 0;
        return SDL_JoystickGetAxis(joystick_, axis);
    }
    // -32768..32767 into the axis range, with the dead zone around the centre.
    int32_t Scale(int axis, int raw) {
        // Negative and positive raw values are divided separately so that both -32768 and 32767
        // reach exactly ±1.
        double position = raw < 0 ? raw / 32768.0 : raw / 32767.0;
        double dead = deadZone_[axis] / 10000.0;
        // The dead zone is cut out and the remaining travel stretched back to full. For example,
        // raw 16384 at dead zone 1000 gives 0.5 → (0.5 - 0.1) / 0.9 ≈ 0.4445, which is 47331 in
        // the 0-65535 range.
        double magnitude = std::abs(position) <= dead ? 0.0 : (std::abs(position) - dead) / (1.0 - dead);
        double signedPosition = position < 0 ? -magnitude : magnitude;
        double centre = (double(minimum_[axis]) + maximum_[axis]) / 2.0;
        double half = (double(maximum_[axis]) - minimum_[axis]) / 2.0;
        return int32_t(centre + signedPosition * half);
    }
    // SDL hat bits become hundredths of degrees clockwise from up: right-up gives 4500, or 45°.
    // Centred and any other combination give 0xFFFFFFFF.
    static uint32_t HatDegrees(uint8_t hat) {
        switch (hat) {
            case SDL_HAT_UP: return 0;
            case SDL_HAT_RIGHTUP: return 4500;
            case SDL_HAT_RIGHT: return 9000;
            case SDL_HAT_RIGHTDOWN: return 13500;
            case SDL_HAT_DOWN: return 18000;
            case SDL_HAT_LEFTDOWN: return 22500;
            case SDL_HAT_LEFT: return 27000;
            case SDL_HAT_LEFTUP: return 31500;
            default: return 0xFFFFFFFF;
        }
    }

    PadSource pad_;
    SDL_Joystick* joystick_ = nullptr;
    SDL_Haptic* haptic_ = nullptr;
    std::shared_ptr<RumbleMotors> rumble_;
    Event* event_ = nullptr;
    // Every axis defaults to 0-65535 with no dead zone until SetProperty changes it.
    int32_t minimum_[kAxes] = {0, 0, 0, 0, 0, 0};
    int32_t maximum_[kAxes] = {65535, 65535, 65535, 65535, 65535, 65535};
    uint32_t deadZone_[kAxes] = {};
};

// ---- The input-system objects ---------------------------------------------------------------

class InputSystemObject final : public Counted<InputSystem> {
public:
    explicit InputSystemObject(uint32_t version) : version_(version) {}
    // The module argument is ignored. Only the version this object was built for initializes it.
    int32_t Initialize(void*, uint32_t version) override {
        if (version != version_) return kInputWrongVersion;
        initialized_ = true;
        return kInputOk;
    }
    int32_t CreateDevice(const Guid& instance, InputDevice** device) override {
        if (!device) return kInputInvalidParameter;
        *device = nullptr;
        if (!initialized_) return kInputNotInitialized;
        if (instance == kSystemKeyboard) {
            // A test can make keyboard creation fail.
            if (KeyboardDeviceFails()) return kInputFailed;
            *device = new KeyboardDevice;
            return kInputOk;
        }
        if (instance == kSystemMouse) {
            *device = new MouseDevice;
            return kInputOk;
        }
        PadSource pad;
        if (!FindPad(instance, &pad)) return kInputDeviceNotFound;
        // A fake pad can be set to fail creation. This is checked before any device is built.
        if (pad.fakeIndex >= 0 && FakeBehaviour(pad.fakeIndex).failsCreation) return kInputFailed;
        auto* padDevice = new PadDevice(pad);
        if (!padDevice->Opened()) {
            padDevice->Release();
            return kInputDeviceNotFound;
        }
        *device = padDevice;
        return kInputOk;
    }
    // Every attached pad is a game controller; keyboard and mouse are listed
    // for the whole list only.
    int32_t EnumDevices(uint32_t deviceClass, EnumerationCallback callback, void* context, uint32_t) override {
        if (!initialized_) return kInputNotInitialized;
        if (!callback) return kInputInvalidParameter;
        // Other device classes are not an error; they simply list nothing.
        if (deviceClass != 0 && deviceClass != kGameControllers) return kInputOk;
        std::vector<DeviceInstance> instances;
        if (deviceClass == 0) {
            DeviceInstance keyboard{}, mouse{};
            // The keyboard and mouse records come from short-lived devices, so the enumerated
            // names match GetDeviceInfo.
            KeyboardDevice().GetDeviceInfo(&keyboard);
            MouseDevice().GetDeviceInfo(&mouse);
            instances.push_back(keyboard);
            instances.push_back(mouse);
        }
        // The pad records are filled the same way FillInfo fills them.
        for (const PadSource& pad : AttachedPads()) {
            DeviceInstance instance{};
            instance.size = sizeof instance;
            instance.instance = instance.product = pad.instance;
            instance.type = kDeviceTypeGamepad;
            strncpy(instance.instanceName, pad.name.c_str(), sizeof instance.instanceName - 1);
            strncpy(instance.productName, pad.productName.c_str(), sizeof instance.productName - 1);
            instances.push_back(instance);
        }
        // The whole list is gathered before the first callback. A callback that returns 0 stops
        // the remaining calls, but the result is still kInputOk.
        for (const DeviceInstance& instance : instances)
            if (callback(&instance, context) == 0) break;
        return kInputOk;
    }

private:
    uint32_t version_;
    bool initialized_ = false;
};

}  // namespace

// The pointer is cast to the interface before it is turned into void*, so a caller must cast it
// back to InputSystem* and no other type.
void* CreateInputSystem7() { return static_cast<InputSystem*>(new InputSystemObject(0x0700)); }
void* CreateInputSystem8() { return static_cast<InputSystem*>(new InputSystemObject(0x0800)); }

}  // namespace Platform
