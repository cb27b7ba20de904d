/*
 * Copies GDK's monitors into plain DisplayInfo values and finds which of them holds a window.
 * current() fills displays and monitorNumbers in step, so one index serves both: the first holds
 * the values, the second leads back to GDK's own numbering. Those numbers hold until the monitors
 * change, so a list is for use at once, not for keeping.
 */
#include "display/MonitorList.h"

#include "display/OutputNames.h"

#include <gdk/gdkwayland.h>

namespace klv {
namespace {

DisplayRect rectOf(const GdkRectangle& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

std::string nameOf(GdkMonitor* monitor) {
    const char* manufacturer = gdk_monitor_get_manufacturer(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    std::string name = manufacturer != nullptr ? manufacturer : "";
    // The space goes in only between two parts, so a model without a manufacturer has no leading
    // blank; with neither, the name is empty.
    if (model != nullptr && *model != '\0') name += (name.empty() ? "" : " ") + std::string(model);
    return name;
}

}  // namespace

MonitorList MonitorList::current(OutputNames& names) {
    MonitorList list;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return list;
    const int count = gdk_display_get_n_monitors(display);
    std::vector<int> order;
    for (int number = 0; number < count; ++number) {
        // Primary goes to the front, the rest keep GDK's order: with number 2 primary, 0, 1, 2
        // becomes 2, 0, 1. The layout functions treat the first display as the main one.
        if (gdk_monitor_is_primary(gdk_display_get_monitor(display, number))) order.insert(order.begin(), number);
        else order.push_back(number);
    }
    std::vector<GdkMonitor*> monitors;
    for (int number : order) monitors.push_back(gdk_display_get_monitor(display, number));
    const std::vector<std::string> connectors = names.connectorNames(monitors);
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        GdkMonitor* monitor = monitors[index];
        GdkRectangle geometry;
        GdkRectangle workarea;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workarea);
        list.displays.push_back(DisplayInfo{
            .id = displayIdentifier(connectors[index]),
            .name = nameOf(monitor),
            .frame = rectOf(geometry),
            .visibleFrame = rectOf(workarea),
            .scaleFactor = static_cast<double>(gdk_monitor_get_scale_factor(monitor)),
            .isPrimary = gdk_monitor_is_primary(monitor) != FALSE,
        });
        list.monitorNumbers.push_back(order[index]);
    }
    return list;
}

std::optional<std::size_t> MonitorList::displayOf(GtkWindow* window) const {
    // A window not yet realized or currently hidden is on no display, so callers fall back as if
    // there were none.
    if (window == nullptr || !gtk_widget_get_realized(GTK_WIDGET(window))) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (display == nullptr || surface == nullptr || !gdk_window_is_visible(surface)) return std::nullopt;
    // A Wayland client does not know where its window is, only which output
    // it entered last: GDK's answer is all there is.
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface);
        for (std::size_t index = 0; index < monitorNumbers.size(); ++index) {
            // The list's order can differ from GDK's, so the monitor is matched through its stored
            // number.
            if (gdk_display_get_monitor(display, monitorNumbers[index]) == monitor) return index;
        }
        return std::nullopt;
    }
    // The window itself, without the shadows around it, which may reach onto
    // the next display.
    int x = 0;
    int y = 0;
    gdk_window_get_origin(surface, &x, &y);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    // The margins are taken as equal on opposite sides: a surface 1452 wide around a window of
    // 1400 gives 26, so an origin of 1894 puts the window at 1920.
    const int left = (gdk_window_get_width(surface) - width) / 2;
    const int top = (gdk_window_get_height(surface) - height) / 2;
    return displayHoldingMost(displays, {x + left, y + top, width, height});
}

}  // namespace klv
