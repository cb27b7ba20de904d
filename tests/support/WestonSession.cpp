#include "support/WestonSession.h"

#include <signal.h>
#include <sys/stat.h>

#include "support/X11Windows.h"

namespace klv::test {

using namespace std::chrono_literals;

namespace {

// No panel, so that an output's whole area is the clients', no screen lock
// and no idle blanking during a long test.
constexpr const char* westonConfig = "[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n";

std::string outputTitle(int output) { return "Weston Compositor - screen" + std::to_string(output); }

}  // namespace

WestonSession::WestonSession(const std::string& xDisplay) : xDisplay(xDisplay) {
    if (!std::filesystem::exists("/usr/bin/weston") || !std::filesystem::exists("/usr/bin/xwd")) {
        failure_ = "weston or xwd is missing (scripts/install-deps.sh installs them)";
        return;
    }
    // Wayland clients refuse a runtime directory that others can read.
    ::chmod(runtimeDir.path().c_str(), 0700);
    writeFile(workDir.path() / "weston.ini", westonConfig);
    weston = std::make_unique<HostProcess>(
        std::vector<std::string>{"/usr/bin/weston", "--backend=x11-backend.so", "--output-count=2", "--use-pixman",
                                 "--width=" + std::to_string(outputWidth), "--height=" + std::to_string(outputHeight),
                                 "--socket=" + socketName, "--config=" + (workDir.path() / "weston.ini").string()},
        std::map<std::string, std::string>{{"DISPLAY", xDisplay},
                                           {"XDG_RUNTIME_DIR", runtimeDir.path().string()},
                                           {"WAYLAND_DISPLAY", ""}},
        workDir.path(), ErrorStream::captured);
    X11Windows windows(xDisplay);
    const bool started = waitFor(
        [&] {
            if (weston->waitForExit(1ms)) return true;
            return std::filesystem::exists(runtimeDir.path() / socketName) && windows.find(outputTitle(0)) &&
                   windows.find(outputTitle(1));
        },
        30s);
    if (!started || weston->waitForExit(0ms)) {
        failure_ = "weston did not start: " + weston->errors();
        return;
    }
    // Both output windows open at the X screen's corner, one over the other;
    // moved apart, weston redraws the one that comes into view. (A window
    // manager on the X server may frame them, a little further on.)
    windows.move(outputTitle(1), outputWidth, 0);
    const bool apart = waitFor(
        [&] {
            const auto second = windows.find(outputTitle(1));
            return second && second->x >= outputWidth;
        },
        10s);
    for (int output : {0, 1}) {
        if (const auto facts = windows.find(outputTitle(output))) outputWindows[output] = facts->id;
    }
    if (!apart) {
        failure_ = "weston's output windows could not be put side by side";
        return;
    }
    // A new window goes to the output under the pointer: the first one. In
    // its corner, the pointer covers no window's content in a screenshot.
    HostProcess pointer({"/usr/bin/xdotool", "mousemove", "0", "0"}, {{"DISPLAY", xDisplay}});
    if (pointer.waitForExit(30s) != 0) failure_ = "xdotool could not move the pointer onto the first output";
}

WestonSession::~WestonSession() {
    if (weston) weston->stop(SIGTERM, 10s);
}

std::map<std::string, std::string> WestonSession::clientEnvironment() const {
    return {{"GDK_BACKEND", "wayland"},
            {"WAYLAND_DISPLAY", socketName},
            {"XDG_RUNTIME_DIR", runtimeDir.path().string()},
            // The client must not fall back to the X server weston runs on.
            {"DISPLAY", ""}};
}

std::optional<XwdImage> WestonSession::screenshot(int output) const {
    const auto file = workDir.path() / ("screen" + std::to_string(output) + ".xwd");
    HostProcess xwd({"/usr/bin/xwd", "-silent", "-id", std::to_string(outputWindows[output]), "-out", file.string()},
                    {{"DISPLAY", xDisplay}});
    if (xwd.waitForExit(30s) != 0) return std::nullopt;
    return XwdImage::read(file);
}

}  // namespace klv::test
