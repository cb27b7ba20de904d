#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/HostProcess.h"

namespace klv::test {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

struct ScreenSize {
    int width = 1920;
    int height = 1080;
};

// The display number an X server started with "-displayfd 1" writes once it
// accepts connections; empty when it ends or stays silent for 30 s.
std::string displayNumberOf(HostProcess& server);

// An X server of the test's own (Xvfb, 1920 × 1080 unless told), so that no other test's
// window takes the pointer or the keyboard, with real input events sent to it
// through the XTEST extension (xdotool).
class PrivateDisplay {
public:
    explicit PrivateDisplay(ScreenSize size = {});
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // The value for DISPLAY, such as ":3"; empty when the server did not start.
    const std::string& name() const { return name_; }

    bool click(ScreenPoint point);
    // xdotool key names, such as "j", "ctrl+s", "Return".
    bool pressKeys(const std::string& keys);
    bool type(const std::string& text);

private:
    bool runXdotool(std::vector<std::string> arguments);

    std::unique_ptr<HostProcess> server;
    std::string name_;
};

}  // namespace klv::test
