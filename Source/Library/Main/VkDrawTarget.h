// Where drawing goes and how a finished frame reaches the window: the draw
// target, clearing, presentation, showing the last frame again and pacing
// to the vertical blank.
#pragma once

#include "Library/Main/Velkor.h"

namespace Velkor {

struct DRAW_TARGET_STATE {
    int target;        // -2 back buffer, -4 front buffer, -3 and -5 like -2, or a graphic
    int surfaceIndex;
    int width, height;
};
const DRAW_TARGET_STATE& QueryDrawTarget();
// Graphics start-up: the back buffer, not yet selected on the device. A
// deleted graphic that is the draw target gives way to the front buffer.
void ResetDrawTarget();

void ShowBackBufferAgain();
// PresentFrame without the frame-rate wait, for the library's own
// presentations (repaints, the front buffer, a rebuilt device).
int PresentFrameAtOnce();

// Drawn over every frame before it is presented, over the whole screen,
// unblended and untinted (the on-screen log sets it up); null for none.
using FrameOverlay = void (*)();
void SetFrameOverlay(FrameOverlay overlay);

}  // namespace Velkor
