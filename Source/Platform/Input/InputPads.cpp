// The attached pads: real ones through SDL's joystick and game-controller
// subsystems, fake ones from the tests; the pad interface of XInput-class
// pads and the multimedia joystick calls over the same list.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Platform/Input/InputInternal.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"

namespace Platform {
namespace {

// Every XInput-class pad, real or fake, reports this fixed name as both its name and its product
// name, whatever SDL or the test supplied.
constexpr char kXInputClassName[] = "Controller (XBOX 360 For Windows)";
// Number of pad-interface slots: slots run 0 to 3, and an XInput-class pad beyond the fourth keeps
// userIndex -1.
constexpr int kPadSlots = 4;

// One attached fake. It holds the test's description, the last vibration the pad interface set on
// it, and the packet number its state reads report.
struct FakePadRecord {
    Testing::FakePad pad;
    PadVibration vibration{};
    uint32_t packetNumber = 0;
};

// Shared state of the input piece. The mutex is recursive because locked functions call other
// locking ones: AttachedPads calls UsesSdlInput, and PadGetState calls PadAtSlot, which calls
// AttachedPads.
struct PadRegistry {
    std::recursive_mutex mutex;
    // sdlChecked makes the SDL set-up in UsesSdlInput run once, and sdlInput holds its outcome.
    bool sdlChecked = false;
    bool sdlInput = false;
    std::vector<FakePadRecord> fakes;
    // Game controllers opened by ControllerOf, keyed by SDL instance id and kept open for later
    // reads and rumbles.
    std::map<SDL_JoystickID, SDL_GameController*> controllers;
    // The slots real XInput-class pads hold while attached.
    std::map<SDL_JoystickID, int> sdlSlots;
    // What the attachment count last saw: the real pads and the fakes' changes.
    std::vector<SDL_JoystickID> seenSdlPads;
    // Attaching or detaching fakes bumps fakeChanges. CountPadAttachmentChanges compares it with
    // seenFakeChanges to notice these changes.
    uint32_t fakeChanges = 0, seenFakeChanges = 0;
    // The value CountPadAttachmentChanges returns. It grows once per call that sees a difference.
    uint32_t attachmentChanges = 0;
    // The pad interface's last reading per slot, for its packet numbers.
    std::map<int, std::pair<PadState, uint32_t>> lastReadings;
    // Running sums of the changes passed to NoteFakeDeviceOpen and NoteFakeEffectPlaying, read
    // back by the testing counters.
    int openFakeDevices = 0;
    int playingFakeEffects = 0;
    bool keyboardFails = false;
};
// A single process-wide registry; the functions below lock its mutex before touching it.
PadRegistry pads;

// The second field tells fakes (1) from real pads (2), and the low 16 bits of the index go
// little-endian into data4. For a real pad the index is the SDL instance id, so id 258 gives
// data4[0]=2 and data4[1]=1.
Guid PadGuid(bool fake, int index) {
    Guid guid{0x564B5044, uint16_t(fake ? 1 : 2), 0, {}};
    guid.data4[0] = uint8_t(index);
    guid.data4[1] = uint8_t(index >> 8);
    return guid;
}

// Falls back to a generic name when SDL gives no name, the conversion to CP932 fails, or the
// result is empty.
std::string Cp932Name(const char* utf8) {
    std::string cp932;
    if (utf8 && Utf8ToCp932(utf8, &cp932) && !cp932.empty()) return cp932;
    return "Game controller";
}

// Only game controllers that SDL types as Xbox 360 or Xbox One count as XInput-class. Other
// joysticks are still listed but never get a slot.
bool IsXInputClassController(int sdlIndex) {
    if (!SDL_IsGameController(sdlIndex)) return false;
    SDL_GameControllerType type = SDL_GameControllerTypeForIndex(sdlIndex);
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

// Slots: fakes that name one keep it and real pads the one they had, the
// others take the first free ones in device order; a fifth XInput-class pad
// gets none. So a pad keeps its slot while attached, as the other pads come
// and go.
void AssignPadSlots(std::vector<PadSource>& list) {
    // First pass: real pads take the slot recorded for their instance id on the last listing, or
    // -1. Fakes keep the userIndex their test gave them.
    for (PadSource& pad : list) {
        if (pad.sdlIndex < 0) continue;
        auto held = pads.sdlSlots.find(SDL_JoystickGetDeviceInstanceID(pad.sdlIndex));
        pad.userIndex = held == pads.sdlSlots.end() ? -1 : held->second;
    }
    // Second pass: a claimed slot is kept only by an XInput-class pad, only if the slot is in 0-3,
    // and only for the first pad in list order to claim it. Every other claim drops to -1.
    // Example: two XInput fakes both naming slot 1; the first keeps 1, and the second falls to -1,
    // then gets the lowest free slot below.
    bool taken[kPadSlots] = {};
    for (PadSource& pad : list)
        if (pad.xinputClass && pad.userIndex >= 0 && pad.userIndex < kPadSlots && !taken[pad.userIndex])
            taken[pad.userIndex] = true;
        else
            pad.userIndex = -1;
    // Third pass: XInput-class pads still without a slot take the lowest free slots, in list
    // order.
    for (PadSource& pad : list) {
        if (!pad.xinputClass || pad.userIndex >= 0) continue;
        for (int slot = 0; slot < kPadSlots; ++slot) {
            if (taken[slot]) continue;
            taken[slot] = true;
            pad.userIndex = slot;
            break;
        }
    }
    // The remembered slots are rebuilt from scratch, so detached real pads give theirs up.
    pads.sdlSlots.clear();
    for (const PadSource& pad : list)
        if (pad.sdlIndex >= 0 && pad.userIndex >= 0)
            pads.sdlSlots[SDL_JoystickGetDeviceInstanceID(pad.sdlIndex)] = pad.userIndex;
}

// Opens a pad's controller once and caches it by instance id. A failed open is not cached, so the
// next call tries again while this caller gets nullptr.
SDL_GameController* ControllerOf(const PadSource& pad) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(pad.sdlIndex);
    auto it = pads.controllers.find(id);
    if (it != pads.controllers.end()) return it->second;
    SDL_GameController* controller = SDL_GameControllerOpen(pad.sdlIndex);
    if (controller) pads.controllers[id] = controller;
    return controller;
}

// Rebuilds the whole attached list, which also resettles the slots, and returns the pad now
// holding userIndex. Pads without a slot never match.
bool PadAtSlot(uint32_t userIndex, PadSource* found) {
    for (const PadSource& pad : AttachedPads()) {
        if (pad.userIndex < 0 || uint32_t(pad.userIndex) != userIndex) continue;
        *found = pad;
        return true;
    }
    return false;
}

// The caller must zero the state first, because buttons are only ORed in, never cleared.
void ReadController(SDL_GameController* controller, PadState* state) {
    static const std::pair<SDL_GameControllerButton, uint16_t> kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
        {SDL_CONTROLLER_BUTTON_START, kPadStart}, {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kPadA}, {SDL_CONTROLLER_BUTTON_B, kPadB},
        {SDL_CONTROLLER_BUTTON_X, kPadX}, {SDL_CONTROLLER_BUTTON_Y, kPadY},
    };
    for (const auto& [button, bit] : kButtons)
        if (SDL_GameControllerGetButton(controller, button)) state->buttons |= bit;
    auto axis = [&](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(controller, a); };
    // Triggers run 0-32767 in SDL and 0-255 here; the pad's Y axes point up.
    state->leftTrigger = uint8_t(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) >> 7);
    state->rightTrigger = uint8_t(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >> 7);
    state->thumbLeftX = axis(SDL_CONTROLLER_AXIS_LEFTX);
    // -1 - y flips the axis without overflow: SDL's -32768 becomes 32767, and 32767 becomes
    // -32768.
    state->thumbLeftY = int16_t(-1 - axis(SDL_CONTROLLER_AXIS_LEFTY));
    state->thumbRightX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    state->thumbRightY = int16_t(-1 - axis(SDL_CONTROLLER_AXIS_RIGHTY));
}

}  // namespace

// Decides once whether real pads come from SDL. Later calls return the cached answer, even if the
// active window backend changes afterwards.
bool UsesSdlInput() {
    std::lock_guard lock(pads.mutex);
    if (!pads.sdlChecked) {
        pads.sdlChecked = true;
        // Pads are read whichever window is active, as the pad interface
        // reads them; controller devices keep their own foreground rule.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The joystick and controller subsystems are started only under the SDL window backend. If
        // they fail to start, no real pads are listed.
        pads.sdlInput = ActiveWindowBackend() == WindowBackend::Sdl &&
                        SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
        // Without haptics pads still work, only without force feedback.
        if (pads.sdlInput) SDL_InitSubSystem(SDL_INIT_HAPTIC);
    }
    return pads.sdlInput;
}

// Without SDL input there are no real pads, so nothing is opened and nullptr comes back.
SDL_Joystick* OpenSdlJoystick(int sdlIndex) { return UsesSdlInput() ? SDL_JoystickOpen(sdlIndex) : nullptr; }

// Real pads come first in SDL device order, then fakes in attach order. The position in this list
// is the id the multimedia joystick calls use.
std::vector<PadSource> AttachedPads() {
    std::lock_guard lock(pads.mutex);
    std::vector<PadSource> list;
    if (UsesSdlInput()) {
        // Refreshes SDL's joystick state so that pads attached or removed since the last call show
        // in the count below.
        SDL_JoystickUpdate();
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            PadSource pad;
            pad.instance = PadGuid(false, SDL_JoystickGetDeviceInstanceID(i));
            pad.xinputClass = IsXInputClassController(i);
            pad.name = pad.productName = pad.xinputClass ? kXInputClassName : Cp932Name(SDL_JoystickNameForIndex(i));
            pad.sdlIndex = i;
            list.push_back(pad);
        }
    }
    for (size_t i = 0; i < pads.fakes.size(); ++i) {
        const Testing::FakePad& fake = pads.fakes[i].pad;
        PadSource pad;
        // A fake's GUID comes from its position, so detaching all fakes and attaching new ones
        // reuses the same GUIDs.
        pad.instance = PadGuid(true, int(i));
        pad.xinputClass = fake.xinputClass;
        pad.userIndex = fake.userIndex;
        pad.name = fake.xinputClass ? kXInputClassName : fake.name;
        // A non-XInput fake without a product name reports its name as its product name.
        pad.productName = fake.xinputClass ? kXInputClassName
                                           : fake.productName.empty() ? fake.name : fake.productName;
        pad.fakeIndex = int(i);
        list.push_back(pad);
    }
    // Slots are settled anew on every listing, so a pad's userIndex belongs to the list it came
    // from.
    AssignPadSlots(list);
    return list;
}

// Matches by GUID against a freshly built list, and returns false once the pad has gone.
bool FindPad(const Guid& instance, PadSource* found) {
    for (const PadSource& pad : AttachedPads()) {
        if (!(pad.instance == instance)) continue;
        *found = pad;
        return true;
    }
    return false;
}

// Several changes between two calls count as one. For example, with no pads and no fakes the first
// call matches the empty starting state and returns 0.
uint32_t CountPadAttachmentChanges() {
    std::lock_guard lock(pads.mutex);
    std::vector<SDL_JoystickID> attached;
    if (UsesSdlInput()) {
        SDL_JoystickUpdate();
        for (int i = 0; i < SDL_NumJoysticks(); ++i) attached.push_back(SDL_JoystickGetDeviceInstanceID(i));
    }
    // A change in the order of real instance ids counts, as does any attach or detach of fakes.
    if (attached != pads.seenSdlPads || pads.fakeChanges != pads.seenFakeChanges) {
        pads.seenSdlPads = std::move(attached);
        pads.seenFakeChanges = pads.fakeChanges;
        ++pads.attachmentChanges;
    }
    return pads.attachmentChanges;
}

FakePadBehaviour FakeBehaviour(int fakeIndex) {
    std::lock_guard lock(pads.mutex);
    // Out-of-range indexes, including -1 for real pads, get the defaults: force feedback on and no
    // failures.
    if (fakeIndex < 0 || size_t(fakeIndex) >= pads.fakes.size()) return {};
    const Testing::FakePad& pad = pads.fakes[size_t(fakeIndex)].pad;
    return {pad.forceFeedback, pad.failsCreation, pad.refusesDataFormat, pad.refusesEventNotification};
}

// change may be negative; the sum is what Testing::CountOpenFakePadDevices reports.
void NoteFakeDeviceOpen(int change) {
    std::lock_guard lock(pads.mutex);
    pads.openFakeDevices += change;
}

void NoteFakeEffectPlaying(int change) {
    std::lock_guard lock(pads.mutex);
    pads.playingFakeEffects += change;
}

bool KeyboardDeviceFails() {
    std::lock_guard lock(pads.mutex);
    return pads.keyboardFails;
}

uint32_t PadGetState(uint32_t userIndex, PadState* state) {
    std::lock_guard lock(pads.mutex);
    PadSource pad;
    // Returns kPadNotConnected for a null state or an empty slot. A fake returns 0 with a zeroed
    // state apart from its stored packet number.
    if (!state || !PadAtSlot(userIndex, &pad)) return kPadNotConnected;
    *state = {};
    if (pad.fakeIndex >= 0) {
        state->packetNumber = pads.fakes[size_t(pad.fakeIndex)].packetNumber;
        return 0;
    }
    SDL_GameController* controller = ControllerOf(pad);
    // A real pad whose controller cannot be opened reads as not connected.
    if (!controller) return kPadNotConnected;
    ReadController(controller, state);
    // The packet number changes exactly when the state does.
    auto& [previous, packet] = pads.lastReadings[pad.userIndex];
    // packetNumber is still zero here and in the stored reading, so only buttons, triggers and
    // sticks decide whether the packet advances. Readings are kept per slot, so a different pad
    // taking the slot continues the same count.
    PadState compared = *state;
    if (memcmp(&compared, &previous, sizeof compared) != 0) ++packet;
    previous = compared;
    state->packetNumber = packet;
    return 0;
}

uint32_t PadSetState(uint32_t userIndex, PadVibration* vibration) {
    std::lock_guard lock(pads.mutex);
    PadSource pad;
    // For a fake, the vibration is only stored, for Testing::LastFakePadVibration to read back.
    if (!vibration || !PadAtSlot(userIndex, &pad)) return kPadNotConnected;
    if (pad.fakeIndex >= 0) {
        pads.fakes[size_t(pad.fakeIndex)].vibration = *vibration;
        return 0;
    }
    // SDL rumbles for a limited time; the longest it takes stands in for
    // "until told otherwise".
    if (SDL_GameController* controller = ControllerOf(pad))
        SDL_GameControllerRumble(controller, vibration->leftMotorSpeed, vibration->rightMotorSpeed, 0xFFFF);
    // A real pad whose controller fails to open still returns 0.
    return 0;
}

uint32_t JoystickGetPosition(uint32_t id, JoystickPosition* position) {
    // Only ids 0-15 are accepted, and an id past the attached list reports unplugged.
    if (id >= 16) return kJoystickBadId;
    std::vector<PadSource> list = AttachedPads();
    if (id >= list.size()) return kJoystickUnplugged;
    // The caller's size field survives the clearing. Every axis reads 32767 and the hat 0xFFFF,
    // whichever pad it is.
    if (position) {
        uint32_t size = position->size;
        *position = {};
        position->size = size;
        position->x = position->y = position->z = position->r = position->u = position->v = 32767;
        position->hat = 0xFFFF;
    }
    return kJoystickNoError;
}

uint32_t JoystickGetCaps(uint32_t id, JoystickCaps* caps, uint32_t size) {
    if (id >= 16) return kJoystickBadId;
    // A null or too-small caps buffer is also reported as a bad id.
    if (!caps || size < sizeof(JoystickCaps)) return kJoystickBadId;
    std::vector<PadSource> list = AttachedPads();
    if (id >= list.size()) return kJoystickUnplugged;
    *caps = {};
    // The last byte keeps the zero from the clearing above, so a long product name is cut short
    // but stays terminated.
    strncpy(caps->name, list[id].productName.c_str(), sizeof caps->name - 1);
    // These counts are fixed and do not depend on the pad.
    caps->axisCount = 6;
    caps->buttonCount = 32;
    return kJoystickNoError;
}

namespace Testing {

void AttachFakePad(const FakePad& pad) {
    std::lock_guard lock(pads.mutex);
    pads.fakes.push_back({pad});
    // The bump makes the next CountPadAttachmentChanges call count the attach.
    ++pads.fakeChanges;
}

void DetachFakePads() {
    std::lock_guard lock(pads.mutex);
    // All fakes go at once, together with their vibrations and packet numbers. The open-device and
    // effect counters are left as they are.
    pads.fakes.clear();
    ++pads.fakeChanges;
}

int CountOpenFakePadDevices() {
    std::lock_guard lock(pads.mutex);
    return pads.openFakeDevices;
}

int CountPlayingFakeEffects() {
    std::lock_guard lock(pads.mutex);
    return pads.playingFakeEffects;
}

PadVibration LastFakePadVibration(int userIndex) {
    PadSource pad;
    std::lock_guard lock(pads.mutex);
    // Returns a zeroed vibration for a negative index, an empty slot, or a slot held by a real
    // pad.
    if (userIndex < 0 || !PadAtSlot(uint32_t(userIndex), &pad) || pad.fakeIndex < 0) return {};
    return pads.fakes[size_t(pad.fakeIndex)].vibration;
}

void FailKeyboardDevice(bool fail) {
    std::lock_guard lock(pads.mutex);
    pads.keyboardFails = fail;
}

}  // namespace Testing
}  // namespace Platform
