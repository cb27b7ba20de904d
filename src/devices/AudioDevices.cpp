#include "devices/AudioDevices.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "devices/PulseClient.h"

namespace klv::AudioDevices {
namespace {

using Clock = std::chrono::steady_clock;

using pulse::Library;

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
    if (std::optional<Dict> entry = pulse::inputEntry(*info)) listing.devices.push_back(std::move(*entry));
}

struct MainLoopDeleter {
    void operator()(pa_mainloop* loop) const { pulse::library()->mainloopFree(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const {
        pulse::library()->contextDisconnect(context);
        pulse::library()->contextUnref(context);
    }
};

// Runs the loop until `done` holds or the deadline passes; false on time-out
// or a failed context.
template <typename Predicate>
bool iterateUntil(const Library& pulse, pa_mainloop* loop, pa_context* context, Clock::time_point deadline,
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

void loadClientLibrary() { pulse::library(); }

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
    const Library* pulse = pulse::library();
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
    pulse::finishInputDevices(listing.devices, listing.defaultSource);
    return listing.devices;
}

}  // namespace klv::AudioDevices
