// The X server's desktop as another program sees it, on a connection of its
// own: keys typed through the server's test extension, and the windows by
// the name the window manager shows. (X11's headers stay out of the tests:
// their macros clash with ordinary names.)
#pragma once

#include <memory>
#include <string>

class ServerDesktop {
public:
    // null without a display that has the test extension.
    static std::unique_ptr<ServerDesktop> Open();
    ~ServerDesktop();
    ServerDesktop(const ServerDesktop&) = delete;
    ServerDesktop& operator=(const ServerDesktop&) = delete;

    // Presses and releases the key that types the keysym (by its X name, as
    // "a", "B", "eacute"), with Shift held when the keysym lies on the key's
    // shifted level. A keysym no key has is first given to a spare key, as a
    // keyboard layout places it. false when the server refused.
    bool Type(const char* keysymName);
    // The id of a top-level window whose name (_NET_WM_NAME, else WM_NAME)
    // is these UTF-8 bytes, or 0.
    unsigned long FindWindowNamed(const std::string& utf8Name);

private:
    explicit ServerDesktop(void* display) : display_(display) {}
    void* display_;
};
