// Tonvia: a one-window program that turns a dropped picture into sound.
#pragma once

namespace Tonvia {

// The whole program: set-up, the frame loop and shutdown. -1 when the
// library cannot start, else 0.
int RunTonvia();

}  // namespace Tonvia
