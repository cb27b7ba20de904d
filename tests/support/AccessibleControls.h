#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/PrivateDisplay.h"

namespace klv::test {

// `alert` is a page's notification; `messageDialog` a window system alert.
enum class ControlRole { button, toggleButton, entry, alert, tab, page, label, messageDialog };

// The controls of one running process as its accessibility tree (AT-SPI)
// shows them, web page content included: how a test finds where a control of
// the real window is on screen, as assistive software does.
class AccessibleControls {
public:
    explicit AccessibleControls(pid_t pid);

    // The centre of the first control shown on screen with this role and
    // accessible name, read afresh from the process.
    std::optional<ScreenPoint> find(ControlRole role, std::string_view name) const;
    // The text of every object shown with this role (an alert's message, all
    // of a page's text).
    std::vector<std::string> shownTexts(ControlRole role) const;

private:
    pid_t pid;
};

}  // namespace klv::test
