// The window system on SDL2: real windows (X11 or Wayland) whose events
// become the messages of the window piece.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/System/System.h"
#include "Platform/Window/WindowInternal.h"
#include "Platform/Window/WindowX11.h"

namespace Platform {
namespace {

// Virtual keys by SDL scan code, the keys in the places of a Japanese
// keyboard (key codes name positions, not printed characters).
struct ScanCodeKey {
    // SDL scan code of one physical key position; the table below is searched for an exact match.
    SDL_Scancode scanCode;
    uint8_t virtualKey;
};
// VirtualKeyOf falls back to this table only after its contiguous ranges miss. The map is
// many-to-one: several scan codes share a virtual key, such as both Enter keys and both backslash
// positions.
constexpr ScanCodeKey kScanCodeKeys[] = {
    {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9}, {SDL_SCANCODE_SPACE, 32}, {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_EQUALS, 222}, {SDL_SCANCODE_LEFTBRACKET, 192}, {SDL_SCANCODE_RIGHTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 221}, {SDL_SCANCODE_NONUSHASH, 221}, {SDL_SCANCODE_SEMICOLON, 187},
    {SDL_SCANCODE_APOSTROPHE, 186}, {SDL_SCANCODE_COMMA, 188}, {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191}, {SDL_SCANCODE_CAPSLOCK, 20}, {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_PAUSE, 19}, {SDL_SCANCODE_INSERT, 45}, {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_PAGEUP, 33}, {SDL_SCANCODE_DELETE, 46}, {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_PAGEDOWN, 34}, {SDL_SCANCODE_RIGHT, 39}, {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_DOWN, 40}, {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_KP_DIVIDE, 111}, {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_PERIOD, 110}, {SDL_SCANCODE_NONUSBACKSLASH, 226},
    {SDL_SCANCODE_INTERNATIONAL1, 226}, {SDL_SCANCODE_INTERNATIONAL3, 220},
    {SDL_SCANCODE_LCTRL, 162}, {SDL_SCANCODE_LSHIFT, 160}, {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_RCTRL, 163}, {SDL_SCANCODE_RSHIFT, 161}, {SDL_SCANCODE_RALT, 165},
};

// Letters, digits, F1 to F12 and keypad 1 to 9 are contiguous in SDL's scan code order, so they
// map by offset. For example, SDL_SCANCODE_C is two past A and gives 'A' + 2 = 'C'. Anything else
// is looked up in kScanCodeKeys. A return of 0 means the key is unmapped, and TranslateKey drops
// it.
int VirtualKeyOf(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
    // SDL orders 0 after 9, so it cannot join the 1 to 9 range above.
    if (code == SDL_SCANCODE_0) return '0';
    // F-keys map to consecutive codes from 112: F3, two past F1, gives 114.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return 112 + (code - SDL_SCANCODE_F1);
    // Keypad 0 sits after keypad 9 in SDL's order, so only 1 to 9 are a range here; keypad 0 comes
    // from the table.
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) return 97 + (code - SDL_SCANCODE_KP_1);
    for (const ScanCodeKey& key : kScanCodeKeys)
        if (key.scanCode == code) return key.virtualKey;
    return 0;
}

// Counts whole bytes when SDL reports them, so a 4-byte format with 24 used bits gives 32. A
// format reporting zero bytes per pixel falls back to its bit count.
int ColourBitsOf(uint32_t format) {
    return SDL_BYTESPERPIXEL(format) ? int(SDL_BYTESPERPIXEL(format)) * 8 : int(SDL_BITSPERPIXEL(format));
}

// SDL leaves refresh_rate at 0 when it is unknown, and ChangeDisplay treats a wanted rate of 0 as
// "any".
DesktopMode ModeOf(const SDL_DisplayMode& mode) {
    return {mode.w, mode.h, ColourBitsOf(mode.format), mode.refresh_rate};
}

// A caption that fails to convert becomes an empty title rather than raw bytes in an unknown
// encoding.
std::string Utf8Caption(const std::string& narrow) {
    std::string utf8;
    return NarrowToUtf8(narrow, &utf8) ? utf8 : std::string();
}

// The backend stores the SDL_Window in the window's untyped native slot; it is null before
// CreateNative and after DestroyNative.
SDL_Window* Native(Window& window) { return static_cast<SDL_Window*>(window.native); }

class SdlBackend final : public WindowSystemBackend {
public:
    // Undoes the SDL_InitSubSystem made in MakeSdlWindowBackend, the only place an SdlBackend is
    // constructed.
    ~SdlBackend() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    // Only display 0 is consulted, here and in every other display query of this backend.
    bool Desktop(DesktopMode* mode) override {
        SDL_DisplayMode display;
        if (SDL_GetDesktopDisplayMode(0, &display) != 0) return false;
        *mode = ModeOf(display);
        return true;
    }
    bool DisplayMode(int index, DesktopMode* mode) override {
        SDL_DisplayMode display;
        // Indices past the reported count yield false, so a caller can enumerate modes from 0
        // until the first false.
        if (index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, index, &display) != 0) return false;
        *mode = ModeOf(display);
        return true;
    }

    // The window starts hidden and appears only through Show. The borderless, resizable and
    // topmost flags follow the window's style bits.
    bool CreateNative(Window& window) override {
        Rect client = ClientOf(window);
        uint32_t flags = SDL_WINDOW_HIDDEN;
        if (!(window.style & kStyleCaption)) flags |= SDL_WINDOW_BORDERLESS;
        if (window.style & kStyleSizeFrame) flags |= SDL_WINDOW_RESIZABLE;
        if (window.extendedStyle & kExtendedTopmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        // A window able to take a GL context, when GL can be loaded at all.
        std::string caption = Utf8Caption(window.caption);
        // The GL-capable window is tried first, so that CreateGlContext can later attach to it.
        SDL_Window* native = SDL_CreateWindow(caption.c_str(), client.left, client.top, client.Width(),
                                              client.Height(), flags | SDL_WINDOW_OPENGL);
        // A retry without the GL flag still gives a usable window for ShowFrame, though
        // CreateGlContext will then refuse it.
        if (!native)
            native = SDL_CreateWindow(caption.c_str(), client.left, client.top, client.Width(), client.Height(), flags);
        if (!native) return false;
        // This must be set before ApplyFullScreen, which reads the SDL window through Native.
        window.native = native;
        ApplyFullScreen(window);
        return true;
    }
    void DestroyNative(Window& window) override {
        // Clearing the slot afterwards makes a second call do nothing.
        if (window.native) SDL_DestroyWindow(Native(window));
        window.native = nullptr;
    }
    void Show(Window& window, ShowCommand command) override {
        switch (command) {
            case ShowCommand::Show: SDL_ShowWindow(Native(window)); break;
            case ShowCommand::Hide: SDL_HideWindow(Native(window)); break;
            case ShowCommand::Minimize: SDL_MinimizeWindow(Native(window)); break;
            case ShowCommand::Restore: SDL_RestoreWindow(Native(window)); break;
        }
    }
    void ApplyCaption(Window& window) override {
        SDL_SetWindowTitle(Native(window), Utf8Caption(window.caption).c_str());
    }
    // A full-screen window's size and place come from the display mode, so border, size and
    // position are set only when ApplyFullScreen declines. The topmost flag is applied either way.
    void ApplyPlacement(Window& window) override {
        SDL_Window* native = Native(window);
        if (!ApplyFullScreen(window)) {
            Rect client = ClientOf(window);
            SDL_SetWindowBordered(native, (window.style & kStyleCaption) ? SDL_TRUE : SDL_FALSE);
            SDL_SetWindowSize(native, client.Width(), client.Height());
            SDL_SetWindowPosition(native, client.left, client.top);
        }
        SDL_SetWindowAlwaysOnTop(native, (window.extendedStyle & kExtendedTopmost) ? SDL_TRUE : SDL_FALSE);
    }
    void Raise(Window& window) override { SDL_RaiseWindow(Native(window)); }

    // The queue is drained completely on each call; every event goes through Translate on the
    // calling thread.
    void PumpEvents() override {
        SDL_Event event;
        while (SDL_PollEvent(&event)) Translate(event);
    }

    // SDL follows the pointer by the motion over its windows. Off them its
    // record stays at the edge the pointer crossed, and SDL's own global
    // query on X11 asks the server again only after raw input, which a
    // warped pointer never makes: there the server is asked.
    bool Cursor(int* x, int* y) override {
        // SDL_GetMouseState is relative to the focused window, so its position is added. For
        // example, a pointer at (10, 20) in a window at (100, 50) gives (110, 70).
        if (SDL_Window* under = SDL_GetMouseFocus()) {
            int left = 0, top = 0;
            SDL_GetMouseState(x, y);
            SDL_GetWindowPosition(under, &left, &top);
            *x += left;
            *y += top;
            return true;
        }
        Window* window = FirstWindow();
        // With no window, or when the X11 query fails (for instance on Wayland), SDL's global
        // state is used; the result is still reported as true.
        if (!window || !window->native || !X11::QueryPointer(Native(*window), x, y)) SDL_GetGlobalMouseState(x, y);
        return true;
    }
    void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    void SetScreenSaver(bool enabled) override {
        if (enabled)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }
    // A display mode applies to the first window, which then covers the
    // display; without a window there is nothing to show it in.
    bool ChangeDisplay(const DesktopMode* mode) override {
        // A null mode means leaving full screen, which returns the display to the desktop mode.
        Window* window = FirstWindow();
        if (!window || !window->native) return false;
        SDL_Window* native = Native(*window);
        if (!mode) return SDL_SetWindowFullscreen(native, 0) == 0;
        // The first listed mode matching size and colour bits is taken; a wanted refresh rate of 0
        // accepts any rate. Asking for 1024x768 at 32 bits with rate 0 takes the first such mode
        // whatever its rate.
        for (int index = 0; index < SDL_GetNumDisplayModes(0); ++index) {
            SDL_DisplayMode display;
            if (SDL_GetDisplayMode(0, index, &display) != 0) continue;
            DesktopMode offered = ModeOf(display);
            if (offered.width != mode->width || offered.height != mode->height ||
                offered.colourBits != mode->colourBits ||
                (mode->refreshRate != 0 && offered.refreshRate != mode->refreshRate))
                continue;
            return SDL_SetWindowDisplayMode(native, &display) == 0 &&
                   SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN) == 0;
        }
        // No offered mode matched, and the window is left as it was.
        return false;
    }
    // The shown pixels go into the window's own surface, converted to its
    // layout; nothing else draws into the window, unless a GL context took it.
    void ShowFrame(Window& window) override {
        // Each GL context on this window raises glContexts, so presentation then belongs to
        // SwapWindowGl.
        if (window.glContexts > 0) return;
        SDL_Surface* surface = SDL_GetWindowSurface(Native(window));
        if (!surface || window.shownWidth <= 0 || window.shownHeight <= 0) return;
        // Only the overlap is copied. With a surface of 800x600 and a shown frame of 1024x768, the
        // top-left 800x600 is drawn, while the source pitch stays 1024 * 4.
        int width = std::min(surface->w, window.shownWidth), height = std::min(surface->h, window.shownHeight);
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        // SDL_PIXELFORMAT_RGB888 is a 4-byte-per-pixel format, which is why the source pitch is
        // shownWidth * 4.
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, window.shown.data(), window.shownWidth * 4,
                          surface->format->format, surface->pixels, surface->pitch);
        // Unlocking only when locking was required mirrors the condition above, so the lock stays
        // balanced.
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(Native(window));
    }
    WindowGlContext* CreateGlContext(Window* window, std::string* whyNot) override;

    // Both class questions go to the process-level class lock, not to SDL.
    bool ExistsInOtherProcess(const std::string& className) override { return IsClassLockedElsewhere(className); }
    std::unique_ptr<ClassLock> ClaimClass(const std::string& className) override {
        return ClassLock::Acquire(className);
    }

private:
    // A full-screen window switches the display to the mode of its size.
    bool ApplyFullScreen(Window& window) {
        SDL_Window* native = Native(window);
        Rect client = ClientOf(window);
        if (!IsFullScreenStyle(window.style, window.extendedStyle, window.rectangle.left, window.rectangle.top)) {
            // A window no longer in full-screen style leaves full screen only if SDL currently has
            // it there.
            if (SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(native, 0);
            return false;
        }
        SDL_DisplayMode wanted{}, closest{};
        wanted.w = client.Width();
        wanted.h = client.Height();
        // Without a closest mode, the window still goes full screen in whatever display mode SDL
        // keeps.
        if (SDL_GetClosestDisplayMode(0, &wanted, &closest)) SDL_SetWindowDisplayMode(native, &closest);
        SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN);
        return true;
    }

    // Null for ids that name no window of this window system, including id 0.
    Window* WindowOfId(uint32_t id) { return WindowOfNative(SDL_GetWindowFromID(id)); }
    // Keyboard and text events can carry an id that names none of these windows, for example when
    // none has focus; they then go to the first window so that keys are not lost.
    Window* KeyboardWindow(uint32_t id) {
        Window* window = WindowOfId(id);
        return window ? window : FirstWindow();
    }

    void Translate(const SDL_Event& event) {
        switch (event.type) {
            case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: TranslateKey(event.key); break;
            case SDL_TEXTINPUT: TranslateText(event.text); break;
            // Only relative motion is recorded here. Positions reach callers through Cursor, and
            // button messages carry their own coordinates.
            case SDL_MOUSEMOTION: NoteMouseMotion(event.motion.xrel, event.motion.yrel, 0); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: TranslateButton(event.button); break;
            case SDL_MOUSEWHEEL: TranslateWheel(event.wheel); break;
            case SDL_DROPBEGIN:
                // Paths between DROPBEGIN and DROPCOMPLETE are gathered into one drop message.
                dropping_ = true;
                dropPaths_.clear();
                break;
            case SDL_DROPFILE:
                // SDL allocates the file string and leaves it to the receiver, so it is freed here
                // in every case after copying.
                if (event.drop.file) dropPaths_.push_back(event.drop.file);
                SDL_free(event.drop.file);
                // A file outside a BEGIN/COMPLETE pair is delivered alone at once.
                if (!dropping_) FinishDrop(event.drop.windowID);
                break;
            case SDL_DROPCOMPLETE:
                dropping_ = false;
                FinishDrop(event.drop.windowID);
                break;
            case SDL_DISPLAYEVENT: TranslateDisplayChange(); break;
            default: break;
        }
    }

    // Events for windows of unknown id are ignored, including those arriving after DestroyNative.
    void TranslateWindowEvent(const SDL_WindowEvent& event) {
        Window* window = WindowOfId(event.windowID);
        if (!window) return;
        switch (event.event) {
            case SDL_WINDOWEVENT_EXPOSED: InvalidateWindow(window); break;
            case SDL_WINDOWEVENT_MOVED: {
                Rect client = ClientOf(*window);
                // SDL reports the new client position, and the whole outer rectangle shifts by the
                // same amount. A client left moving from 100 to 130 gives dx = 30, added to both
                // left and right.
                int dx = event.data1 - client.left, dy = event.data2 - client.top;
                window->rectangle = {window->rectangle.left + dx, window->rectangle.top + dy,
                                     window->rectangle.right + dx, window->rectangle.bottom + dy};
                PostEvent(window, MessageKind::Move, 0, PackPoint(event.data1, event.data2));
                break;
            }
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                Rect client = ClientOf(*window);
                // Only the right and bottom edges move, by the change in client size; a width
                // going from 640 to 800 adds 160 to right.
                window->rectangle.right += event.data1 - client.Width();
                window->rectangle.bottom += event.data2 - client.Height();
                PostEvent(window, MessageKind::Size, kSizeRestored, PackPoint(event.data1, event.data2));
                break;
            }
            case SDL_WINDOWEVENT_MINIMIZED:
                window->minimized = true;
                PostEvent(window, MessageKind::Size, kSizeMinimized, 0);
                break;
            // Maximize and restore both report a restored size with the current client size, and
            // ask for a repaint since the contents may be stale.
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED: {
                window->minimized = false;
                Rect client = ClientOf(*window);
                PostEvent(window, MessageKind::Size, kSizeRestored, PackPoint(client.Width(), client.Height()));
                InvalidateWindow(window);
                break;
            }
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                NoteFocus(window, true);
                // On gaining focus the application is activated before the window; on losing it
                // the order is reversed.
                PostEvent(window, MessageKind::ActivateApplication, 1, 0);
                PostEvent(window, MessageKind::Activate, kActive, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                NoteFocus(window, false);
                // The minimized state rides in the parameter's upper half next to the inactive
                // flag.
                PostEvent(window, MessageKind::Activate, kInactive | uintptr_t(window->minimized) << 16, 0);
                PostEvent(window, MessageKind::ActivateApplication, 0, 0);
                break;
            case SDL_WINDOWEVENT_ENTER: PostEvent(window, MessageKind::SetCursor, 0, 0); break;
            case SDL_WINDOWEVENT_CLOSE: PostEvent(window, MessageKind::Close, 0, 0); break;
            default: break;
        }
    }

    void TranslateKey(const SDL_KeyboardEvent& event) {
        int key = VirtualKeyOf(event.keysym.scancode);
        if (!key) return;
        bool down = event.type == SDL_KEYDOWN;
        uint8_t state[256];
        ReadKeyboardState(state);
        // The previous state must be read before NoteKey records the new one; this is what marks
        // auto-repeat. Every mapped virtual key is below 256, so the index stays inside state.
        bool wasDown = (state[key] & 0x80) != 0;
        NoteKey(key, down);
        bool extended = false;
        int scanCode = ScanCodeOfKey(key, &extended);
        // Keypad Enter shares a virtual key with Return, so only the extended flag tells them
        // apart.
        if (event.keysym.scancode == SDL_SCANCODE_KP_ENTER) extended = true;
        PostEvent(KeyboardWindow(event.windowID), down ? MessageKind::KeyDown : MessageKind::KeyUp,
                  uintptr_t(key), KeyParameter(scanCode, extended, wasDown, !down));
    }

    void TranslateText(const SDL_TextInputEvent& event) { PostTypedText(KeyboardWindow(event.windowID), event.text); }

    void TranslateButton(const SDL_MouseButtonEvent& event) {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        MessageKind kind;
        int key;
        switch (event.button) {
            // Each button also updates its pseudo-key state, so keyboard-state reads see mouse
            // buttons.
            case SDL_BUTTON_LEFT: key = kKeyLeftButton; kind = down ? MessageKind::LeftButtonDown : MessageKind::LeftButtonUp; break;
            case SDL_BUTTON_RIGHT: key = kKeyRightButton; kind = down ? MessageKind::RightButtonDown : MessageKind::RightButtonUp; break;
            case SDL_BUTTON_MIDDLE: key = kKeyMiddleButton; kind = down ? MessageKind::MiddleButtonDown : MessageKind::MiddleButtonUp; break;
            // Other buttons, such as the side buttons, are ignored entirely, with no key state and
            // no message.
            default: return;
        }
        NoteKey(key, down);
        // The key state is recorded even when the event's window is unknown; only the message
        // needs a window.
        if (Window* window = WindowOfId(event.windowID)) PostEvent(window, kind, 0, PackPoint(event.x, event.y));
    }

    void TranslateWheel(const SDL_MouseWheelEvent& event) {
        Window* window = WindowOfId(event.windowID);
        int sign = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        // One wheel notch (1.0) becomes 120, and -120 when the direction is flipped. The product
        // is truncated, so movements below 1/120 of a notch post nothing.
        int vertical = int(event.preciseY * 120.0f) * sign, horizontal = int(event.preciseX * 120.0f) * sign;
        // Wheel motion is noted even with no target window, like mouse motion.
        NoteMouseMotion(0, 0, vertical);
        if (!window) return;
        if (vertical) PostEvent(window, MessageKind::MouseWheel, WheelParameter(vertical), 0);
        if (horizontal) PostEvent(window, MessageKind::HorizontalWheel, WheelParameter(horizontal), 0);
    }

    void FinishDrop(uint32_t windowId) {
        Window* window = WindowOfId(windowId);
        // Moving out the paths and then clearing leaves the member empty in every case, including
        // when the drop is refused.
        std::vector<std::string> paths = std::move(dropPaths_);
        dropPaths_.clear();
        // Drops on windows that do not accept them, or with no readable path, are discarded.
        if (!window || !window->acceptDrops || paths.empty()) return;
        if (Drop* drop = MakeDropFromUtf8(paths))
            PostEvent(window, MessageKind::DropFiles, reinterpret_cast<uintptr_t>(drop), 0);
    }

    void TranslateDisplayChange() {
        DesktopMode mode;
        // Reads the desktop mode again on any display event and posts it to the first window only.
        if (!Desktop(&mode)) return;
        if (Window* window = FirstWindow())
            PostEvent(window, MessageKind::DisplayChange, uintptr_t(mode.colourBits), PackPoint(mode.width, mode.height));
    }

    // True between DROPBEGIN and DROPCOMPLETE; it decides whether a DROPFILE waits or is delivered
    // at once.
    bool dropping_ = false;
    std::vector<std::string> dropPaths_;
};

}  // namespace

// ---- GL contexts ----------------------------------------------------------------------

struct WindowGlContext {
    // Null for a context made without a window; the window's glContexts counter is only touched
    // when this is set.
    Window* window = nullptr;
    SDL_Window* drawable = nullptr;
    SDL_Window* ownWindow = nullptr;  // the hidden window of a context made without one
    SDL_GLContext context = nullptr;
    // A value of -1 matches no requested interval, so the first swap always sets it.
    int interval = -1;
};

namespace {

// A 3.3 core context on the drawable, leaving the attributes SDL's own
// renderer asks for as they were.
SDL_GLContext CreateCoreContext(SDL_Window* drawable) {
    // These three attributes are global SDL state, so their previous values are restored after the
    // context is made.
    const SDL_GLattr asked[] = {SDL_GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION,
                                SDL_GL_CONTEXT_PROFILE_MASK};
    const int wanted[] = {3, 3, SDL_GL_CONTEXT_PROFILE_CORE};
    int before[3] = {};
    for (int i = 0; i < 3; ++i) {
        SDL_GL_GetAttribute(asked[i], &before[i]);
        SDL_GL_SetAttribute(asked[i], wanted[i]);
    }
    SDL_GLContext context = SDL_GL_CreateContext(drawable);
    for (int i = 0; i < 3; ++i) SDL_GL_SetAttribute(asked[i], before[i]);
    return context;
}

}  // namespace

// The result is owned by the caller and must go back through DestroyWindowGlContext. On failure it
// returns null with a reason in whyNot.
WindowGlContext* SdlBackend::CreateGlContext(Window* window, std::string* whyNot) {
    auto made = std::make_unique<WindowGlContext>();
    made->window = window;
    if (window) {
        made->drawable = Native(*window);
        if (!(SDL_GetWindowFlags(made->drawable) & SDL_WINDOW_OPENGL)) {
            *whyNot = "the window was made without GL";
            return nullptr;
        }
    } else {
        // A windowless context still needs a drawable, so a hidden 1x1 GL window is made and owned
        // by the context.
        made->drawable = made->ownWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (!made->drawable) {
            *whyNot = SDL_GetError();
            return nullptr;
        }
    }
    made->context = CreateCoreContext(made->drawable);
    if (!made->context) {
        *whyNot = SDL_GetError();
        // Only the hidden window made here is destroyed; the caller's window stays, and its
        // counter was never raised.
        if (made->ownWindow) SDL_DestroyWindow(made->ownWindow);
        return nullptr;
    }
    // Counting the context stops ShowFrame from drawing into this window's surface.
    if (window) ++window->glContexts;
    return made.release();
}

void DestroyWindowGlContext(WindowGlContext* context) {
    if (!context) return;
    SDL_GL_DeleteContext(context->context);
    if (context->ownWindow) SDL_DestroyWindow(context->ownWindow);
    // The window may have been destroyed before its context, so the counter is lowered only while
    // it is still live.
    if (context->window && IsLiveWindow(context->window)) --context->window->glContexts;
    delete context;
}

bool MakeWindowGlContextCurrent(WindowGlContext* context) {
    // Binds to the calling thread; a context made without a window draws into its hidden window.
    return SDL_GL_MakeCurrent(context->drawable, context->context) == 0;
}

void* FindWindowGlFunction(const char* name) { return SDL_GL_GetProcAddress(name); }

void WindowGlDrawableSize(WindowGlContext* context, int* width, int* height) {
    SDL_GL_GetDrawableSize(context->drawable, width, height);
}

void SwapWindowGl(WindowGlContext* context, int interval) {
    // The swap interval is set only when it changes. A failed set keeps the old value, so the next
    // swap tries again.
    if (context->interval != interval && SDL_GL_SetSwapInterval(interval) == 0) context->interval = interval;
    SDL_GL_SwapWindow(context->drawable);
}

std::unique_ptr<WindowSystemBackend> MakeSdlWindowBackend(std::string* whyNot) {
    // Ctrl+C keeps its ordinary meaning, and the library alone decides about
    // the screen saver.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Lets the screen saver run unless SetScreenSaver turns it off.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Checked before initialisation so that a missing display gives a clear reason.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        *whyNot = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    // On failure SDL_GetError explains why, and nothing is left initialised.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *whyNot = SDL_GetError();
        return nullptr;
    }
    // SDL falls back to drivers that draw nowhere; those are no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    // Only the x11 and wayland drivers are accepted; any other shuts the subsystem down again
    // before returning.
    if (!driver || (strcmp(driver, "x11") != 0 && strcmp(driver, "wayland") != 0)) {
        *whyNot = std::string("no display, SDL offers only its \"") + (driver ? driver : "") + "\" video driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The X11 handler is installed only for the x11 driver, where the X11 library is already
    // loaded.
    if (strcmp(driver, "x11") == 0) X11::EndProcessWhenDisplayGoesAway();
    return std::make_unique<SdlBackend>();
}

}  // namespace Platform
