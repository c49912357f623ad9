// The window piece's core: backend choice, classes, windows, the per-thread
// message queues, timers, the keyboard state and dropped files. The backend
// (WindowSdl.cpp or WindowHeadless.cpp) makes the real or virtual windows
// and turns its events into messages through PostEvent.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "Platform/System/System.h"
#include "Platform/Testing.h"
#include "Platform/Window/WindowInternal.h"

namespace Platform {

// Holds the narrow paths of one drop. MakeDrop allocates it and a DropFiles message carries it in
// `first`. It is freed by ReleaseDrop: by the receiver, by PostEvent when the window is gone, or
// by DestroyWindow when it purges queued messages.
struct Drop {
    std::vector<std::string> paths;
};

namespace {

// Process-wide window state, guarded by `mutex`. The mutex is recursive because public functions
// that already hold it call IsLiveWindow and FindWindowOfClass, which lock it again.
struct WindowSystem {
    std::recursive_mutex mutex;
    // Set once ActiveWindowBackend has made its choice, so the choice and any failure message
    // happen once; Testing::UseHeadlessWindowSystem clears it to force a new choice.
    bool chosen = false;
    bool headlessWanted = false;
    WindowBackend kind = WindowBackend::Unavailable;
    std::unique_ptr<WindowSystemBackend> backend;
    std::vector<WindowClass> classes;
    std::vector<std::unique_ptr<Window>> windows;
    // One FIFO queue per owner thread id, created on first use by operator[].
    std::map<uint32_t, std::deque<Message>> queues;
    // Activation reaches a window as the system sends it: straight to the
    // window procedure while its thread looks for messages, never as a
    // message the thread's loop takes and inspects.
    std::map<uint32_t, std::deque<Message>> sentMessages;
    // Kept up to date by NoteFocus and cleared by DestroyWindow, so it never points at an erased
    // window.
    Window* focused = nullptr;
    bool cursorShown = true;
    bool screenSaverEnabled = true;
};
// Reached through functions, so that tests may select the backend from
// their own static initialisers.
WindowSystem& TheWindowSystem() {
    static WindowSystem system;
    return system;
}

// Guarded by its own plain mutex, apart from the window system. `keys` holds one byte per virtual
// key. `watchers` are the events NoteKey signals, and `mouse` holds the running motion totals.
struct KeyboardState {
    std::mutex mutex;
    uint8_t keys[256] = {};
    std::vector<Event*> watchers;
    MouseTotals mouse;
};
KeyboardState& TheKeyboard() {
    static KeyboardState state;
    return state;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Chooses the backend on first use. Returns null when neither headless nor SDL could be set up.
WindowSystemBackend* Backend() {
    ActiveWindowBackend();
    return TheWindowSystem().backend.get();
}

// Removes every message addressed to the window. The Drop of any DropFiles message among them is
// freed, because nobody else would receive it; erase hands back the next iterator.
void ReleaseDropsOf(std::deque<Message>& queue, Window* window) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->window == window) {
            if (it->kind == MessageKind::DropFiles) ReleaseDrop(reinterpret_cast<Drop*>(it->first));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

bool Matches(const Message& message, MessageFilter filter, Window* window) {
    switch (filter) {
        case MessageFilter::AnyOfThread: return true;
        case MessageFilter::ThreadOnly: return message.window == nullptr;
        case MessageFilter::OneWindow: return message.window == window;
    }
    return false;
}

// Lets PeekMessage pump backend events only on threads that own a window.
bool OwnsAnyWindow(uint32_t thread) {
    Guard guard(TheWindowSystem().mutex);
    for (const auto& window : TheWindowSystem().windows)
        if (window->ownerThread == thread) return true;
    return false;
}

// A due timer or a pending paint of the calling thread's windows, which come
// only when nothing else is queued.
bool PeekGenerated(Message* message, MessageFilter filter, Window* only, bool remove) {
    // Generated messages always name a window, so a thread-only peek never sees them. The caller
    // holds the mutex, because this walks `windows` unlocked.
    if (filter == MessageFilter::ThreadOnly) return false;
    uint32_t thread = CurrentThreadId(), now = MillisecondCount();
    for (const auto& window : TheWindowSystem().windows) {
        if (window->ownerThread != thread || (only && window.get() != only)) continue;
        for (TimerRecord& timer : window->timers) {
            // The signed difference survives counter wrap. With due 0xFFFFFFF0 and now 0x10, the
            // difference is 0x20, which is not negative, so the timer fires.
            if (int32_t(now - timer.due) < 0) continue;
            *message = {window.get(), MessageKind::Timer, timer.id,
                        reinterpret_cast<intptr_t>(timer.procedure), now};
            // Rescheduling from now rather than from the old due time folds any missed periods
            // into one message. A peek without remove leaves the timer due.
            if (remove) timer.due = now + timer.period;
            return true;
        }
        // Timers of a window come before its paint; windows are visited in creation order.
        if (window->paintPending) {
            *message = {window.get(), MessageKind::Paint, 0, 0, now};
            if (remove) window->paintPending = false;
            return true;
        }
    }
    return false;
}

}  // namespace

WindowSystemBackend* ActiveBackend() { return Backend(); }

// The first caller decides. Headless wins when a test asked for it; otherwise SDL is tried. On
// failure the reason is printed once, and every later call returns Unavailable without retrying.
WindowBackend ActiveWindowBackend() {
    Guard guard(TheWindowSystem().mutex);
    if (TheWindowSystem().chosen) return TheWindowSystem().kind;
    TheWindowSystem().chosen = true;
    if (TheWindowSystem().headlessWanted) {
        TheWindowSystem().backend = MakeHeadlessWindowBackend();
        TheWindowSystem().kind = WindowBackend::Headless;
        return TheWindowSystem().kind;
    }
    std::string whyNot;
    TheWindowSystem().backend = MakeSdlWindowBackend(&whyNot);
    if (TheWindowSystem().backend) {
        TheWindowSystem().kind = WindowBackend::Sdl;
    } else {
        TheWindowSystem().kind = WindowBackend::Unavailable;
        fprintf(stderr, "velkor: no window can be opened: %s\n", whyNot.c_str());
        fflush(stderr);
    }
    return TheWindowSystem().kind;
}

intptr_t KeyParameter(int scanCode, bool extended, bool wasDown, bool releasing) {
    // Bits 0-15 hold the repeat count, 16-23 the scan code, 24 the extended flag, 30 the previous
    // state and 31 the release. For example, scan code 0x1C being released gives 0x801C0001.
    uint32_t value = 1 | uint32_t(scanCode & 0xFF) << 16;
    if (extended) value |= 1u << 24;
    if (wasDown) value |= 1u << 30;
    if (releasing) value |= 1u << 31;
    return intptr_t(value);
}

// ---- Messages ------------------------------------------------------------------

bool PeekMessage(Message* message, MessageFilter filter, Window* window, bool remove) {
    // The order of steps matters. Backend events are turned into posted messages first. Activation
    // messages then go straight to procedures, before the lock is taken. After that the oldest
    // matching queued message wins, and only then a generated timer or paint.
    if (!message) return false;
    uint32_t thread = CurrentThreadId();
    if (OwnsAnyWindow(thread))
        if (WindowSystemBackend* backend = Backend()) backend->PumpEvents();
    DeliverSentMessages(thread);
    Guard guard(TheWindowSystem().mutex);
    std::deque<Message>& queue = TheWindowSystem().queues[thread];
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, filter, window)) continue;
        *message = *it;
        // erase invalidates `it`, which is why the function returns at once.
        if (remove) queue.erase(it);
        return true;
    }
    // AnyOfThread passes null, so generated messages of every window the thread owns are
    // considered.
    return PeekGenerated(message, filter, filter == MessageFilter::OneWindow ? window : nullptr, remove);
}

void TranslateMessage(const Message& message) {
    // Only the four control keys and Control with a letter become characters. Control counts as
    // down when bit 7 of virtual key 17 is set, so Control+C (key 67) posts code 3. The character
    // is posted, so it arrives after this key-down has been handled.
    if (message.kind != MessageKind::KeyDown) return;
    int key = int(message.first);
    uint8_t state[256];
    ReadKeyboardState(state);
    int code = 0;
    if (key == 8 || key == 9 || key == 13 || key == 27)
        code = key;
    else if ((state[17] & 0x80) && key >= 'A' && key <= 'Z')
        code = key - 'A' + 1;
    if (code) PostMessage(message.window, MessageKind::Character, uintptr_t(code), message.second);
}

intptr_t DispatchMessage(const Message& message) {
    // Thread messages such as Quit have no window and go nowhere.
    if (!message.window) return 0;
    if (message.kind == MessageKind::Timer && message.second != 0) {
        // The window may have been destroyed between peek and dispatch. The timer procedure gets
        // the current time, not the message's `time`.
        if (!IsWindow(message.window)) return 0;
        reinterpret_cast<TimerProcedure>(message.second)(message.window, uint32_t(message.first),
                                                         MillisecondCount());
        return 0;
    }
    return SendMessage(message.window, message.kind, message.first, message.second);
}

bool PostMessage(Window* window, MessageKind kind, uintptr_t first, intptr_t second) {
    // The time stamp is taken when the message is queued. A dead window is refused, so nothing is
    // queued for an erased pointer.
    Guard guard(TheWindowSystem().mutex);
    if (!IsLiveWindow(window)) return false;
    TheWindowSystem().queues[window->ownerThread].push_back({window, kind, first, second, MillisecondCount()});
    return true;
}

void PostEvent(Window* window, MessageKind kind, uintptr_t first, intptr_t second) {
    // The backend's entry point. Activation is held in `sentMessages` until the owner thread next
    // calls PeekMessage, which hands it to the procedure ahead of anything queued.
    if (kind == MessageKind::Activate || kind == MessageKind::ActivateApplication) {
        Guard guard(TheWindowSystem().mutex);
        if (IsLiveWindow(window))
            TheWindowSystem().sentMessages[window->ownerThread].push_back(
                {window, kind, first, second, MillisecondCount()});
        return;
    }
    // A drop that cannot be posted is freed here, since no receiver will ever release it.
    if (!PostMessage(window, kind, first, second) && kind == MessageKind::DropFiles)
        ReleaseDrop(reinterpret_cast<Drop*>(first));
}

void DeliverSentMessages(uint32_t thread) {
    // Takes one message at a time and releases the lock before calling the procedure. The
    // procedure may post or send, and more messages may be appended meanwhile; the loop ends only
    // when the deque is empty.
    for (;;) {
        Message message;
        {
            Guard guard(TheWindowSystem().mutex);
            std::deque<Message>& sent = TheWindowSystem().sentMessages[thread];
            if (sent.empty()) return;
            message = sent.front();
            sent.pop_front();
        }
        SendMessage(message.window, message.kind, message.first, message.second);
    }
}

intptr_t SendMessage(Window* window, MessageKind kind, uintptr_t first, intptr_t second) {
    // The procedure is read under the lock but called without it, on the calling thread, whichever
    // thread owns the window. A class with no procedure falls back to DefaultWindowProcedure.
    WindowProcedure procedure;
    {
        Guard guard(TheWindowSystem().mutex);
        if (!IsLiveWindow(window)) return 0;
        procedure = window->procedure;
    }
    return procedure ? procedure(window, kind, first, second)
                     : DefaultWindowProcedure(window, kind, first, second);
}

void PostQuitMessage(int exitCode) {
    // A quit message has no window, so a OneWindow peek never returns it.
    Guard guard(TheWindowSystem().mutex);
    TheWindowSystem().queues[CurrentThreadId()].push_back(
        {nullptr, MessageKind::Quit, uintptr_t(exitCode), 0, MillisecondCount()});
}

int CountQueuedMessages() {
    // Counts posted and pending activation messages only; due timers and pending paints are not
    // counted.
    Guard guard(TheWindowSystem().mutex);
    uint32_t thread = CurrentThreadId();
    return int(TheWindowSystem().queues[thread].size() + TheWindowSystem().sentMessages[thread].size());
}

intptr_t DefaultWindowProcedure(Window* window, MessageKind kind, uintptr_t first, intptr_t) {
    switch (kind) {
        // Close destroys directly. A close command only posts Close, so the destruction happens
        // later through the queue.
        case MessageKind::Close: DestroyWindow(window); break;
        case MessageKind::SystemCommand:
            // Masking drops the low four bits, so 0xF061 still matches kCommandClose (0xF060).
            if ((first & 0xFFF0) == kCommandClose) PostMessage(window, MessageKind::Close, 0, 0);
            if ((first & 0xFFF0) == kCommandMinimize) ShowWindow(window, ShowCommand::Minimize);
            if ((first & 0xFFF0) == kCommandRestore) ShowWindow(window, ShowCommand::Restore);
            break;
        case MessageKind::DropFiles: ReleaseDrop(reinterpret_cast<Drop*>(first)); break;
        default: break;
    }
    return 0;
}

// ---- Classes ---------------------------------------------------------------------

bool RegisterWindowClass(const WindowClass& windowClass) {
    // Names compare exactly, and the class is stored as a copy.
    Guard guard(TheWindowSystem().mutex);
    if (windowClass.name.empty()) return false;
    for (const WindowClass& known : TheWindowSystem().classes)
        if (known.name == windowClass.name) return false;
    TheWindowSystem().classes.push_back(windowClass);
    return true;
}

bool UnregisterWindowClass(const std::string& name) {
    Guard guard(TheWindowSystem().mutex);
    // A window still being destroyed does not block this, because FindWindowOfClass skips such
    // windows.
    if (FindWindowOfClass(name)) return false;
    auto& classes = TheWindowSystem().classes;
    auto it = std::find_if(classes.begin(), classes.end(), [&](const WindowClass& c) { return c.name == name; });
    if (it == classes.end()) return false;
    classes.erase(it);
    return true;
}

bool ExistsWindowOfClass(const std::string& name) {
    // The backend is asked about other processes only when no window of the class exists here.
    // With no backend the answer is false.
    if (FindWindowOfClass(name)) return true;
    WindowSystemBackend* backend = Backend();
    return backend && backend->ExistsInOtherProcess(name);
}

Window* FindWindowOfClass(const std::string& name) {
    Guard guard(TheWindowSystem().mutex);
    for (const auto& window : TheWindowSystem().windows)
        if (window->className == name && !window->destroying) return window.get();
    return nullptr;
}

// ---- Windows -----------------------------------------------------------------------

Rect FrameRectangle(const Rect& client, uint32_t style, uint32_t extendedStyle) {
    // A size frame takes precedence over the fixed frame; a caption adds its height to the top
    // only. With caption only, client {0,0,640,480} becomes {-3,-22,643,483}.
    int side = 0, top = 0;
    if (style & kStyleSizeFrame) {
        side = top = kSizeFrame;
    } else if (style & kStyleCaption) {
        side = top = kFixedFrame;
    }
    if (style & kStyleCaption) top += kCaptionHeight;
    if (extendedStyle & kExtendedClientEdge) {
        side += kClientEdge;
        top += kClientEdge;
    }
    // The bottom grows by `side`, not `top`, since the caption sits only above the client area.
    return {client.left - side, client.top - top, client.right + side, client.bottom + side};
}

Rect ClientOf(const Window& window) {
    // The frame of an empty rectangle at the origin yields the per-side offsets. A window
    // {97,78,743,583} with a caption gives the client {100,100,740,580}.
    Rect frame = FrameRectangle({}, window.style, window.extendedStyle);
    const Rect& r = window.rectangle;
    return {r.left - frame.left, r.top - frame.top, r.right - frame.right, r.bottom - frame.bottom};
}

bool IsFullScreenStyle(uint32_t style, uint32_t extendedStyle, int x, int y) {
    // Only the missing caption, the topmost bit and the origin are checked.
    return !(style & kStyleCaption) && (extendedStyle & kExtendedTopmost) && x == 0 && y == 0;
}

Window* CreateWindow(const std::string& className, const char* caption, uint32_t style,
                     uint32_t extendedStyle, int x, int y, int width, int height) {
    WindowSystemBackend* backend = Backend();
    // A zero width or height is accepted; only negative sizes fail.
    if (!backend || width < 0 || height < 0) return nullptr;
    auto window = std::make_unique<Window>();
    {
        Guard guard(TheWindowSystem().mutex);
        auto& classes = TheWindowSystem().classes;
        auto it = std::find_if(classes.begin(), classes.end(),
                               [&](const WindowClass& c) { return c.name == className; });
        if (it == classes.end()) return nullptr;
        // The procedure is copied now, so later class changes do not reach existing windows.
        window->procedure = it->procedure;
    }
    window->className = className;
    window->caption = caption ? caption : "";
    window->style = style;
    window->extendedStyle = extendedStyle;
    window->rectangle = {x, y, x + width, y + height};
    window->acceptDrops = (extendedStyle & kExtendedAcceptFiles) != 0;
    window->ownerThread = CurrentThreadId();
    // A window whose native part cannot be made is discarded without entering the list.
    if (!backend->CreateNative(*window)) return nullptr;
    window->classLock = backend->ClaimClass(className);
    Guard guard(TheWindowSystem().mutex);
    // The returned pointer stays valid until DestroyWindow erases this unique_ptr.
    TheWindowSystem().windows.push_back(std::move(window));
    return TheWindowSystem().windows.back().get();
}

bool DestroyWindow(Window* window) {
    {
        Guard guard(TheWindowSystem().mutex);
        // The `destroying` flag makes a nested DestroyWindow from the Destroy handler return
        // false. It also hides the window from FindWindowOfClass and FirstWindow while it is still
        // live.
        if (!IsLiveWindow(window) || window->destroying) return false;
        window->destroying = true;
    }
    // The message is sent while the window is still live, so the procedure can still query it.
    SendMessage(window, MessageKind::Destroy, 0, 0);
    Guard guard(TheWindowSystem().mutex);
    Backend()->DestroyNative(*window);
    // Every thread's queue is purged, since messages for this window may have been posted from any
    // thread.
    for (auto& [thread, queue] : TheWindowSystem().queues) ReleaseDropsOf(queue, window);
    if (TheWindowSystem().focused == window) TheWindowSystem().focused = nullptr;
    auto& windows = TheWindowSystem().windows;
    windows.erase(std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == window; }));
    return true;
}

bool IsWindow(Window* window) {
    Guard guard(TheWindowSystem().mutex);
    return IsLiveWindow(window);
}

// Compares pointers against the live list. A window being destroyed still counts until it is
// erased.
bool IsLiveWindow(Window* window) {
    Guard guard(TheWindowSystem().mutex);
    if (!window) return false;
    for (const auto& live : TheWindowSystem().windows)
        if (live.get() == window) return true;
    return false;
}

Window* FirstWindow() {
    // The oldest window that is not being destroyed.
    Guard guard(TheWindowSystem().mutex);
    for (const auto& window : TheWindowSystem().windows)
        if (!window->destroying) return window.get();
    return nullptr;
}

Window* WindowOfNative(void* native) {
    Guard guard(TheWindowSystem().mutex);
    // A null native handle never matches, even though unset windows may hold null.
    for (const auto& window : TheWindowSystem().windows)
        if (native && window->native == native) return window.get();
    return nullptr;
}

void ShowWindow(Window* window, ShowCommand command) {
    if (!IsWindow(window)) return;
    // Minimize leaves `visible` as it was.
    if (command == ShowCommand::Show || command == ShowCommand::Restore) window->visible = true;
    if (command == ShowCommand::Hide) window->visible = false;
    Backend()->Show(*window, command);
}

void UpdateWindow(Window* window) {
    // The flag is cleared before sending, so PeekGenerated will not also deliver this paint, and
    // the procedure may invalidate again.
    if (!IsWindow(window) || !window->paintPending) return;
    window->paintPending = false;
    SendMessage(window, MessageKind::Paint, 0, 0);
}

void InvalidateWindow(Window* window) {
    Guard guard(TheWindowSystem().mutex);
    if (IsLiveWindow(window)) window->paintPending = true;
}

bool SetWindowCaption(Window* window, const char* caption) {
    if (!IsWindow(window)) return false;
    // A null caption becomes empty.
    window->caption = caption ? caption : "";
    Backend()->ApplyCaption(*window);
    return true;
}

std::string WindowCaption(Window* window) { return IsWindow(window) ? window->caption : std::string(); }
std::string WindowClassName(Window* window) { return IsWindow(window) ? window->className : std::string(); }

bool SetWindowStyle(Window* window, uint32_t style, uint32_t extendedStyle) {
    if (!IsWindow(window)) return false;
    // The client area is taken under the old styles and the frame is rebuilt around it under the
    // new ones.
    Rect client = ClientOf(*window);
    window->style = style;
    // While drops are accepted, the accept-files bit stays in the stored style even if the caller
    // left it out.
    window->extendedStyle = extendedStyle | (window->acceptDrops ? uint32_t(kExtendedAcceptFiles) : 0u);
    window->rectangle = FrameRectangle(client, style, extendedStyle);
    Backend()->ApplyPlacement(*window);
    return true;
}

uint32_t QueryWindowStyle(Window* window) { return IsWindow(window) ? window->style : 0; }
uint32_t QueryWindowExtendedStyle(Window* window) { return IsWindow(window) ? window->extendedStyle : 0; }

bool SetWindowRectangle(Window* window, const Rect& rectangle) {
    if (!IsWindow(window)) return false;
    // Stored as given, with no check that right and bottom exceed left and top.
    window->rectangle = rectangle;
    Backend()->ApplyPlacement(*window);
    return true;
}

Rect WindowRectangle(Window* window) { return IsWindow(window) ? window->rectangle : Rect{}; }
Rect ClientRectangle(Window* window) { return IsWindow(window) ? ClientOf(*window) : Rect{}; }
bool IsWindowMinimized(Window* window) { return IsWindow(window) && window->minimized; }

void BringWindowToTop(Window* window) {
    if (IsWindow(window)) Backend()->Raise(*window);
}

Window* ActiveWindow() {
    Guard guard(TheWindowSystem().mutex);
    return TheWindowSystem().focused;
}

void NoteFocus(Window* window, bool focused) {
    Guard guard(TheWindowSystem().mutex);
    // A loss of focus clears only when it concerns the focused window, so a late loss from an
    // older window cannot undo a newer focus.
    if (focused && IsLiveWindow(window))
        TheWindowSystem().focused = window;
    else if (!focused && TheWindowSystem().focused == window)
        TheWindowSystem().focused = nullptr;
}


void AcceptDroppedFiles(Window* window, bool accept) {
    // Only local state changes: the flag and the style bit are kept in step.
    if (!IsWindow(window)) return;
    window->acceptDrops = accept;
    if (accept)
        window->extendedStyle |= kExtendedAcceptFiles;
    else
        window->extendedStyle &= ~uint32_t(kExtendedAcceptFiles);
}

bool EnableInputMethod(Window* window, int enable) {
    if (!IsWindow(window)) return false;
    // Any nonzero value counts as on.
    bool previous = window->inputMethod != 0;
    window->inputMethod = enable;
    return previous;
}

// ---- Timers -------------------------------------------------------------------------

bool SetTimer(Window* window, uint32_t id, uint32_t milliseconds, TimerProcedure procedure) {
    // Setting an existing id replaces its period and procedure and restarts its countdown from
    // now. A period of 0 makes the timer due at every peek.
    Guard guard(TheWindowSystem().mutex);
    if (!IsLiveWindow(window)) return false;
    TimerRecord timer{id, milliseconds, MillisecondCount() + milliseconds, procedure};
    for (TimerRecord& existing : window->timers) {
        if (existing.id == id) {
            existing = timer;
            return true;
        }
    }
    window->timers.push_back(timer);
    return true;
}

bool KillTimer(Window* window, uint32_t id) {
    Guard guard(TheWindowSystem().mutex);
    // false also when the window has no timer of that id.
    if (!IsLiveWindow(window)) return false;
    auto& timers = window->timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerRecord& t) { return t.id == id; });
    if (it == timers.end()) return false;
    timers.erase(it);
    return true;
}

// ---- Dropped files ---------------------------------------------------------------------

Drop* MakeDrop(std::vector<std::string> paths) { return new Drop{std::move(paths)}; }

Drop* MakeDropFromUtf8(const std::vector<std::string>& utf8Paths) {
    // Names that cannot be converted are skipped with a line on standard error. When none survive
    // there is no drop, and the result is null.
    std::vector<std::string> paths;
    for (const std::string& utf8 : utf8Paths) {
        std::string narrow;
        if (Utf8ToNarrow(utf8, &narrow)) {
            paths.push_back(std::move(narrow));
        } else {
            fprintf(stderr, "velkor: dropped file skipped, the program's text encoding cannot hold its name: %s\n",
                    utf8.c_str());
            fflush(stderr);
        }
    }
    return paths.empty() ? nullptr : MakeDrop(std::move(paths));
}

void PostTypedText(Window* window, const std::string& utf8) {
    // Two streams are posted. Character messages carry each CP932 byte, and only when the whole
    // text converts. TypedCharacter messages carry each decoded Unicode character.
    std::string cp932;
    if (Utf8ToCp932(utf8, &cp932))
        for (unsigned char byte : cp932) PostEvent(window, MessageKind::Character, byte, 1);
    for (size_t at = 0; at < utf8.size();) {
        char32_t character;
        size_t length;
        if (DecodeUtf8(utf8.data() + at, utf8.size() - at, &character, &length))
            PostEvent(window, MessageKind::TypedCharacter, character, 0);
        // Advances by the length DecodeUtf8 reports.
        at += length;
    }
}

int DroppedFileCount(Drop* drop) { return drop ? int(drop->paths.size()) : 0; }

int DroppedFilePath(Drop* drop, int index, char* buffer, int bufferSize) {
    // An index outside the paths gives -1.
    if (!drop || index < 0 || index >= int(drop->paths.size())) return -1;
    const std::string& path = drop->paths[size_t(index)];
    int length = int(path.size());
    // bufferSize must exceed the length to hold the terminator. For "a.txt" (length 5), bufferSize
    // 6 copies it, 5 copies nothing, and both return 5.
    if (buffer && bufferSize > length) std::copy(path.c_str(), path.c_str() + length + 1, buffer);
    return length;
}

void ReleaseDrop(Drop* drop) { delete drop; }

// ---- Cursor and keyboard -----------------------------------------------------------------

bool CursorPosition(int* x, int* y) {
    // Either out-parameter may be null.
    WindowSystemBackend* backend = Backend();
    int cursorX = 0, cursorY = 0;
    if (!backend || !backend->Cursor(&cursorX, &cursorY)) return false;
    if (x) *x = cursorX;
    if (y) *y = cursorY;
    return true;
}

void ShowCursor(bool show) {
    // The setting is recorded even when no backend exists.
    if (WindowSystemBackend* backend = Backend()) backend->ShowCursor(show);
    Guard guard(TheWindowSystem().mutex);
    TheWindowSystem().cursorShown = show;
}

bool IsCursorShown() {
    Guard guard(TheWindowSystem().mutex);
    return TheWindowSystem().cursorShown;
}

namespace {
// Set-1 scan codes of the keys of a Japanese keyboard by virtual key; 0x100
// marks an extended key.
struct KeyScanCode {
    // Looked up by linear search; the first entry with the virtual key wins.
    uint8_t virtualKey;
    uint16_t scanCode;
};
// A bit above the byte range, so the scan code itself stays in the low byte.
constexpr uint16_t kExtended = 0x100;
constexpr KeyScanCode kKeyScanCodes[] = {
    {8, 0x0E}, {9, 0x0F}, {13, 0x1C}, {19, 0x45}, {20, 0x3A}, {27, 0x01}, {32, 0x39},
    {33, 0x49 | kExtended}, {34, 0x51 | kExtended}, {35, 0x4F | kExtended}, {36, 0x47 | kExtended},
    {37, 0x4B | kExtended}, {38, 0x48 | kExtended}, {39, 0x4D | kExtended}, {40, 0x50 | kExtended},
    {45, 0x52 | kExtended}, {46, 0x53 | kExtended},
    {48, 0x0B}, {49, 0x02}, {50, 0x03}, {51, 0x04}, {52, 0x05}, {53, 0x06}, {54, 0x07}, {55, 0x08},
    {56, 0x09}, {57, 0x0A},
    {65, 0x1E}, {66, 0x30}, {67, 0x2E}, {68, 0x20}, {69, 0x12}, {70, 0x21}, {71, 0x22}, {72, 0x23},
    {73, 0x17}, {74, 0x24}, {75, 0x25}, {76, 0x26}, {77, 0x32}, {78, 0x31}, {79, 0x18}, {80, 0x19},
    {81, 0x10}, {82, 0x13}, {83, 0x1F}, {84, 0x14}, {85, 0x16}, {86, 0x2F}, {87, 0x11}, {88, 0x2D},
    {89, 0x15}, {90, 0x2C},
    {96, 0x52}, {97, 0x4F}, {98, 0x50}, {99, 0x51}, {100, 0x4B}, {101, 0x4C}, {102, 0x4D},
    {103, 0x47}, {104, 0x48}, {105, 0x49}, {106, 0x37}, {107, 0x4E}, {109, 0x4A}, {110, 0x53},
    {111, 0x35 | kExtended},
    {112, 0x3B}, {113, 0x3C}, {114, 0x3D}, {115, 0x3E}, {116, 0x3F}, {117, 0x40}, {118, 0x41},
    {119, 0x42}, {120, 0x43}, {121, 0x44}, {122, 0x57}, {123, 0x58},
    {144, 0x45 | kExtended}, {145, 0x46},
    {160, 0x2A}, {161, 0x36}, {162, 0x1D}, {163, 0x1D | kExtended}, {164, 0x38}, {165, 0x38 | kExtended},
    {186, 0x28}, {187, 0x27}, {188, 0x33}, {189, 0x0C}, {190, 0x34}, {191, 0x35}, {192, 0x1A},
    {219, 0x1B}, {220, 0x7D}, {221, 0x2B}, {222, 0x0D}, {226, 0x73},
};
}  // namespace

int ScanCodeOfKey(int virtualKey, bool* extended) {
    // An unknown key gives 0 with `extended` false.
    for (const KeyScanCode& key : kKeyScanCodes) {
        if (key.virtualKey != virtualKey) continue;
        if (extended) *extended = (key.scanCode & kExtended) != 0;
        return key.scanCode & 0xFF;
    }
    if (extended) *extended = false;
    return 0;
}

void ReadKeyboardState(uint8_t state[256]) {
    std::lock_guard lock(TheKeyboard().mutex);
    std::copy(std::begin(TheKeyboard().keys), std::end(TheKeyboard().keys), state);
}

void NoteKey(int virtualKey, bool down) {
    // Code 0 and codes above 255 are ignored, keeping the index inside `keys`.
    if (virtualKey <= 0 || virtualKey > 255) return;
    std::lock_guard lock(TheKeyboard().mutex);
    uint8_t& key = TheKeyboard().keys[virtualKey];
    // Bit 0 flips only on an up-to-down change, so auto-repeat presses do not toggle again. From
    // 0x00, a press gives 0x81, a repeat stays 0x81, a release gives 0x01, and the next press
    // gives 0x80.
    if (down && !(key & 0x80)) key ^= 1;
    key = uint8_t((key & 1) | (down ? 0x80 : 0));
    // Either shift, control or alt key also moves the generic one.
    static const int kSides[][3] = {{16, 160, 161}, {17, 162, 163}, {18, 164, 165}};
    // The generic key (16, 17 or 18) counts as down while either side is down, and keeps its own
    // toggle bit.
    for (const auto& sides : kSides) {
        if (virtualKey != sides[1] && virtualKey != sides[2]) continue;
        bool either = ((TheKeyboard().keys[sides[1]] | TheKeyboard().keys[sides[2]]) & 0x80) != 0;
        TheKeyboard().keys[sides[0]] = uint8_t((TheKeyboard().keys[sides[0]] & 1) | (either ? 0x80 : 0));
    }
    // Watchers are signalled on every call, repeats included, while the keyboard lock is held.
    for (Event* watcher : TheKeyboard().watchers) SetEvent(watcher);
}

void WatchKeyboard(Event* event, bool watch) {
    std::lock_guard lock(TheKeyboard().mutex);
    auto& watchers = TheKeyboard().watchers;
    // Removing first means watching twice leaves a single entry; a null event is never added.
    watchers.erase(std::remove(watchers.begin(), watchers.end(), event), watchers.end());
    if (watch && event) watchers.push_back(event);
}

void NoteMouseMotion(int dx, int dy, int wheel) {
    // The totals are 64-bit so long sessions do not overflow; deltas only accumulate.
    std::lock_guard lock(TheKeyboard().mutex);
    TheKeyboard().mouse.x += dx;
    TheKeyboard().mouse.y += dy;
    TheKeyboard().mouse.wheel += wheel;
}

MouseTotals ReadMouseTotals() {
    std::lock_guard lock(TheKeyboard().mutex);
    return TheKeyboard().mouse;
}

// ---- Desktop ------------------------------------------------------------------------------

bool QueryDesktopMode(DesktopMode* mode) {
    WindowSystemBackend* backend = Backend();
    // Fails without a backend or an output.
    return backend && mode && backend->Desktop(mode);
}

bool EnumerateDisplayMode(int index, DesktopMode* mode) {
    WindowSystemBackend* backend = Backend();
    return backend && mode && index >= 0 && backend->DisplayMode(index, mode);
}

bool ChangeDisplaySettings(const DesktopMode* mode) {
    WindowSystemBackend* backend = ActiveBackend();
    // A null mode is passed on to the backend, which restores the desktop's own mode.
    return backend && backend->ChangeDisplay(mode);
}

WindowGlContext* CreateWindowGlContext(Window* window, std::string* whyNot) {
    // `whyNot` is written on every failure path here, so it must not be null. A null window is
    // allowed and asks for a context on a hidden window.
    WindowSystemBackend* backend = Backend();
    if (!backend) {
        *whyNot = "no window system";
        return nullptr;
    }
    if (window && !IsWindow(window)) {
        *whyNot = "no such window";
        return nullptr;
    }
    return backend->CreateGlContext(window, whyNot);
}

bool IsScreenSaverEnabled() {
    Guard guard(TheWindowSystem().mutex);
    return TheWindowSystem().screenSaverEnabled;
}

void SetScreenSaverEnabled(bool enabled) {
    // The setting is recorded even without a backend, as with the cursor.
    if (WindowSystemBackend* backend = Backend()) backend->SetScreenSaver(enabled);
    Guard guard(TheWindowSystem().mutex);
    TheWindowSystem().screenSaverEnabled = enabled;
}

namespace Testing {

bool UseHeadlessWindowSystem() {
    // Succeeds at once if headless is already active. Refuses while windows of another backend
    // exist. Otherwise drops the current backend and marks the choice undone, so the next
    // Backend() call builds the headless one; message boxes switch too.
    Guard guard(TheWindowSystem().mutex);
    if (TheWindowSystem().chosen && TheWindowSystem().kind == WindowBackend::Headless) return true;
    if (!TheWindowSystem().windows.empty()) return false;
    TheWindowSystem().headlessWanted = true;
    TheWindowSystem().chosen = false;
    TheWindowSystem().backend.reset();
    UseHeadlessMessageBox();
    return true;
}

}  // namespace Testing
}  // namespace Platform
