/*
 * Chooses where monitor names come from by window system: a Wayland display has its compositor
 * asked over GDK's own connection, and any other display, or none, falls back to GDK's model
 * strings.
 */
#include "display/OutputNames.h"

#include <gdk/gdkwayland.h>

#include "display/WaylandOutputNames.h"

namespace klv {
namespace {

// On X11 GDK's model string is the output's connector name, such as "HDMI-1".
class ModelOutputNames : public OutputNames {
public:
    std::vector<std::string> connectorNames(const std::vector<GdkMonitor*>& monitors) override {
        std::vector<std::string> names;
        for (GdkMonitor* monitor : monitors) {
            const char* model = gdk_monitor_get_model(monitor);
            // A monitor without a model still gets an entry, an empty one, so that names and
            // monitors keep the same indexes.
            names.emplace_back(model != nullptr ? model : "");
        }
        return names;
    }
};

}  // namespace

std::unique_ptr<OutputNames> outputNamesFor(GdkDisplay* display) {
    if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
        return std::make_unique<WaylandOutputNames>(gdk_wayland_display_get_wl_display(display));
    }
    return std::make_unique<ModelOutputNames>();
}

}  // namespace klv
