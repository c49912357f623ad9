// The X server's pointer moved from outside the program, on a connection of
// its own: as a pointing device moves it (the test extension) or as another
// program warps it; and its buttons and the keyboard's keys as the devices
// press them. (X11's headers stay out of the tests: their macros clash with
// ordinary names.)
#pragma once

#include <memory>

// A connection of its own to the display (as a Display*), or null without a
// display that has the test extension.
void* OpenTestExtensionConnection();

class ServerPointer {
public:
    // null without a display that has the test extension.
    static std::unique_ptr<ServerPointer> Open();
    ~ServerPointer();
    ServerPointer(const ServerPointer&) = delete;
    ServerPointer& operator=(const ServerPointer&) = delete;

    // Each returns once the server has moved the pointer to the screen
    // position.
    void MoveAsDevice(int x, int y);
    void Warp(int x, int y);
    // Each returns once the server has taken the press or release. Buttons
    // 4 and 5 turn the wheel away from and towards the user, 6 and 7 the
    // horizontal one left and right. A key by its key symbol's name ("a").
    void PressButton(int button, bool down);
    void PressKey(const char* keySymbol, bool down);

private:
    explicit ServerPointer(void* display) : display_(display) {}
    void* display_;
};
