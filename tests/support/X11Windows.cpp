/*
 * Inspects and steers the windows of an X server through a connection of its own. Titles are the
 * key: findWindow walks the tree below the root for the first match, and find, requestClose,
 * focus, iconify and move all start from it. The actions send a request and return, so their
 * effect may show only in a later query. Watching takes two calls: watchUnmaps subscribes, and
 * unmapped collects what has arrived since.
 */
#include "support/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace klv::test {
namespace {

Display* dpy(void* connection) { return static_cast<Display*>(connection); }

// Reads _NET_WM_NAME as UTF-8 only; a window without it gets an empty title, even if it has the
// older WM_NAME. The length of 1024 counts 32-bit units, so titles are cut at 4096 bytes.
std::string titleOf(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Every window below the root, depth first: a window manager reparents the
// clients into frames of its own.
void forEachWindow(Display* display, Window parent, const std::function<void(Window)>& visit) {
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Fails when the window has gone in the meantime; its branch is then left out.
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return;
    std::vector<Window> list(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : list) {
        // A parent comes before its children, and siblings come from the bottom of the stack to
        // the top, which decides what findWindow takes as the first match.
        visit(child);
        forEachWindow(display, child, visit);
    }
}

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    // IsViewable needs every ancestor to be mapped as well, so a client in an unmapped frame does
    // not count.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const WindowFacts& facts) {
    stream << "window 0x" << std::hex << facts.id << std::dec << " at " << facts.x << "," << facts.y << " size "
           << facts.width << "x" << facts.height << (facts.viewable ? ", viewable" : ", not viewable")
           << (facts.decorated ? "" : ", undecorated") << (facts.onAllDesktops ? ", on all desktops" : "")
           << ", states:";
    for (const std::string& state : facts.states) stream << " " << state;
    return stream;
}

X11Windows::X11Windows(const std::string& display) {
    // Windows come and go while they are looked at: a request about one
    // that is gone fails, which Xlib's own handler would turn into an exit.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    // The handler above applies to the whole process and outlives this object. A failed open
    // leaves a null connection, for which the queries give 0 or nothing.
    connection = XOpenDisplay(display.c_str());
}

X11Windows::~X11Windows() {
    if (connection != nullptr) XCloseDisplay(dpy(connection));
}

int X11Windows::rootWidth() const {
    return connection != nullptr ? DisplayWidth(dpy(connection), DefaultScreen(dpy(connection))) : 0;
}

int X11Windows::rootHeight() const {
    return connection != nullptr ? DisplayHeight(dpy(connection), DefaultScreen(dpy(connection))) : 0;
}

int X11Windows::countViewable(const std::string& title) {
    if (connection == nullptr) return 0;
    Display* display = dpy(connection);
    int count = 0;
    forEachWindow(display, DefaultRootWindow(display), [&](Window window) {
        if (titleOf(display, window) == title && isViewable(display, window)) ++count;
    });
    return count;
}

unsigned long X11Windows::findWindow(const std::string& title, bool viewableOnly) {
    if (connection == nullptr) return 0;
    Display* display = dpy(connection);
    // 0 is never a window's id, so it can stand for no match. It is also the answer without a
    // connection, so callers that stop at 0 need no connection check of their own.
    Window found = 0;
    forEachWindow(display, DefaultRootWindow(display), [&](Window window) {
        if (found == 0 && titleOf(display, window) == title && (!viewableOnly || isViewable(display, window))) {
            found = window;
        }
    });
    return found;
}

std::optional<WindowFacts> X11Windows::find(const std::string& title, bool viewableOnly) {
    const Window window = findWindow(title, viewableOnly);
    if (window == 0) return std::nullopt;
    Display* display = dpy(connection);
    WindowFacts facts;
    facts.id = window;
    Window owner = 0;
    if (XGetTransientForHint(display, window, &owner)) facts.transientFor = owner;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    facts.viewable = attributes.map_state == IsViewable;
    facts.width = attributes.width;
    facts.height = attributes.height;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own origin gives root coordinates: a client at 1,20 inside a
    // borderless frame at 100,50 is at 101,70.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &facts.x, &facts.y, &child);

    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, which is also the
        // size of Atom.
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long index = 0; index < count; ++index) {
            char* name = XGetAtomName(display, atoms[index]);
            facts.states.insert(name);
            XFree(name);
        }
        XFree(data);
    }
    data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // The low 32 bits decide, because a 64-bit long can hold the value sign-extended, as
        // 0xFFFFFFFFFFFFFFFF.
        facts.onAllDesktops = count == 1 && (*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
        XFree(data);
    }
    // Relies on the states read above; either sign is enough.
    facts.onAllDesktops = facts.onAllDesktops || facts.states.contains("_NET_WM_STATE_STICKY");
    data = nullptr;
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(display, window, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // The first fields are flags, functions and decorations: 2, 0, 0 means undecorated, while
        // 0, 0, 0 leaves decorated at its default of true.
        auto* hints = reinterpret_cast<unsigned long*>(data);
        // flags bit 1: the decorations field is set; 0 decorations: none.
        if (count >= 3 && (hints[0] & 2) != 0 && hints[2] == 0) facts.decorated = false;
        XFree(data);
    }
    return facts;
}

unsigned long X11Windows::activeWindow() {
    if (connection == nullptr) return 0;
    Display* display = dpy(connection);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0,
                           1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 1) active = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return active;
}

void X11Windows::watchUnmaps() {
    if (connection == nullptr) return;
    Display* display = dpy(connection);
    unmapped_.clear();
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Waits until the server has handled the selection, so an unmap that follows this call is not
    // missed.
    XSync(display, False);
}

std::vector<unsigned long> X11Windows::unmapped() {
    if (connection == nullptr) return {};
    Display* display = dpy(connection);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        Window window = 0;
        if (event.type == UnmapNotify) window = event.xunmap.window;
        if (event.type == DestroyNotify) window = event.xdestroywindow.window;
        // Destroying a mapped window brings an UnmapNotify and then a DestroyNotify for the same
        // id; the second adds nothing. The list grows from call to call until watchUnmaps clears
        // it.
        if (window != 0 && std::find(unmapped_.begin(), unmapped_.end(), window) == unmapped_.end()) {
            unmapped_.push_back(window);
        }
    }
    return unmapped_;
}

bool X11Windows::requestClose(const std::string& title) {
    const Window window = findWindow(title);
    if (window == 0) return false;
    Display* display = dpy(connection);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window, which
    // decides what to do. A result of true thus means sent, not closed.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Nothing here waits for a reply, so without the flush the message could stay in Xlib's
    // buffer.
    XFlush(display);
    return true;
}

bool X11Windows::focus(const std::string& title) {
    const Window window = findWindow(title);
    if (window == 0) return false;
    // The server refuses the focus to a window that is not viewable, and findWindow skips those by
    // default. If the window is hidden later, the focus goes to its parent.
    XSetInputFocus(dpy(connection), window, RevertToParent, CurrentTime);
    XFlush(dpy(connection));
    return true;
}

bool X11Windows::iconify(const std::string& title) {
    const Window window = findWindow(title);
    if (window == 0) return false;
    Display* display = dpy(connection);
    // A WM_CHANGE_STATE message to the root window, which the window manager acts on.
    const bool sent = XIconifyWindow(display, window, DefaultScreen(display)) != 0;
    XFlush(display);
    return sent;
}

bool X11Windows::move(const std::string& title, int x, int y) {
    const Window window = findWindow(title);
    if (window == 0) return false;
    // A window manager can intercept the move and place the window elsewhere, so the position has
    // to be read back with find.
    XMoveWindow(dpy(connection), window, x, y);
    XFlush(dpy(connection));
    return true;
}

}  // namespace klv::test
