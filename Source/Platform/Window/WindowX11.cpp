// X11 calls past SDL, made through the X11 library that SDL itself loaded:
// nothing here loads it, so a process that never spoke X11 is left alone.
#include "Platform/Window/WindowX11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

namespace Platform::X11 {
namespace {

using IoErrorHandler = int (*)(Display*);
using SetIoErrorHandlerEntry = IoErrorHandler (*)(IoErrorHandler);
using QueryPointerEntry = Bool (*)(Display*, ::Window, ::Window*, ::Window*, int*, int*, int*, int*, unsigned int*);

void* Entry(const char* name) {
    static void* const library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return library ? dlsym(library, name) : nullptr;
}

// The library's own handler calls exit(): the exit handlers then shut SDL
// down over the dead connection, which can wait on it for ever.
int EndProcess(Display*) {
    static const char kLine[] = "velkor: the display went away\n";
    ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)written;
    _exit(1);
}

}  // namespace

void EndProcessWhenDisplayGoesAway() {
    if (auto setHandler = reinterpret_cast<SetIoErrorHandlerEntry>(Entry("XSetIOErrorHandler")))
        setHandler(&EndProcess);
}

bool QueryPointer(SDL_Window* window, int* x, int* y) {
    static const auto query = reinterpret_cast<QueryPointerEntry>(Entry("XQueryPointer"));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!query || !window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    return query(info.info.x11.display, info.info.x11.window, &root, &child, x, y, &windowX, &windowY, &buttons);
}

}  // namespace Platform::X11
