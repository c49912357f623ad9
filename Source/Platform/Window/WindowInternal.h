// What the window piece's core and its two backends share: the window
// record, the backend interface and the core's entry points for events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Window/Window.h"
#include "Platform/Window/WindowClassLock.h"

namespace Platform {

struct TimerRecord {
    uint32_t id = 0;
    uint32_t period = 0;
    uint32_t due = 0;
    TimerProcedure procedure = nullptr;
};

struct Window {
    std::string className;
    WindowProcedure procedure = nullptr;
    std::string caption;
    uint32_t style = 0, extendedStyle = 0;
    Rect rectangle;  // the whole window, screen coordinates
    bool visible = false;
    bool minimized = false;
    bool acceptDrops = false;
    bool destroying = false;
    bool paintPending = false;
    int inputMethod = 1;
    uint32_t ownerThread = 0;
    std::vector<TimerRecord> timers;
    std::unique_ptr<ClassLock> classLock;
    void* native = nullptr;  // the backend's window
    // What the client area shows, 0x00RRGGBB, client width x height.
    std::vector<uint32_t> shown;
    int shownWidth = 0, shownHeight = 0;
    uint64_t framesShown = 0;
    int glContexts = 0;  // GL contexts on the window: while any lives, they alone show it
};

// The client area inside the window rectangle, from the frame sizes.
Rect ClientOf(const Window& window);
bool IsFullScreenStyle(uint32_t style, uint32_t extendedStyle, int x, int y);

class WindowSystemBackend {
public:
    virtual ~WindowSystemBackend() = default;
    virtual bool Desktop(DesktopMode* mode) = 0;
    virtual bool DisplayMode(int index, DesktopMode* mode) = 0;
    virtual bool CreateNative(Window& window) = 0;
    virtual void DestroyNative(Window& window) = 0;
    virtual void Show(Window& window, ShowCommand command) = 0;
    virtual void ApplyCaption(Window& window) = 0;
    // Places the window after its rectangle or styles changed.
    virtual void ApplyPlacement(Window& window) = 0;
    virtual void Raise(Window& window) = 0;
    // Turns the real window system's events into messages.
    virtual void PumpEvents() = 0;
    virtual bool Cursor(int* x, int* y) = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual void SetScreenSaver(bool enabled) = 0;
    // The display's mode; null restores the desktop's own.
    virtual bool ChangeDisplay(const DesktopMode* mode) = 0;
    // Puts the window's shown pixels on the screen.
    virtual void ShowFrame(Window& window) = 0;
    // A GL context on the window (null: a hidden one of its own).
    virtual WindowGlContext* CreateGlContext(Window* window, std::string* whyNot) {
        (void)window;
        *whyNot = "the headless window system has no GL contexts";
        return nullptr;
    }
    // Windows of a class in other programs: whether one exists, and the
    // claim a window of this process makes on its class (null for none).
    virtual bool ExistsInOtherProcess(const std::string& className) = 0;
    virtual std::unique_ptr<ClassLock> ClaimClass(const std::string& className) = 0;
};

std::unique_ptr<WindowSystemBackend> MakeSdlWindowBackend(std::string* whyNot);
// The backend in use, chosen on first use; null when unavailable.
WindowSystemBackend* ActiveBackend();
std::unique_ptr<WindowSystemBackend> MakeHeadlessWindowBackend();

// ---- The core's side, for the backends --------------------------------------

// Queues a message for the window's owner (no-op for a window that is gone).
void PostEvent(Window* window, MessageKind kind, uintptr_t first, intptr_t second);
// Delivers the messages sent to the thread's windows from elsewhere.
void DeliverSentMessages(uint32_t thread);
// Key and mouse-button state by virtual key; the press toggles bit 0.
void NoteKey(int virtualKey, bool down);
void NoteMouseMotion(int dx, int dy, int wheel);
// Focus changes coming from the window system.
void NoteFocus(Window* window, bool focused);
// The first window of this process still alive (events without a window go
// to it), or null.
Window* FirstWindow();
Window* WindowOfNative(void* native);
bool IsLiveWindow(Window* window);
Drop* MakeDrop(std::vector<std::string> paths);
// Converts paths to narrow text; one that it cannot hold is skipped with a
// line on standard error. null when no path is left.
Drop* MakeDropFromUtf8(const std::vector<std::string>& utf8Paths);
// Text the user typed (UTF-8): a typed-character message for each of its
// characters, and a character message for each of its CP932 bytes when
// CP932 holds it all.
void PostTypedText(Window* window, const std::string& utf8);

}  // namespace Platform
