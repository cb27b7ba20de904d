#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "display/OutputNames.h"

struct zxdg_output_manager_v1;

namespace klv {

// Output names on a Wayland compositor. GDK 3 gives its monitors no
// connector name, so each monitor's wl_output is asked on a registry and an
// event queue of this object's own, apart from GDK's: through xdg-output's
// `name` (version 2 and later); where the compositor has no xdg-output,
// through wl_output's own `name` (version 4), on outputs bound here and
// matched to GDK's by their position.
class WaylandOutputNames : public OutputNames {
public:
    explicit WaylandOutputNames(wl_display* display);
    ~WaylandOutputNames() override;
    WaylandOutputNames(const WaylandOutputNames&) = delete;
    WaylandOutputNames& operator=(const WaylandOutputNames&) = delete;

    std::vector<std::string> connectorNames(const std::vector<GdkMonitor*>& monitors) override;

    // One wl_output bound here, for the compositors without xdg-output.
    struct BoundOutput {
        std::uint32_t version = 0;
        wl_output* output = nullptr;
        int x = 0;
        int y = 0;
        std::string name;
    };

private:
    static void onGlobal(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void* self, wl_registry* registry, std::uint32_t name);

    std::vector<std::string> xdgOutputNames(const std::vector<GdkMonitor*>& monitors);
    std::vector<std::string> boundOutputNames(const std::vector<GdkMonitor*>& monitors);
    void releaseMonitorNames();

    wl_display* display;
    wl_event_queue* queue = nullptr;
    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* manager = nullptr;
    // Every wl_output by registry name; bound only when there is no
    // xdg-output manager.
    std::map<std::uint32_t, BoundOutput> outputs;
    // The xdg-output names of the monitors named so far, each monitor held.
    std::map<GdkMonitor*, std::string> monitorNames;
};

}  // namespace klv
