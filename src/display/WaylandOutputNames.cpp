#include "display/WaylandOutputNames.h"

#include <gdk/gdkwayland.h>

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace klv {
namespace {

// xdg-output gives the output's name from version 2; 3 is the newest this
// code knows.
constexpr std::uint32_t xdgOutputNameVersion = 2;
constexpr std::uint32_t xdgOutputNewestVersion = 3;
// wl_output sends its name from version 4.
constexpr std::uint32_t wlOutputNameVersion = 4;

const zxdg_output_v1_listener xdgOutputListener{
    .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .logical_size = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* name, zxdg_output_v1*, const char* text) { *static_cast<std::string*>(name) = text; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const wl_output_listener boundOutputListener{
    .geometry = [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                   const char*, const char*, std::int32_t) {
        auto* output = static_cast<WaylandOutputNames::BoundOutput*>(data);
        output->x = x;
        output->y = y;
    },
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, std::int32_t) {},
    .name = [](void* data, wl_output*, const char* text) {
        static_cast<WaylandOutputNames::BoundOutput*>(data)->name = text;
    },
    .description = [](void*, wl_output*, const char*) {},
};

}  // namespace

WaylandOutputNames::WaylandOutputNames(wl_display* display) : display(display) {
    static const wl_registry_listener listener{.global = onGlobal, .global_remove = onGlobalRemove};
    queue = wl_display_create_queue(display);
    // The registry is made on a wrapper bound to this object's queue, so that
    // its events never reach GDK's queue, nor GDK's events this one.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip_queue(display, queue);
}

WaylandOutputNames::~WaylandOutputNames() {
    releaseMonitorNames();
    for (auto& [name, output] : outputs) {
        if (output.output != nullptr) wl_output_release(output.output);
    }
    if (manager != nullptr) zxdg_output_manager_v1_destroy(manager);
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
}

void WaylandOutputNames::onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                  std::uint32_t version) {
    auto* self = static_cast<WaylandOutputNames*>(data);
    if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= xdgOutputNameVersion &&
        self->manager == nullptr) {
        self->manager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, xdgOutputNewestVersion)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        self->outputs[name].version = version;
    }
}

void WaylandOutputNames::onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<WaylandOutputNames*>(data);
    const auto found = self->outputs.find(name);
    if (found == self->outputs.end()) return;
    if (found->second.output != nullptr) wl_output_release(found->second.output);
    self->outputs.erase(found);
}

std::vector<std::string> WaylandOutputNames::connectorNames(const std::vector<GdkMonitor*>& monitors) {
    if (manager != nullptr) return xdgOutputNames(monitors);
    // Outputs plugged in since the last call are announced on this queue.
    wl_display_roundtrip_queue(display, queue);
    return boundOutputNames(monitors);
}

// An output's name never changes while it is there, and asking costs a round
// trip to the compositor on the main thread: only monitors not named before
// are asked.
std::vector<std::string> WaylandOutputNames::xdgOutputNames(const std::vector<GdkMonitor*>& monitors) {
    std::map<GdkMonitor*, std::string> kept;
    std::vector<zxdg_output_v1*> asked;
    for (GdkMonitor* monitor : monitors) {
        if (kept.contains(monitor)) continue;
        if (auto known = monitorNames.extract(monitor)) {
            kept.insert(std::move(known));
            continue;
        }
        wl_output* output = GDK_IS_WAYLAND_MONITOR(monitor) ? gdk_wayland_monitor_get_wl_output(monitor) : nullptr;
        if (output == nullptr) continue;
        // Held while its name is kept, so that no monitor made later takes
        // its address.
        std::string& name = kept.emplace(GDK_MONITOR(g_object_ref(monitor)), std::string()).first->second;
        // Made from the manager, the new object's events come to this queue.
        zxdg_output_v1* xdgOutput = zxdg_output_manager_v1_get_xdg_output(manager, output);
        zxdg_output_v1_add_listener(xdgOutput, &xdgOutputListener, &name);
        asked.push_back(xdgOutput);
    }
    // The compositor sends an output's description as soon as it is asked for.
    if (!asked.empty()) wl_display_roundtrip_queue(display, queue);
    for (zxdg_output_v1* xdgOutput : asked) zxdg_output_v1_destroy(xdgOutput);
    // A monitor the compositor gave no name is asked again next time.
    std::erase_if(kept, [](const auto& entry) {
        if (!entry.second.empty()) return false;
        g_object_unref(entry.first);
        return true;
    });
    // What is left of the last call's names are monitors that are gone.
    releaseMonitorNames();
    monitorNames = std::move(kept);
    std::vector<std::string> names;
    for (GdkMonitor* monitor : monitors) {
        const auto found = monitorNames.find(monitor);
        names.push_back(found != monitorNames.end() ? found->second : std::string());
    }
    return names;
}

void WaylandOutputNames::releaseMonitorNames() {
    for (const auto& [monitor, name] : monitorNames) g_object_unref(monitor);
    monitorNames.clear();
}

std::vector<std::string> WaylandOutputNames::boundOutputNames(const std::vector<GdkMonitor*>& monitors) {
    bool bound = false;
    for (auto& [name, output] : outputs) {
        if (output.output != nullptr || output.version < wlOutputNameVersion) continue;
        output.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface,
                                                                 wlOutputNameVersion));
        wl_output_add_listener(output.output, &boundOutputListener, &output);
        bound = true;
    }
    if (bound) wl_display_roundtrip_queue(display, queue);
    std::vector<std::string> names;
    for (GdkMonitor* monitor : monitors) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        std::string name;
        for (const auto& [registryName, output] : outputs) {
            if (output.output != nullptr && output.x == geometry.x && output.y == geometry.y) name = output.name;
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace klv
