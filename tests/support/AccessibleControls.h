#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "support/PrivateDisplay.h"

namespace klv::test {

enum class ControlRole { button, toggleButton, entry };

// The controls of one running process as its accessibility tree (AT-SPI)
// shows them, web page content included: how a test finds where a control of
// the real window is on screen, as assistive software does.
class AccessibleControls {
public:
    explicit AccessibleControls(pid_t pid);

    // The centre of the first control shown on screen with this role and
    // accessible name, read afresh from the process.
    std::optional<ScreenPoint> find(ControlRole role, std::string_view name) const;

private:
    pid_t pid;
};

}  // namespace klv::test
