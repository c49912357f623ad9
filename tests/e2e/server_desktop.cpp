/*
 * Types keysyms and finds top-level windows by name over a display connection of its own, opened
 * by OpenTestExtensionConnection and closed by the destructor. Type looks the keysym up in the
 * server's keyboard map; when no key has it, SpareKeyFor binds it to the highest keycode without
 * symbols, and Shift is held around the press when the symbol sits only on the shifted level.
 * FindWindowNamed reads the name of each child of the root window, _NET_WM_NAME first and WM_NAME
 * after, and compares the bytes.
 */
#include "server_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include "server_pointer.h"

namespace {

Display* Connection(void* display) { return static_cast<Display*>(display); }

// A key without symbols, given the keysym on both levels.
KeyCode SpareKeyFor(Display* display, KeySym symbol) {
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(display, &first, &last);
    // The map holds perKey symbols for each keycode from first to last, so a code's level lies at
    // (code - first) * perKey + level.
    KeySym* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKey);
    KeyCode spare = 0;
    for (int code = last; code >= first && !spare; --code) {
        bool empty = true;
        for (int level = 0; level < perKey; ++level) empty = empty && map[(code - first) * perKey + level] == NoSymbol;
        if (empty) spare = KeyCode(code);
    }
    XFree(map);
    if (!spare) return 0;
    KeySym both[2] = {symbol, symbol};
    // One keycode with two symbols per keycode: both levels get the symbol, so Type never holds
    // Shift for a spare key.
    XChangeKeyboardMapping(display, spare, 2, both, 1);
    XSync(display, False);
    usleep(100'000);  // clients take the new mapping from its notification
    return spare;
}

void PressAndRelease(Display* display, KeyCode code) {
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

std::string TextProperty(Display* display, Window window, const char* property, Atom* type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for at most 1024 32-bit units of any type; an empty string comes back when the request
    // fails or returns no data.
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False, AnyPropertyType,
                           type, &format, &count, &after, &data) != Success ||
        !data)
        return {};
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// The window's name: _NET_WM_NAME, else the bytes of WM_NAME (where SDL
// puts the UTF-8 title, typed as a plain string).
std::string NameOf(Display* display, Window window) {
    Atom type = None;
    std::string name = TextProperty(display, window, "_NET_WM_NAME", &type);
    return name.empty() ? TextProperty(display, window, "WM_NAME", &type) : name;
}

}  // namespace

std::unique_ptr<ServerDesktop> ServerDesktop::Open() {
    void* display = OpenTestExtensionConnection();
    return display ? std::unique_ptr<ServerDesktop>(new ServerDesktop(display)) : nullptr;
}

ServerDesktop::~ServerDesktop() { XCloseDisplay(Connection(display_)); }

bool ServerDesktop::Type(const char* keysymName) {
    Display* display = Connection(display_);
    KeySym symbol = XStringToKeysym(keysymName);
    if (symbol == NoSymbol) return false;
    KeyCode code = XKeysymToKeycode(display, symbol);
    if (!code) code = SpareKeyFor(display, symbol);
    if (!code) return false;
    // For "B" on a key whose levels are b and B, level 0 differs and level 1 matches, so Shift is
    // held.
    bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol && XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
    KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    PressAndRelease(display, code);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    return true;
}

unsigned long ServerDesktop::FindWindowNamed(const std::string& utf8Name) {
    Display* display = Connection(display_);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree overwrites root with the same root; only its direct children are searched, and
    // the first match wins.
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        if (NameOf(display, children[i]) == utf8Name) found = children[i];
    if (children) XFree(children);
    return found;
}
