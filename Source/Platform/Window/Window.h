// The window piece of the platform layer: window classes, windows, the
// per-thread message queue, timers, the cursor, the keyboard state by
// virtual-key code, the desktop and its display modes, and dropped files.
//
// Two backends stand behind it: SDL2 when a display can be opened, and a
// headless virtual desktop that tests select and drive (Testing.h). When
// neither is available (no display, headless not chosen) the window system
// is unavailable: windows cannot be created and one line on standard error
// says why.
//
// Texts (class names, captions, dropped paths) are narrow text: CP932, or
// UTF-8 once a program asked for it (System.h).
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

struct Window;

enum class WindowBackend { Sdl, Headless, Unavailable };
// Chooses the backend on first use and reports it.
WindowBackend ActiveWindowBackend();

// ---- Messages ----------------------------------------------------------------

enum class MessageKind : uint32_t {
    None,
    Destroy,
    Close,
    Activate,             // first: ActivationState | minimized << 16
    ActivateApplication,  // first: 1 becoming active, 0 inactive
    Move,                 // second: client origin, PackPoint
    Size,                 // first: SizeReason; second: client size, PackPoint
    Paint,
    LeftButtonDown,
    LeftButtonUp,
    RightButtonDown,
    RightButtonUp,
    MiddleButtonDown,
    MiddleButtonUp,
    SetCursor,
    DisplayChange,  // first: colour bits; second: desktop size, PackPoint
    SystemCommand,  // first: SystemCommand
    EnterMenuLoop,
    ExitMenuLoop,
    EnterSizeMove,
    ExitSizeMove,
    NonClientRightButtonDown,
    Moving,
    MouseWheel,       // first: signed wheel delta in the high word (120 a notch)
    HorizontalWheel,  // likewise, positive to the right
    DropFiles,        // first: the Drop*, to be released by the receiver
    KeyDown,          // first: virtual key; second: KeyParameter
    KeyUp,
    Character,  // first: one CP932 byte (a double-byte character comes as two)
    TypedCharacter,  // first: a Unicode character of the text the user typed
    Timer,      // first: timer id; second: the TimerProcedure or 0
    Quit,
    User,  // first private kind; further ones are User + n
};

enum ActivationState : uint32_t { kInactive = 0, kActive = 1, kClickActive = 2 };
enum SizeReason : uint32_t { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };
enum SystemCommand : uint32_t {
    kCommandSize = 0xF000,
    kCommandMove = 0xF010,
    kCommandMinimize = 0xF020,
    kCommandClose = 0xF060,
    kCommandRestore = 0xF120,
    kCommandScreenSave = 0xF140,
    kCommandMonitorPower = 0xF170,
};

inline intptr_t PackPoint(int x, int y) {
    return intptr_t(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}
inline int LowWord(uintptr_t value) { return int16_t(uint16_t(value & 0xFFFF)); }
inline int HighWord(uintptr_t value) { return int16_t(uint16_t((value >> 16) & 0xFFFF)); }
// The first parameter of a wheel message for a signed delta.
inline uintptr_t WheelParameter(int delta) { return uintptr_t(uint16_t(int16_t(delta))) << 16; }
// Key messages' second parameter: repeat count 1, the scan code, the
// extended-key bit and whether the key was down before.
intptr_t KeyParameter(int scanCode, bool extended, bool wasDown, bool releasing);

struct Message {
    Window* window = nullptr;  // null for a thread message (quit, posted to the thread)
    MessageKind kind = MessageKind::None;
    uintptr_t first = 0;
    intptr_t second = 0;
    uint32_t time = 0;  // MillisecondCount when it was queued
};

// Which messages a peek looks at: every message of the calling thread, only
// thread messages, or only one window's.
enum class MessageFilter { AnyOfThread, ThreadOnly, OneWindow };
// Takes (remove) or looks at the first matching message of the calling
// thread. Events of the real window system are turned into messages first;
// a due timer or a pending paint comes only when nothing else is queued.
bool PeekMessage(Message* message, MessageFilter filter, Window* window, bool remove);
// Key-down messages of keys that type a control code (Enter, Backspace, Tab,
// Escape, Control with a letter) post that code as a character message.
void TranslateMessage(const Message& message);
// Calls the window's procedure (or the timer procedure); thread messages go
// nowhere. Returns the procedure's result.
intptr_t DispatchMessage(const Message& message);
// Queues a message for the thread that owns the window. false when the
// window does not exist.
bool PostMessage(Window* window, MessageKind kind, uintptr_t first, intptr_t second);
// Calls the window's procedure at once, on this thread.
intptr_t SendMessage(Window* window, MessageKind kind, uintptr_t first, intptr_t second);
void PostQuitMessage(int exitCode);
int CountQueuedMessages();  // of the calling thread

// ---- Classes -----------------------------------------------------------------

using WindowProcedure = intptr_t (*)(Window* window, MessageKind kind, uintptr_t first, intptr_t second);
// Default handling: close destroys the window, a close or minimize command
// acts, a drop is released; everything else gives 0.
intptr_t DefaultWindowProcedure(Window* window, MessageKind kind, uintptr_t first, intptr_t second);

enum ClassStyle : uint32_t { kClassHorizontalRedraw = 1, kClassVerticalRedraw = 2 };
struct WindowClass {
    std::string name;
    WindowProcedure procedure = nullptr;
    uint32_t style = 0;
    int iconResource = 0;  // 0: none (programs here carry no icon resources)
    bool arrowCursor = true;
};
// false when the name is empty or taken in this process.
bool RegisterWindowClass(const WindowClass& windowClass);
// false when the class is unknown or a window of it still exists.
bool UnregisterWindowClass(const std::string& name);

// Whether a window of the class exists in this process or, with the real
// window system, in another process of this user (a lock file named after
// the class in the runtime directory; the lock dies with its process).
bool ExistsWindowOfClass(const std::string& name);
// A window of the class in this process, or null.
Window* FindWindowOfClass(const std::string& name);

// ---- Windows -----------------------------------------------------------------

enum WindowStyle : uint32_t {
    kStylePopup = 1u << 0,
    kStyleCaption = 1u << 1,  // a title bar with its frame
    kStyleSystemMenu = 1u << 2,
    kStyleMinimizeBox = 1u << 3,
    kStyleSizeFrame = 1u << 4,  // a frame the user can drag
};
enum ExtendedStyle : uint32_t {
    kExtendedWindowEdge = 1u << 0,
    kExtendedClientEdge = 1u << 1,
    kExtendedTopmost = 1u << 2,
    kExtendedAcceptFiles = 1u << 3,
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Frame sizes this system draws around a client area:
inline constexpr int kCaptionHeight = 19;  // title bar, with a caption
inline constexpr int kFixedFrame = 3;      // each side, with a caption
inline constexpr int kSizeFrame = 4;       // each side, with a size frame
inline constexpr int kClientEdge = 2;      // each side, with a client edge
// Grows a client rectangle to the window rectangle for the styles (the
// window edge changes only the frame's look). Left and top become negative
// for a client rectangle at the origin.
Rect FrameRectangle(const Rect& client, uint32_t style, uint32_t extendedStyle);

// A pop-up window with the topmost extended style and no caption, placed at
// (0, 0), is a full-screen window: with SDL the display switches to the
// display mode of its size.
Window* CreateWindow(const std::string& className, const char* caption, uint32_t style,
                     uint32_t extendedStyle, int x, int y, int width, int height);
// Sends the destroy message to the procedure, then removes the window and
// the messages queued for it.
bool DestroyWindow(Window* window);
bool IsWindow(Window* window);

enum class ShowCommand { Show, Hide, Minimize, Restore };
void ShowWindow(Window* window, ShowCommand command);
// Delivers a pending paint at once.
void UpdateWindow(Window* window);
void InvalidateWindow(Window* window);
bool SetWindowCaption(Window* window, const char* caption);
std::string WindowCaption(Window* window);
std::string WindowClassName(Window* window);
// Changes the styles, keeping the client area's position and size; the
// full-screen rule of CreateWindow applies.
bool SetWindowStyle(Window* window, uint32_t style, uint32_t extendedStyle);
uint32_t QueryWindowStyle(Window* window);
uint32_t QueryWindowExtendedStyle(Window* window);
// Moves and sizes the whole window (frame included), in screen coordinates.
bool SetWindowRectangle(Window* window, const Rect& rectangle);
Rect WindowRectangle(Window* window);
// The client area in screen coordinates.
Rect ClientRectangle(Window* window);
bool IsWindowMinimized(Window* window);
void BringWindowToTop(Window* window);
// The window that has the keyboard focus in this process, or null.
Window* ActiveWindow();
// Paints the client area one colour (0x00RRGGBB) where nothing else draws it.
void FillWindowClient(Window* window, uint32_t colour);

// ---- Frames --------------------------------------------------------------------

// A picture to show in a client area: pixels 0x00RRGGBB (the top byte is
// ignored), rows top to bottom, `pitch` bytes apart.
struct FramePixels {
    const uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int pitch = 0;
};
// Shows the source rectangle of the picture stretched (nearest pixel) onto
// the destination rectangle of the client area; the rest of the client area
// keeps what it showed. The window keeps what it shows, so that it can show
// it again when uncovered. false when there is no window or a rectangle is
// empty.
bool ShowWindowFrame(Window* window, const FramePixels& frame, const Rect& source, const Rect& destination);
void AcceptDroppedFiles(Window* window, bool accept);
// Input-method composition on or off for the window; characters are
// delivered either way.
// Returns whether it was on before ("User32.dll" offers it as WINNLSEnableIME).
bool EnableInputMethod(Window* window, int enable);
using EnableInputMethodEntry = bool (*)(Window* window, int enable);

// ---- GL contexts ---------------------------------------------------------------

// An OpenGL 3.3 core context for the graphics piece, on the window (null: on
// a hidden window of its own). Only the real window system makes them; null
// with the reason otherwise. While a window has one, it shows only what the
// context swaps into it.
struct WindowGlContext;
WindowGlContext* CreateWindowGlContext(Window* window, std::string* whyNot);
void DestroyWindowGlContext(WindowGlContext* context);
bool MakeWindowGlContextCurrent(WindowGlContext* context);
void* FindWindowGlFunction(const char* name);
void WindowGlDrawableSize(WindowGlContext* context, int* width, int* height);
// interval 0 shows the default framebuffer at once, 1 at the vertical blank.
void SwapWindowGl(WindowGlContext* context, int interval);

// ---- Timers ------------------------------------------------------------------

using TimerProcedure = void (*)(Window* window, uint32_t id, uint32_t time);
// Replaces a timer of the same id; a due timer becomes a timer message when
// the owner's queue holds nothing else. The procedure, when given, is called
// by DispatchMessage instead of the window procedure.
bool SetTimer(Window* window, uint32_t id, uint32_t milliseconds, TimerProcedure procedure);
bool KillTimer(Window* window, uint32_t id);

// ---- Dropped files -------------------------------------------------------------

struct Drop;
int DroppedFileCount(Drop* drop);
// Copies path `index` with its terminator when it fits (bufferSize counts the
// terminator) and returns its length without the terminator; with no buffer
// only the length. -1 for an index outside the drop.
int DroppedFilePath(Drop* drop, int index, char* buffer, int bufferSize);
void ReleaseDrop(Drop* drop);

// ---- Cursor and keyboard -------------------------------------------------------

// Screen coordinates.
bool CursorPosition(int* x, int* y);
void ShowCursor(bool show);
bool IsCursorShown();

// Virtual-key codes of the keyboard state: 1, 2 and 4 are the left, right and
// middle mouse buttons, 8 Backspace, 13 Enter, 27 Escape, 65-90 letters...
inline constexpr int kKeyLeftButton = 1, kKeyRightButton = 2, kKeyMiddleButton = 4;
// Bit 7 set while down, bit 0 toggled by each press.
void ReadKeyboardState(uint8_t state[256]);
// The keyboard's set-1 scan code of a virtual key (0 when it has none),
// with whether it is an extended key.
int ScanCodeOfKey(int virtualKey, bool* extended);

struct Event;
// The event is signalled at every change of a key or mouse button.
void WatchKeyboard(Event* event, bool watch);

// Mouse movement and wheel added up since the window system started.
struct MouseTotals {
    int64_t x = 0, y = 0, wheel = 0;
};
MouseTotals ReadMouseTotals();

// ---- Desktop ------------------------------------------------------------------

struct DesktopMode {
    int width = 0, height = 0;
    int colourBits = 0;  // planes x bits per pixel of the pixel layout in memory
    int refreshRate = 0;
};
// false when the window system is unavailable.
bool QueryDesktopMode(DesktopMode* mode);
// Modes of the primary display, index 0 upwards; false past the end.
bool EnumerateDisplayMode(int index, DesktopMode* mode);

// Switches the primary display to a listed mode of this size and depth (the
// refresh rate too when not 0); null gives the desktop its own mode back.
// false when the display offers no such mode.
bool ChangeDisplaySettings(const DesktopMode* mode);

bool IsScreenSaverEnabled();
void SetScreenSaverEnabled(bool enabled);

}  // namespace Platform
