// Drops files onto an X window as a file manager does, through the X
// drag-and-drop protocol: enter, position, drop, hand over the file list
// when asked, and wait for the window to say it has finished.
//   xdnd_drop WINDOW-ID PATH...
// Exit status 0 when the window took the drop.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Atom ids are fetched once from the server so that incoming messages and selection requests can
// be matched by comparing ids.
struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
};

Atoms InternAtoms(Display* display) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    return {atom("XdndAware"), atom("XdndEnter"), atom("XdndPosition"), atom("XdndStatus"),
            atom("XdndDrop"),  atom("XdndFinished"), atom("XdndSelection"), atom("XdndActionCopy"),
            atom("text/uri-list")};
}

// Fills the five 32-bit data slots of a client message and sends it straight to the target window
// with no event mask. The flush pushes it out at once, without waiting for any reply.
void SendClientMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// "file://" URIs, with the bytes outside the unreserved set escaped.
std::string UriList(int count, char** paths) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        std::string uri = "file://";
        for (const char* at = paths[i]; *at; ++at) {
            unsigned char c = static_cast<unsigned char>(*at);
            if (isalnum(c) || strchr("/-_.~", c)) {
                uri += char(c);
            } else {
                // This holds "%XX" plus its terminator, and two uppercase hex digits always fit
                // for an unsigned char.
                char escaped[4];
                snprintf(escaped, sizeof escaped, "%%%02X", c);
                uri += escaped;
            }
        }
        list += uri + "\r\n";
    }
    return list;
}

// The file list is given only for the text/uri-list target, written as 8-bit data into the
// property the requestor named. For any other target the reply carries property None, which tells
// the requestor the conversion was refused.
void AnswerSelectionRequest(Display* display, const XSelectionRequestEvent& request, const Atoms& atoms,
                            const std::string& list) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atoms.uriList) {
        XChangeProperty(display, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: xdnd_drop WINDOW-ID PATH...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "xdnd_drop: no display\n");
        return 2;
    }
    // Base 0 takes the window id as hex with a 0x prefix, as decimal, or as octal with a leading
    // 0.
    Window target = Window(strtoul(argv[1], nullptr, 0));
    Atoms atoms = InternAtoms(display);
    Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Owning XdndSelection through this hidden 1x1 window routes the target's request for the data
    // to this program as a SelectionRequest.
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    std::string list = UriList(argc - 2, argv + 2);

    XWindowAttributes attributes;
    // The drop point is the middle of the target window, given in root coordinates as the position
    // message requires.
    XGetWindowAttributes(display, target, &attributes);
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                          &rootX, &rootY, &child);

    // The version, 5, goes in the top byte of data.l[1]. The low bit is left clear, so the types
    // are read from data.l[2] to data.l[4]; only the URI list is offered.
    SendClientMessage(display, target, atoms.enter, long(source), 5L << 24, long(atoms.uriList), 0, 0);
    // Root x is packed in the high 16 bits and y in the low 16. For example, (400, 300) gives 400
    // << 16 | 300 = 26214700.
    SendClientMessage(display, target, atoms.position, long(source), 0, long(rootX) << 16 | rootY, CurrentTime,
                      long(atoms.actionCopy));
    bool dropped = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop polls every 10 ms for up to 60 seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!XPending(display)) {
            struct timespec pause {0, 10'000'000};
            nanosleep(&pause, nullptr);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // The drop follows the first XdndStatus reply, whatever that reply says, and the flag
        // keeps later status replies from sending it again.
        if (event.type == ClientMessage && event.xclient.message_type == atoms.status && !dropped) {
            SendClientMessage(display, target, atoms.drop, long(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            AnswerSelectionRequest(display, event.xselectionrequest, atoms, list);
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
            XCloseDisplay(display);
            return 0;
        }
    }
    // Exit status 1 means the deadline passed without XdndFinished.
    fprintf(stderr, "xdnd_drop: the window did not take the drop\n");
    XCloseDisplay(display);
    return 1;
}
