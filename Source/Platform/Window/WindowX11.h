// What the SDL back end asks of X11 itself, past SDL: the end of the process
// when the display goes away, and the pointer as the X server has it.
#pragma once

struct SDL_Window;

namespace Platform::X11 {

// From now on a broken connection to the X server ends the process at once
// with exit code 1 and one line on standard error; no exit handler or static
// destructor runs, so nothing touches the dead connection. Does nothing when
// the X11 library is not loaded.
void EndProcessWhenDisplayGoesAway();

// The pointer's screen position, asked of the server that shows the window;
// false when the window is not an X11 one.
bool QueryPointer(SDL_Window* window, int* x, int* y);

}  // namespace Platform::X11
