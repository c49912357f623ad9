// Tonvia: a one-window program that turns a dropped picture into sound.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Tonvia {

// What the status lines and the play button show at the end of a frame.
struct FrameState {
    bool loaded;              // a picture has been turned into sound and is shown
    bool playing;             // the play button is lit
    std::string outputName;   // "Now Playing... %s"
    size_t dataSize;          // "Data Size... %d": the wave image's length
    int sound;                // the sound handle, -1 for none
    std::string refusal;      // why the last drop was refused, under the prompt
};

// The program as its set-up, frames and shutdown, so that a test can drive
// it one frame at a time.
class Program {
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // -1 when the library cannot start (there is then nothing to shut down).
    // A picture's path (CP932) is loaded as if it had been dropped.
    int SetUp(const std::string& picture = {});
    // Whether the frame loop goes on: the set-up's pump, then each frame's
    // clear, Escape and pump.
    bool IsRunning() const;
    void RunFrame();
    void ShutDown();
    FrameState Observe() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole program: set-up, the frame loop and shutdown, starting with the
// picture when one is given. -1 when the library cannot start, else 0.
int RunTonvia(const std::string& picture = {});

}  // namespace Tonvia
