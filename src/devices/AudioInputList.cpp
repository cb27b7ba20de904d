/*
 * Keeps the list of audio inputs current through callbacks on GLib's main loop. An idle source
 * starts the first connection; once the context is ready, the code subscribes to events and
 * requests the server info and the sources, and the two replies together complete a listing that
 * replaces the old one. A failed, lost or timed-out connection leads to a new attempt by timer.
 * The callbacks and methods share the flags and source ids without a lock, since they run on one
 * thread.
 */
#include "devices/AudioInputList.h"

#include "devices/PulseClient.h"

namespace klv {

// Static members of a nested class, so that the C callbacks reach the list's
// private methods while the header stays free of libpulse's types. Each
// callback from libpulse names its context, and one from a context already
// given up on is ignored.
struct AudioInputList::Callbacks {
    static gboolean onConnectDue(gpointer data) {
        auto& list = *static_cast<AudioInputList*>(data);
        // Cleared before connecting, because scheduleRetry does nothing while an id is set and
        // connect may need a retry. GLib removes the source on return, so a kept id would be
        // stale.
        list.connectSource = 0;
        list.connect();
        return G_SOURCE_REMOVE;
    }

    static gboolean onConnectTimedOut(gpointer data) {
        auto& list = *static_cast<AudioInputList*>(data);
        list.timeoutSource = 0;
        // The device list needs no clearing here: it is filled only after the context is ready,
        // when this timer is already cancelled, and a lost connection empties it.
        list.disconnect();
        list.scheduleRetry();
        return G_SOURCE_REMOVE;
    }

    static void onStateChanged(pa_context* context, void* data) {
        auto& list = *static_cast<AudioInputList*>(data);
        if (context != list.context) return;
        const pa_context_state_t state = pulse::library()->contextGetState(context);
        if (state == PA_CONTEXT_READY) {
            list.cancelTimeout();
            // Subscribing comes before listing, so a change made while the listing runs still
            // brings an event and a second listing.
            list.subscribe();
            list.refresh();
        } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            // The context is dropped by the next attempt, not from inside its
            // own callback.
            list.cancelTimeout();
            list.refreshing = false;
            list.replaceDevices({});
            list.scheduleRetry();
        }
    }

    static void onSubscriptionEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* data) {
        auto& list = *static_cast<AudioInputList*>(data);
        if (context != list.context) return;
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER) list.refresh();
    }

    static void onServerInfo(pa_context* context, const pa_server_info* info, void* data) {
        auto& list = *static_cast<AudioInputList*>(data);
        if (context != list.context || !list.refreshing) return;
        // A failed request gives a null info; the listing then completes without a default.
        if (info != nullptr && info->default_source_name != nullptr) list.defaultSource = info->default_source_name;
        list.serverInfoDone = true;
        if (list.sourcesDone) list.finishRefresh();
    }

    static void onSourceInfo(pa_context* context, const pa_source_info* info, int end, void* data) {
        auto& list = *static_cast<AudioInputList*>(data);
        if (context != list.context || !list.refreshing) return;
        // A positive end closes the list and a negative one reports an error. Either way the
        // sources gathered so far count as the listing, so refreshing does not stay set.
        if (end != 0 || info == nullptr) {
            list.sourcesDone = true;
            if (list.serverInfoDone) list.finishRefresh();
            return;
        }
        if (std::optional<Dict> entry = pulse::inputEntry(*info)) list.listed.push_back(std::move(*entry));
    }
};

AudioInputList::AudioInputList(AudioInputListOptions options) : options(options) {
    connectSource = g_idle_add(Callbacks::onConnectDue, this);
}

AudioInputList::~AudioInputList() {
    if (connectSource != 0) g_source_remove(connectSource);
    disconnect();
    // Freed after the context, which uses its API.
    if (mainloop != nullptr) pulse::library()->glibMainloopFree(mainloop);
}

void AudioInputList::loadClientLibrary() { pulse::library(); }

void AudioInputList::connect() {
    // Drops what an earlier attempt left, such as the failed context that onStateChanged keeps in
    // place.
    disconnect();
    const pulse::Library* library = pulse::library();
    if (library == nullptr) return;
    if (mainloop == nullptr) mainloop = library->glibMainloopNew(nullptr);
    context = library->contextNew(library->glibMainloopGetApi(mainloop), "KLV Varar");
    if (context == nullptr) {
        scheduleRetry();
        return;
    }
    library->contextSetStateCallback(context, Callbacks::onStateChanged, this);
    // Never start a sound server of our own just to list its inputs. A
    // server that appears later is found by the retries, whether or not it
    // announces itself on the session bus.
    if (library->contextConnect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        scheduleRetry();
        return;
    }
    timeoutSource = g_timeout_add(static_cast<guint>(options.connectTimeout.count()), Callbacks::onConnectTimedOut, this);
}

void AudioInputList::disconnect() {
    cancelTimeout();
    refreshing = false;
    refreshAgain = false;
    if (context == nullptr) return;
    const pulse::Library& library = *pulse::library();
    // The callbacks go first: disconnecting moves the context to the terminated state, which would
    // otherwise reach onStateChanged, empty the list and schedule a retry.
    library.contextSetStateCallback(context, nullptr, nullptr);
    library.contextSetSubscribeCallback(context, nullptr, nullptr);
    library.contextDisconnect(context);
    library.contextUnref(context);
    context = nullptr;
}

void AudioInputList::cancelTimeout() {
    if (timeoutSource != 0) g_source_remove(timeoutSource);
    timeoutSource = 0;
}

void AudioInputList::scheduleRetry() {
    // A refused connect and a failed state may both ask for a retry; the first request stands, so
    // one attempt is pending at a time. With the default options it comes after 2000 ms.
    if (connectSource != 0) return;
    connectSource = g_timeout_add(static_cast<guint>(options.retryInterval.count()), Callbacks::onConnectDue, this);
}

void AudioInputList::subscribe() {
    const pulse::Library& library = *pulse::library();
    library.contextSetSubscribeCallback(context, Callbacks::onSubscriptionEvent, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* operation = library.contextSubscribe(context, mask, nullptr, nullptr)) {
        // Gives up our reference only; the request itself runs on.
        library.operationUnref(operation);
    }
}

void AudioInputList::refresh() {
    // Three events during one listing set the same flag three times and so lead to one further
    // listing, not three.
    if (refreshing) {
        refreshAgain = true;
        return;
    }
    const pulse::Library& library = *pulse::library();
    refreshing = true;
    serverInfoDone = false;
    sourcesDone = false;
    defaultSource.reset();
    listed.clear();
    // The server answers in order, so the default comes before the sources
    // it is matched against.
    pa_operation* serverInfo = library.contextGetServerInfo(context, Callbacks::onServerInfo, this);
    pa_operation* sourceInfo = library.contextGetSourceInfoList(context, Callbacks::onSourceInfo, this);
    if (serverInfo != nullptr) library.operationUnref(serverInfo);
    if (sourceInfo != nullptr) library.operationUnref(sourceInfo);
    // Only a failing context refuses a request; its state change follows.
    if (serverInfo == nullptr || sourceInfo == nullptr) refreshing = false;
}

void AudioInputList::finishRefresh() {
    // Cleared first, since the refresh below would otherwise take this listing for a running one
    // and merely set refreshAgain.
    refreshing = false;
    pulse::finishInputDevices(listed, defaultSource);
    replaceDevices(std::move(listed));
    listed.clear();
    if (refreshAgain) {
        refreshAgain = false;
        refresh();
    }
}

void AudioInputList::replaceDevices(std::vector<Dict> next) {
    // Compares the entries and their order, so a listing that finds nothing new stays silent. The
    // new list is stored before onChanged runs, so a receiver that reads it there gets the new
    // one.
    if (next == devices) return;
    devices = std::move(next);
    if (onChanged) onChanged();
}

}  // namespace klv
