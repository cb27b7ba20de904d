#pragma once

#include <optional>
#include <set>
#include <string>

namespace klv::test {

// What a test reads of a top-level window on an X server.
struct WindowFacts {
    int x = 0;  // the client area, in root coordinates
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    std::set<std::string> states;  // _NET_WM_STATE atom names
    bool decorated = true;         // false when _MOTIF_WM_HINTS asks for no decorations
    bool onAllDesktops = false;    // _NET_WM_DESKTOP 0xFFFFFFFF, or the sticky state
    unsigned long id = 0;
    unsigned long transientFor = 0;  // the window it is a dialog of
};

// The windows of an X server, looked at as a window manager would.
class X11Windows {
public:
    explicit X11Windows(const std::string& display);
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool connected() const { return connection != nullptr; }
    int rootWidth() const;
    int rootHeight() const;
    // The number of viewable windows titled exactly `title`.
    int countViewable(const std::string& title);
    // The first viewable window titled exactly `title`.
    std::optional<WindowFacts> find(const std::string& title);
    // Asks the window to close, as a window manager's close button does.
    bool requestClose(const std::string& title);
    bool move(const std::string& title, int x, int y);
    // Gives the window the keyboard, where no window manager does.
    bool focus(const std::string& title);

private:
    unsigned long findWindow(const std::string& title);
    void* connection = nullptr;
};

}  // namespace klv::test
