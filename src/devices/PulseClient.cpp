/*
 * Loads the PulseAudio client libraries at run time and turns what the server reports into the
 * entries of the audio input list. A caller first needs the function table from library, then
 * feeds each source it receives to inputEntry and gathers the results. Once the default source's
 * name is known, finishInputDevices marks and sorts the whole list. The table is the only state
 * kept between calls.
 */
#include "devices/PulseClient.h"

#include "common/SharedLibrary.h"
#include "devices/AudioDevices.h"

namespace klv::pulse {

const Library* library() {
    // The static runs the lambda once, with concurrent first callers waiting for it. A failure is
    // remembered too: a null result is not tried again.
    static const Library* const loaded = []() -> const Library* {
        void* core = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        void* glib = dlopen("libpulse-mainloop-glib.so.0", RTLD_NOW | RTLD_LOCAL);
        if (core == nullptr || glib == nullptr) return nullptr;
        static Library functions;
        // The chain stops at the first missing symbol, and a partly filled table is never handed
        // out, so callers need no null check on single functions.
        const bool complete =
            lookUpSymbol(glib, "pa_glib_mainloop_new", functions.glibMainloopNew) &&
            lookUpSymbol(glib, "pa_glib_mainloop_free", functions.glibMainloopFree) &&
            lookUpSymbol(glib, "pa_glib_mainloop_get_api", functions.glibMainloopGetApi) &&
            lookUpSymbol(core, "pa_context_new", functions.contextNew) &&
            lookUpSymbol(core, "pa_context_connect", functions.contextConnect) &&
            lookUpSymbol(core, "pa_context_disconnect", functions.contextDisconnect) &&
            lookUpSymbol(core, "pa_context_unref", functions.contextUnref) &&
            lookUpSymbol(core, "pa_context_get_state", functions.contextGetState) &&
            lookUpSymbol(core, "pa_context_set_state_callback", functions.contextSetStateCallback) &&
            lookUpSymbol(core, "pa_context_set_subscribe_callback", functions.contextSetSubscribeCallback) &&
            lookUpSymbol(core, "pa_context_subscribe", functions.contextSubscribe) &&
            lookUpSymbol(core, "pa_context_get_server_info", functions.contextGetServerInfo) &&
            lookUpSymbol(core, "pa_context_get_source_info_list", functions.contextGetSourceInfoList) &&
            lookUpSymbol(core, "pa_operation_unref", functions.operationUnref);
        return complete ? &functions : nullptr;
    }();
    return loaded;
}

std::optional<Dict> inputEntry(const pa_source_info& info) {
    if (info.monitor_of_sink != PA_INVALID_INDEX) return std::nullopt;
    const int channels = info.sample_spec.channels;
    if (channels < 1) return std::nullopt;
    // Index 0 becomes id 1, so no source has id 0. Widening before the addition keeps the largest
    // 32-bit index from wrapping to 0.
    const std::uint64_t id = std::uint64_t{info.index} + 1;
    Dict entry = Dict::object();
    entry["id"] = id;
    // A null or empty name falls back to the id: a nameless source with index 4 gets the uid
    // "audio-5".
    entry["uid"] = info.name != nullptr && *info.name != '\0' ? std::string(info.name) : "audio-" + std::to_string(id);
    entry["name"] = info.description != nullptr && *info.description != '\0' ? std::string(info.description)
                                                                             : "Audio Input " + std::to_string(id);
    entry["channels"] = channels;
    entry["isDefault"] = false;
    return entry;
}

void finishInputDevices(std::vector<Dict>& devices, const std::optional<std::string>& defaultSource) {
    // Every flag is rewritten, so a mark from an earlier call does not linger. Without a default
    // source no entry is marked.
    for (Dict& entry : devices) entry["isDefault"] = defaultSource.has_value() && entry["uid"] == *defaultSource;
    AudioDevices::sortInputDevices(devices, AudioDevices::collationLocaleFromEnvironment());
}

}  // namespace klv::pulse
