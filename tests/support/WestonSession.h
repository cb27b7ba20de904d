#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/HostProcess.h"
#include "support/TestSupport.h"
#include "support/XwdImage.h"

namespace klv::test {

// A Wayland compositor of the test's own: weston with its X11 back end on the
// X server `xDisplay`, two 1280 × 720 outputs ("screen0" and "screen1", side
// by side in weston's layout) drawn by the CPU, no panel, and a private
// XDG_RUNTIME_DIR. Weston draws each output into a window of the X server,
// which the session puts side by side too (the X screen must be 2560 × 720
// or larger) so that each can be grabbed whole. When weston cannot start,
// `failure()` says why.
class WestonSession {
public:
    static constexpr int outputWidth = 1280;
    static constexpr int outputHeight = 720;

    explicit WestonSession(const std::string& xDisplay);
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // What a client needs to run in this session, GTK's back end among it.
    std::map<std::string, std::string> clientEnvironment() const;

    // A screenshot of output 0 or 1 as it is now.
    std::optional<XwdImage> screenshot(int output) const;

private:
    TemporaryDirectory runtimeDir;
    TemporaryDirectory workDir;
    std::string xDisplay;
    std::string socketName = "klv-weston";
    std::unique_ptr<HostProcess> weston;
    unsigned long outputWindows[2] = {0, 0};
    std::string failure_;
};

}  // namespace klv::test
