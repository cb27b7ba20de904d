#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace klv {

// The connector names of a window system's outputs ("HDMI-A-1"), which name
// a display the same way on every launch.
class OutputNames {
public:
    virtual ~OutputNames() = default;
    // The name of each of `monitors`, at the same index; empty where the
    // window system gives none.
    virtual std::vector<std::string> connectorNames(const std::vector<GdkMonitor*>& monitors) = 0;
};

// The names as `display`'s window system gives them: GDK's model string on
// X11, the output's own name on Wayland, where GDK's model is not one.
std::unique_ptr<OutputNames> outputNamesFor(GdkDisplay* display);

}  // namespace klv
