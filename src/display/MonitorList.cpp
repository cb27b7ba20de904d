/*
 * Takes a snapshot of GDK's monitors as plain display records and finds the record a window
 * belongs to. current() fills two vectors in step, and displayOf() goes back from a window to its
 * GDK monitor, then to the stored number and its index. The numbers are looked up in GDK again on
 * each call, so a snapshot fits only the set of monitors it was taken from; take a new one after a
 * change.
 */
#include "display/MonitorList.h"

namespace klv {
namespace {

DisplayRect rectOf(const GdkRectangle& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

std::string nameOf(GdkMonitor* monitor) {
    const char* manufacturer = gdk_monitor_get_manufacturer(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    std::string name = manufacturer != nullptr ? manufacturer : "";
    // The space goes in only between two non-empty parts: a missing manufacturer leaves just the
    // model, and with neither the name is empty.
    if (model != nullptr && *model != '\0') name += (name.empty() ? "" : " ") + std::string(model);
    return name;
}

}  // namespace

MonitorList MonitorList::current() {
    MonitorList list;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return list;
    const int count = gdk_display_get_n_monitors(display);
    std::vector<int> order;
    for (int number = 0; number < count; ++number) {
        // With monitors 0, 1 and 2 and number 1 primary, the order becomes 1, 0, 2. With no
        // primary, GDK's own order stands.
        if (gdk_monitor_is_primary(gdk_display_get_monitor(display, number))) order.insert(order.begin(), number);
        else order.push_back(number);
    }
    for (int number : order) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, number);
        GdkRectangle geometry;
        GdkRectangle workarea;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workarea);
        // On X11 the model is the output's connector name, such as "HDMI-1".
        const char* connector = gdk_monitor_get_model(monitor);
        list.displays.push_back(DisplayInfo{
            .id = displayIdentifier(connector != nullptr ? connector : ""),
            .name = nameOf(monitor),
            .frame = rectOf(geometry),
            .visibleFrame = rectOf(workarea),
            .scaleFactor = static_cast<double>(gdk_monitor_get_scale_factor(monitor)),
            .isPrimary = gdk_monitor_is_primary(monitor) != FALSE,
        });
        list.monitorNumbers.push_back(number);
    }
    return list;
}

std::optional<std::size_t> MonitorList::displayOf(GtkWindow* window) const {
    // A window that is not yet realized has no GdkWindow to locate, so it is on no display.
    if (window == nullptr || !gtk_widget_get_realized(GTK_WIDGET(window))) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (display == nullptr || surface == nullptr || !gdk_window_is_visible(surface)) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface);
    for (std::size_t index = 0; index < monitorNumbers.size(); ++index) {
        // GDK hands out the same object for a monitor while it is attached, so comparing pointers
        // is enough. A monitor that the snapshot lacks ends in none.
        if (gdk_display_get_monitor(display, monitorNumbers[index]) == monitor) return index;
    }
    return std::nullopt;
}

}  // namespace klv
