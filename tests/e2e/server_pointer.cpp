/*
 * Opens display connections that have the XTest extension and drives the pointer, its buttons and
 * the keys through one: XTest calls fake device input, while Warp moves the pointer as a client
 * request does. Each move and press ends with XSync, so the server has handled it before the call
 * returns.
 */
#include "server_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
Display* Connection(void* display) { return static_cast<Display*>(display); }
}  // namespace

void* OpenTestExtensionConnection() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    // A connection without the extension is closed before null is returned.
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

std::unique_ptr<ServerPointer> ServerPointer::Open() {
    void* display = OpenTestExtensionConnection();
    return display ? std::unique_ptr<ServerPointer>(new ServerPointer(display)) : nullptr;
}

ServerPointer::~ServerPointer() { XCloseDisplay(Connection(display_)); }

void ServerPointer::MoveAsDevice(int x, int y) {
    XTestFakeMotionEvent(Connection(display_), -1, x, y, CurrentTime);
    XSync(Connection(display_), False);
}

void ServerPointer::Warp(int x, int y) {
    Display* display = Connection(display_);
    // The destination is the root window and the source None, so x and y are screen coordinates
    // wherever the pointer is.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

void ServerPointer::PressButton(int button, bool down) {
    XTestFakeButtonEvent(Connection(display_), unsigned(button), down ? True : False, CurrentTime);
    XSync(Connection(display_), False);
}

void ServerPointer::PressKey(const char* keySymbol, bool down) {
    Display* display = Connection(display_);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(keySymbol)), down ? True : False, CurrentTime);
    XSync(display, False);
}
