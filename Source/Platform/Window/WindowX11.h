// What the SDL back end asks of X11 itself, past SDL: the pointer as the X
// server has it.
#pragma once

struct SDL_Window;

namespace Platform::X11 {

// The pointer's screen position, asked of the server that shows the window;
// false when the window is not an X11 one.
bool QueryPointer(SDL_Window* window, int* x, int* y);

}  // namespace Platform::X11
