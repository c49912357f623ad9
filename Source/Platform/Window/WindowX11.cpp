// X11 calls past SDL, made through the X11 library that SDL itself loaded:
// nothing here loads it, so a process that never spoke X11 is left alone.
#include "WindowX11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace Platform::X11 {
namespace {

using QueryPointerEntry = Bool (*)(Display*, ::Window, ::Window*, ::Window*, int*, int*, int*, int*, unsigned int*);

void* Entry(const char* name) {
    static void* const library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return library ? dlsym(library, name) : nullptr;
}

}  // namespace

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
