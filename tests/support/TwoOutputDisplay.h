#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv::test {

// An X server of the test's own with two 1920 × 1080 outputs side by side:
// Xorg with the dummy video driver, DUMMY0 primary at the left and DUMMY1 at
// its right, and openbox as the window manager. Root can start it; when it
// cannot start, `failure()` says why.
class TwoOutputDisplay {
public:
    TwoOutputDisplay();
    ~TwoOutputDisplay();
    TwoOutputDisplay(const TwoOutputDisplay&) = delete;
    TwoOutputDisplay& operator=(const TwoOutputDisplay&) = delete;

    // The value for DISPLAY, such as ":5"; empty when the server did not start.
    const std::string& name() const { return name_; }
    const std::string& failure() const { return failure_; }

    // Plugs the second output in or out, as a cable would.
    bool setSecondOutput(bool connected);

private:
    bool xrandr(std::vector<std::string> arguments);

    TemporaryDirectory directory;
    std::unique_ptr<HostProcess> server;
    std::unique_ptr<HostProcess> windowManager;
    std::string name_;
    std::string failure_;
};

}  // namespace klv::test
