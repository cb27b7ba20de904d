#pragma once

// The parts of libpulse the audio input list uses. Only its types and
// constants are compiled in; its functions are looked up at run time.
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Dict.h"

namespace klv::pulse {

// The libpulse functions the list calls. Loading them lazily keeps the
// library and the codec libraries it pulls in out of the start-up path.
struct Library {
    decltype(&pa_glib_mainloop_new) glibMainloopNew = nullptr;
    decltype(&pa_glib_mainloop_free) glibMainloopFree = nullptr;
    decltype(&pa_glib_mainloop_get_api) glibMainloopGetApi = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_context_get_state) contextGetState = nullptr;
    decltype(&pa_context_set_state_callback) contextSetStateCallback = nullptr;
    decltype(&pa_context_set_subscribe_callback) contextSetSubscribeCallback = nullptr;
    decltype(&pa_context_subscribe) contextSubscribe = nullptr;
    decltype(&pa_context_get_server_info) contextGetServerInfo = nullptr;
    decltype(&pa_context_get_source_info_list) contextGetSourceInfoList = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
};

// Loads libpulse and its GLib main loop adapter on the first call, from any
// thread; null when either cannot be loaded, and a machine without them has
// no inputs to list. They stay loaded until the process ends.
const Library* library();

// The entry of one source, {"id", "uid", "name", "channels", "isDefault"}
// with isDefault false; none for a monitor, which carries what an output
// plays and is not an input, or a source without channels.
std::optional<Dict> inputEntry(const pa_source_info& info);

// Marks the entry whose uid is `defaultSource` and orders the entries, given
// in the server's order, as the console lists them.
void finishInputDevices(std::vector<Dict>& devices, const std::optional<std::string>& defaultSource);

}  // namespace klv::pulse
