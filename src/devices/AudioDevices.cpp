#include "devices/AudioDevices.h"

// Only the types and constants of libpulse are used here; its functions are
// looked up at run time.
#include <pulse/pulseaudio.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/SharedLibrary.h"

namespace klv::AudioDevices {
namespace {

using Clock = std::chrono::steady_clock;

// The libpulse functions a listing calls, from the library loaded on the
// first listing. Loading it lazily keeps it and the codec libraries it pulls
// in out of the start-up path.
struct PulseLibrary {
    decltype(&pa_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_mainloop_get_api) mainloopGetApi = nullptr;
    decltype(&pa_mainloop_prepare) mainloopPrepare = nullptr;
    decltype(&pa_mainloop_poll) mainloopPoll = nullptr;
    decltype(&pa_mainloop_dispatch) mainloopDispatch = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_context_get_state) contextGetState = nullptr;
    decltype(&pa_context_get_server_info) contextGetServerInfo = nullptr;
    decltype(&pa_context_get_source_info_list) contextGetSourceInfoList = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
};

// Null when libpulse cannot be loaded; a machine without it has no inputs to
// list. It stays loaded until the process ends.
const PulseLibrary* pulseLibrary() {
    static const PulseLibrary* const library = []() -> const PulseLibrary* {
        void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static PulseLibrary functions;
        const bool complete =
            lookUpSymbol(handle, "pa_mainloop_new", functions.mainloopNew) &&
            lookUpSymbol(handle, "pa_mainloop_free", functions.mainloopFree) &&
            lookUpSymbol(handle, "pa_mainloop_get_api", functions.mainloopGetApi) &&
            lookUpSymbol(handle, "pa_mainloop_prepare", functions.mainloopPrepare) &&
            lookUpSymbol(handle, "pa_mainloop_poll", functions.mainloopPoll) &&
            lookUpSymbol(handle, "pa_mainloop_dispatch", functions.mainloopDispatch) &&
            lookUpSymbol(handle, "pa_context_new", functions.contextNew) &&
            lookUpSymbol(handle, "pa_context_connect", functions.contextConnect) &&
            lookUpSymbol(handle, "pa_context_disconnect", functions.contextDisconnect) &&
            lookUpSymbol(handle, "pa_context_unref", functions.contextUnref) &&
            lookUpSymbol(handle, "pa_context_get_state", functions.contextGetState) &&
            lookUpSymbol(handle, "pa_context_get_server_info", functions.contextGetServerInfo) &&
            lookUpSymbol(handle, "pa_context_get_source_info_list", functions.contextGetSourceInfoList) &&
            lookUpSymbol(handle, "pa_operation_unref", functions.operationUnref);
        return complete ? &functions : nullptr;
    }();
    return library;
}

// Everything the callbacks of one listing fill in.
struct Listing {
    std::optional<std::string> defaultSource;
    bool serverInfoDone = false;
    bool sourcesDone = false;
    std::vector<Dict> devices;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto& listing = *static_cast<Listing*>(data);
    if (info != nullptr && info->default_source_name != nullptr) listing.defaultSource = info->default_source_name;
    listing.serverInfoDone = true;
}

void onSourceInfo(pa_context*, const pa_source_info* info, int end, void* data) {
    auto& listing = *static_cast<Listing*>(data);
    if (end != 0 || info == nullptr) {
        listing.sourcesDone = true;
        return;
    }
    // A monitor carries what an output plays; it is not an input.
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;
    const int channels = info->sample_spec.channels;
    if (channels < 1) return;
    const std::uint64_t id = std::uint64_t{info->index} + 1;
    Dict entry = Dict::object();
    entry["id"] = id;
    entry["uid"] = info->name != nullptr && *info->name != '\0' ? std::string(info->name) : "audio-" + std::to_string(id);
    entry["name"] = info->description != nullptr && *info->description != '\0' ? std::string(info->description)
                                                                               : "Audio Input " + std::to_string(id);
    entry["channels"] = channels;
    entry["isDefault"] = false;
    listing.devices.push_back(std::move(entry));
}

struct MainLoopDeleter {
    void operator()(pa_mainloop* loop) const { pulseLibrary()->mainloopFree(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const {
        pulseLibrary()->contextDisconnect(context);
        pulseLibrary()->contextUnref(context);
    }
};

// Runs the loop until `done` holds or the deadline passes; false on time-out
// or a failed context.
template <typename Predicate>
bool iterateUntil(const PulseLibrary& pulse, pa_mainloop* loop, pa_context* context, Clock::time_point deadline,
                  Predicate done) {
    while (!done()) {
        const pa_context_state_t state = pulse.contextGetState(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (pulse.mainloopPrepare(loop, static_cast<int>(left.count())) < 0) return false;
        if (pulse.mainloopPoll(loop) < 0) return false;
        if (pulse.mainloopDispatch(loop) < 0) return false;
    }
    return true;
}

}  // namespace

void loadClientLibrary() { pulseLibrary(); }

std::string collationLocaleFromEnvironment() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* set = std::getenv(name);
        if (set != nullptr && *set != '\0') {
            value = set;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return "";
    return value;
}

void sortInputDevices(std::vector<Dict>& devices, const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(localeId.empty() ? icu::Locale::getRoot() : icu::Locale(localeId.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(devices.begin(), devices.end(), [&collator](const Dict& left, const Dict& right) {
        const bool leftDefault = left["isDefault"].get<bool>();
        const bool rightDefault = right["isDefault"].get<bool>();
        if (leftDefault != rightDefault) return leftDefault;
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(icu::UnicodeString::fromUTF8(left["name"].get<std::string>()),
                                 icu::UnicodeString::fromUTF8(right["name"].get<std::string>()),
                                 compareStatus) == UCOL_LESS;
    });
}

std::vector<Dict> listInputDevices(std::chrono::milliseconds connectTimeout) {
    const PulseLibrary* pulse = pulseLibrary();
    if (pulse == nullptr) return {};
    std::unique_ptr<pa_mainloop, MainLoopDeleter> loop(pulse->mainloopNew());
    if (!loop) return {};
    std::unique_ptr<pa_context, ContextDeleter> context(
        pulse->contextNew(pulse->mainloopGetApi(loop.get()), "KLV Varar"));
    if (!context) return {};
    // Never start a sound server of our own just to list its inputs.
    if (pulse->contextConnect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return {};
    const bool ready = iterateUntil(*pulse, loop.get(), context.get(), Clock::now() + connectTimeout, [&] {
        return pulse->contextGetState(context.get()) == PA_CONTEXT_READY;
    });
    if (!ready) return {};

    Listing listing;
    pa_operation* serverInfo = pulse->contextGetServerInfo(context.get(), onServerInfo, &listing);
    pa_operation* sourceInfo = pulse->contextGetSourceInfoList(context.get(), onSourceInfo, &listing);
    if (serverInfo != nullptr) pulse->operationUnref(serverInfo);
    if (sourceInfo != nullptr) pulse->operationUnref(sourceInfo);
    if (serverInfo == nullptr || sourceInfo == nullptr) return {};
    const bool answered = iterateUntil(*pulse, loop.get(), context.get(), Clock::now() + std::chrono::seconds(2),
                                       [&listing] { return listing.serverInfoDone && listing.sourcesDone; });
    if (!answered) return {};
    for (Dict& entry : listing.devices) {
        entry["isDefault"] = listing.defaultSource.has_value() && entry["uid"] == *listing.defaultSource;
    }
    sortInputDevices(listing.devices, collationLocaleFromEnvironment());
    return listing.devices;
}

}  // namespace klv::AudioDevices
