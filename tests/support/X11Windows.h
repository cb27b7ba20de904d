#pragma once

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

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

// Where the window is and what state it is in, for a failed check's message.
std::ostream& operator<<(std::ostream& stream, const WindowFacts& facts);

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
    // The first viewable window titled exactly `title`; with `viewableOnly`
    // false, also one that is not shown, such as a minimised window.
    std::optional<WindowFacts> find(const std::string& title, bool viewableOnly = true);
    // The window the window manager names as active (_NET_ACTIVE_WINDOW), 0 for none.
    unsigned long activeWindow();
    // Asks the window to close, as a window manager's close button does.
    bool requestClose(const std::string& title);
    bool move(const std::string& title, int x, int y);
    // Asks the window manager to minimise the window, as its minimise button does.
    bool iconify(const std::string& title);
    // Gives the window the keyboard, where no window manager does.
    bool focus(const std::string& title);
    // From now on, notes each child of the root window that is unmapped or
    // destroyed: a client's own window where no window manager runs, a frame
    // where one does.
    void watchUnmaps();
    // The windows noted since watchUnmaps, each once, in the order the server
    // unmapped them: a window its client took down comes before the ones the
    // server takes down when the client disconnects.
    std::vector<unsigned long> unmapped();

private:
    unsigned long findWindow(const std::string& title, bool viewableOnly = true);
    void* connection = nullptr;
    std::vector<unsigned long> unmapped_;
};

}  // namespace klv::test
