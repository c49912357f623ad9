// The headless window system: a virtual desktop whose windows exist only as
// records, driven by tests through Testing.h.
#include <mutex>

#include "Platform/Testing.h"
#include "Platform/Window/WindowInternal.h"

namespace Platform {
namespace {

// Six sizes, each at 16 then 32 bits and all at 60 Hz, so twelve modes with the smallest size
// first; RestoreHeadlessDesktop rebuilds this same list.
std::vector<DesktopMode> DefaultDisplayModes() {
    std::vector<DesktopMode> modes;
    const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    for (const auto& size : sizes)
        for (int bits : {16, 32}) modes.push_back({size[0], size[1], bits, 60});
    return modes;
}

// One record for the whole process; the backend and the Testing functions read and write every
// field only under its mutex.
struct HeadlessDesktop {
    std::mutex mutex;
    DesktopMode desktop{1920, 1080, 32, 60};
    std::vector<DesktopMode> modes = DefaultDisplayModes();
    // Names that ExistsInOtherProcess reports as held by another program; duplicates are kept as
    // pushed.
    std::vector<std::string> foreignClasses;
    // Screen coordinates; the mouse-button events turn them into client coordinates.
    int cursorX = 0, cursorY = 0;
    bool screenSaver = true;
};
HeadlessDesktop headless;

// Focus is noted before the messages are queued. Activation posts the application message before
// the window one, and deactivation posts them the other way round; a minimized window's
// deactivation carries 1 in bit 16, so it sends kInactive | 0x10000.
void PostActivation(Window& window, bool active) {
    NoteFocus(&window, active);
    if (active) {
        PostEvent(&window, MessageKind::ActivateApplication, 1, 0);
        PostEvent(&window, MessageKind::Activate, kActive, 0);
    } else {
        PostEvent(&window, MessageKind::Activate, kInactive | uintptr_t(window.minimized) << 16, 0);
        PostEvent(&window, MessageKind::ActivateApplication, 0, 0);
    }
}

class HeadlessBackend final : public WindowSystemBackend {
public:
    bool Desktop(DesktopMode* mode) override {
        std::lock_guard lock(headless.mutex);
        *mode = headless.desktop;
        return true;
    }
    bool DisplayMode(int index, DesktopMode* mode) override {
        std::lock_guard lock(headless.mutex);
        // The cast to size_t turns a negative index into a huge one, so -1 is rejected like an
        // index past the end.
        if (size_t(index) >= headless.modes.size()) return false;
        *mode = headless.modes[size_t(index)];
        return true;
    }
    // No native window is made, so native stays null for headless windows.
    bool CreateNative(Window&) override { return true; }
    void DestroyNative(Window&) override {}
    // Showing activates the window as the user's desktop does; minimizing and
    // restoring send what a window system sends.
    void Show(Window& window, ShowCommand command) override {
        switch (command) {
            case ShowCommand::Show: NoteFocus(&window, true); break;
            case ShowCommand::Hide: NoteFocus(&window, false); break;
            // A second Minimize returns before posting anything, so the Size and deactivation
            // messages come once per change of state.
            case ShowCommand::Minimize:
                if (window.minimized) return;
                window.minimized = true;
                PostEvent(&window, MessageKind::Size, kSizeMinimized, 0);
                PostActivation(window, false);
                break;
            case ShowCommand::Restore: {
                if (!window.minimized) return;
                window.minimized = false;
                // Restore sends the client size packed in the second parameter, for example 640 by
                // 480, then activates the window.
                Rect client = ClientOf(window);
                PostEvent(&window, MessageKind::Size, kSizeRestored, PackPoint(client.Width(), client.Height()));
                PostActivation(window, true);
                break;
            }
        }
    }
    void ApplyCaption(Window&) override {}
    void ApplyPlacement(Window&) override {}
    void Raise(Window&) override {}
    void PumpEvents() override {}
    bool Cursor(int* x, int* y) override {
        std::lock_guard lock(headless.mutex);
        *x = headless.cursorX;
        *y = headless.cursorY;
        return true;
    }
    void ShowCursor(bool) override {}
    void SetScreenSaver(bool enabled) override {
        std::lock_guard lock(headless.mutex);
        headless.screenSaver = enabled;
    }
    // The virtual display takes any of its listed modes; the desktop keeps
    // its size, as the real one keeps its work area.
    bool ChangeDisplay(const DesktopMode* mode) override {
        // Restoring the desktop's own mode always succeeds; no mode change ever alters the desktop
        // record.
        if (!mode) return true;
        std::lock_guard lock(headless.mutex);
        // Width, height and colour bits must match exactly, and a refresh rate of 0 accepts any
        // listed rate: {800, 600, 32, 0} matches the default list, while {800, 600, 24, 60} does
        // not.
        for (const DesktopMode& offered : headless.modes)
            if (offered.width == mode->width && offered.height == mode->height &&
                offered.colourBits == mode->colourBits &&
                (mode->refreshRate == 0 || offered.refreshRate == mode->refreshRate))
                return true;
        return false;
    }
    // The shown pixels stay with the window for tests to read.
    void ShowFrame(Window&) override {}
    // Other programs of the virtual desktop are the tests' foreign classes;
    // test processes running side by side never see each other.
    bool ExistsInOtherProcess(const std::string& className) override {
        std::lock_guard lock(headless.mutex);
        for (const std::string& name : headless.foreignClasses)
            if (name == className) return true;
        return false;
    }
    // No lock file is made, so a headless window claims nothing that other processes could see.
    std::unique_ptr<ClassLock> ClaimClass(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<WindowSystemBackend> MakeHeadlessWindowBackend() { return std::make_unique<HeadlessBackend>(); }

namespace Testing {

// The refresh rate is fixed at 60 and the mode list is left as it is.
void SetHeadlessDesktop(int width, int height, int colourBits) {
    std::lock_guard lock(headless.mutex);
    headless.desktop = {width, height, colourBits, 60};
}

void SetHeadlessDisplayModes(const std::vector<DesktopMode>& modes) {
    std::lock_guard lock(headless.mutex);
    headless.modes = modes;
}

// Only the desktop and the mode list are reset; the foreign classes, cursor and screen-saver flag
// keep their values.
void RestoreHeadlessDesktop() {
    std::lock_guard lock(headless.mutex);
    headless.desktop = {1920, 1080, 32, 60};
    headless.modes = DefaultDisplayModes();
}

void AddForeignWindowClass(const std::string& className) {
    std::lock_guard lock(headless.mutex);
    headless.foreignClasses.push_back(className);
}

void ClearForeignWindowClasses() {
    std::lock_guard lock(headless.mutex);
    headless.foreignClasses.clear();
}

bool IsHeadlessScreenSaverEnabled() {
    std::lock_guard lock(headless.mutex);
    return headless.screenSaver;
}

// True whenever a window exists, even when nothing is posted because drops are off or the list is
// empty; the Drop travels in the first parameter.
bool InjectDroppedFiles(const std::vector<std::string>& cp932Paths) {
    Window* window = FirstWindow();
    if (!window) return false;
    if (window->acceptDrops && !cp932Paths.empty())
        PostEvent(window, MessageKind::DropFiles, reinterpret_cast<uintptr_t>(MakeDrop(cp932Paths)), 0);
    return true;
}

bool InjectDroppedUtf8Files(const std::vector<std::string>& utf8Paths) {
    Window* window = FirstWindow();
    if (!window) return false;
    // Here an empty list or one with no convertible paths is caught by MakeDropFromUtf8 returning
    // null.
    if (!window->acceptDrops) return true;
    if (Drop* drop = MakeDropFromUtf8(utf8Paths))
        PostEvent(window, MessageKind::DropFiles, reinterpret_cast<uintptr_t>(drop), 0);
    return true;
}

bool InjectKey(int virtualKey, bool down) {
    Window* window = FirstWindow();
    if (!window) return false;
    uint8_t state[256];
    // The state is read before NoteKey records the new press, so wasDown tells whether the key was
    // already down; a second press reports a repeat. Masking with 0xFF keeps the index inside the
    // 256-entry table.
    ReadKeyboardState(state);
    bool wasDown = (state[virtualKey & 0xFF] & 0x80) != 0;
    NoteKey(virtualKey, down);
    bool extended = false;
    int scanCode = ScanCodeOfKey(virtualKey, &extended);
    PostEvent(window, down ? MessageKind::KeyDown : MessageKind::KeyUp, uintptr_t(virtualKey),
              KeyParameter(scanCode, extended, wasDown, !down));
    return true;
}

bool InjectText(const std::string& cp932) {
    Window* window = FirstWindow();
    if (!window) return false;
    // Each byte is its own Character message, so a two-byte CP932 character arrives as two
    // messages.
    for (unsigned char byte : cp932) PostEvent(window, MessageKind::Character, byte, 1);
    return true;
}

bool InjectTypedText(const std::string& utf8) {
    Window* window = FirstWindow();
    if (!window) return false;
    PostTypedText(window, utf8);
    return true;
}

bool InjectMouseButton(int virtualKey, bool down) {
    Window* window = FirstWindow();
    if (!window) return false;
    MessageKind kind;
    // Only the three buttons are known; any other key returns false before the key state is
    // touched.
    switch (virtualKey) {
        case kKeyLeftButton: kind = down ? MessageKind::LeftButtonDown : MessageKind::LeftButtonUp; break;
        case kKeyRightButton: kind = down ? MessageKind::RightButtonDown : MessageKind::RightButtonUp; break;
        case kKeyMiddleButton: kind = down ? MessageKind::MiddleButtonDown : MessageKind::MiddleButtonUp; break;
        default: return false;
    }
    NoteKey(virtualKey, down);
    Rect client = ClientOf(*window);
    int x, y;
    {
        // The cursor is read under the lock and shifted by the client origin: a cursor at (500,
        // 400) over a client at (100, 50) gives (400, 350).
        std::lock_guard lock(headless.mutex);
        x = headless.cursorX - client.left;
        y = headless.cursorY - client.top;
    }
    PostEvent(window, kind, 0, PackPoint(x, y));
    return true;
}

// Posts no message and needs no window; moving from (0, 0) to (10, -5) notes a motion of 10 and
// -5.
void InjectCursorPosition(int screenX, int screenY) {
    int dx, dy;
    {
        std::lock_guard lock(headless.mutex);
        dx = screenX - headless.cursorX;
        dy = screenY - headless.cursorY;
        headless.cursorX = screenX;
        headless.cursorY = screenY;
    }
    NoteMouseMotion(dx, dy, 0);
}

bool InjectWheel(int delta, bool horizontal) {
    Window* window = FirstWindow();
    if (!window) return false;
    // Only the vertical wheel goes into the motion state; a horizontal turn is only posted.
    if (!horizontal) NoteMouseMotion(0, 0, delta);
    PostEvent(window, horizontal ? MessageKind::HorizontalWheel : MessageKind::MouseWheel, WheelParameter(delta), 0);
    return true;
}

bool InjectActivation(bool active) {
    Window* window = FirstWindow();
    if (!window) return false;
    PostActivation(*window, active);
    return true;
}

bool InjectMinimize(bool minimized) {
    Window* window = FirstWindow();
    if (!window) return false;
    // Goes through the core's ShowWindow to the backend's Show, so asking for the state the window
    // already has posts nothing.
    ShowWindow(window, minimized ? ShowCommand::Minimize : ShowCommand::Restore);
    return true;
}

bool InjectClose() {
    Window* window = FirstWindow();
    if (!window) return false;
    PostEvent(window, MessageKind::Close, 0, 0);
    return true;
}

bool InjectDisplayChange(int width, int height, int colourBits) {
    // The desktop changes even when no window exists, in which case the call returns false without
    // posting.
    SetHeadlessDesktop(width, height, colourBits);
    Window* window = FirstWindow();
    if (!window) return false;
    PostEvent(window, MessageKind::DisplayChange, uintptr_t(colourBits), PackPoint(width, height));
    return true;
}

bool InjectMessage(MessageKind kind, uintptr_t first, intptr_t second) {
    Window* window = FirstWindow();
    if (!window) return false;
    PostEvent(window, kind, first, second);
    return true;
}

}  // namespace Testing
}  // namespace Platform
