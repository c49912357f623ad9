// A user at the X server, for the real-window tests: the pointer and the
// keys act through the server's test extension, as the devices do, and a
// window is closed the way a window manager closes it.
//   x_user move X Y       the pointer to the screen position
//   x_user click X Y      there, the left button held a moment, and the
//                         pointer left there a moment after its release
//   x_user press KEYSYM   the key put down ("Escape", "Return"...) and left
//                         down until
//   x_user release KEYSYM lets it up: held until the program has reacted
//   x_user close WINDOW   WM_DELETE_WINDOW sent to the window (by its id)
// Exit status 0 when done, 1 when the server refused, 2 for a wrong call.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Long enough for a program to see the button down in one frame and
// up in a later one, as it does with a person's press, even when its frames
// come slowly (under the sanitizers, or with other tests beside it).
void HoldAMoment() {
    struct timespec pause {0, 300'000'000};
    nanosleep(&pause, nullptr);
}

void MovePointer(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

void ClickLeftButton(Display* display) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    HoldAMoment();
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    HoldAMoment();  // a click counts where the pointer is in the frame that sees the release
}

bool PressKey(Display* display, const char* name, bool down) {
    KeySym symbol = XStringToKeysym(name);
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (!code) {
        fprintf(stderr, "x_user: no key %s\n", name);
        return false;
    }
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

// As a window manager does when the user presses the close button: only to
// a window that says in WM_PROTOCOLS that it takes the request.
bool CloseWindow(Display* display, Window window) {
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* taken = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(display, window, &taken, &count)) {
        for (int i = 0; i < count; ++i) takesDelete |= taken[i] == deleteWindow;
        XFree(taken);
    }
    if (!takesDelete) {
        fprintf(stderr, "x_user: window 0x%lx does not take WM_DELETE_WINDOW\n", window);
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return true;
}

int Usage() {
    fprintf(stderr, "usage: x_user move X Y | click X Y | press|release KEYSYM | close WINDOW\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const char* command = argv[1];
    bool pointAt = strcmp(command, "move") == 0 || strcmp(command, "click") == 0;
    if (pointAt ? argc != 4 : argc != 3) return Usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "x_user: no display\n");
        return 2;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    bool done = true;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "x_user: the display has no test extension\n");
        done = false;
    } else if (pointAt) {
        MovePointer(display, atoi(argv[2]), atoi(argv[3]));
        if (strcmp(command, "click") == 0) ClickLeftButton(display);
    } else if (strcmp(command, "press") == 0 || strcmp(command, "release") == 0) {
        done = PressKey(display, argv[2], command[0] == 'p');
    } else if (strcmp(command, "close") == 0) {
        done = CloseWindow(display, Window(strtoul(argv[2], nullptr, 0)));
    } else {
        XCloseDisplay(display);
        return Usage();
    }
    XCloseDisplay(display);
    return done ? 0 : 1;
}
