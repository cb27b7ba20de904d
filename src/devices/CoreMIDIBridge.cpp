/*
 * Connects the MIDI sources the service lists and brings their messages to the main thread. The
 * service's threads push bytes into the ring and write to wakeEvent, whose GLib source then drains
 * the ring and calls onMidiBytes for each message. Setup changes take another way: they are posted
 * to the main loop as a call of refreshSources. Both ways lead back to the bridge, so the
 * destructor ends the service before it removes the GLib source and closes the descriptor.
 */
#include "devices/CoreMIDIBridge.h"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "common/MainThread.h"

namespace klv {

CoreMIDIBridge::CoreMIDIBridge()
    : CoreMIDIBridge([](MidiService::Callbacks callbacks) { return openSystemMidiService(std::move(callbacks)); }) {}

CoreMIDIBridge::CoreMIDIBridge(const ServiceOpener& openService) : lifetime(std::make_shared<Handle>(this)) {
    // Made before the service opens, as messages may arrive and write to it at once.
    wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent < 0) return;
    std::weak_ptr<Handle> weak = lifetime;
    service = openService(MidiService::Callbacks{
        .onSetupChanged = [weak] { requestRefresh(weak); },
        .onMessages =
            [this](std::span<const std::uint8_t> batch) {
                ring.push(batch);
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = write(wakeEvent, &one, sizeof one);
            },
    });
    // No callback can be set yet, so this first refresh reports to nobody.
    refreshSources();
    if (lifetime->phase.exchange(Handle::open, std::memory_order_acq_rel) == Handle::openingWithRefresh) {
        postRefresh(weak);
    }
    // Attached last, after the phase is stored: messages that came meanwhile
    // wait in the ring. Notes go ahead of the main loop's ordinary work
    // (redraws, timers), so a busy page delays them least.
    wakeSource = g_unix_fd_add_full(G_PRIORITY_HIGH, wakeEvent, G_IO_IN, onMessagesWaiting, this, nullptr);
}

void CoreMIDIBridge::requestRefresh(const std::weak_ptr<Handle>& weak) {
    const std::shared_ptr<Handle> handle = weak.lock();
    if (!handle) return;
    int phase = handle->phase.load(std::memory_order_acquire);
    while (phase != Handle::open) {
        // Records the request for the constructor to post. When the exchange fails, phase is read
        // anew; if the constructor has set it to open meanwhile, the loop ends and the refresh is
        // posted here, so the request is not lost.
        if (handle->phase.compare_exchange_weak(phase, Handle::openingWithRefresh, std::memory_order_acq_rel)) return;
    }
    postRefresh(weak);
}

void CoreMIDIBridge::postRefresh(const std::weak_ptr<Handle>& weak) {
    postToMainThread([weak] {
        if (const std::shared_ptr<Handle> handle = weak.lock()) handle->bridge->refreshSources();
    });
}

CoreMIDIBridge::~CoreMIDIBridge() {
    // With the handle gone, refreshes already posted find nothing to lock and do nothing.
    lifetime.reset();
    if (service) {
        for (std::uint32_t source : connected) service->disconnectSource(source);
        service.reset();
    }
    if (wakeSource != 0) g_source_remove(wakeSource);
    if (wakeEvent >= 0) close(wakeEvent);
}

void CoreMIDIBridge::refreshSources() {
    if (!service) return;
    std::vector<std::string> current;
    std::set<std::uint32_t> seen;
    const std::vector<std::uint32_t> sources = service->sources();
    for (std::size_t index = 0; index < sources.size(); ++index) {
        const std::uint32_t source = sources[index];
        if (source == 0) continue;
        seen.insert(source);
        // A source that fails to connect is still listed by name, and is tried again at the next
        // refresh.
        if (!connected.contains(source) && service->connectSource(source)) connected.insert(source);
        current.push_back(service->displayName(source).value_or("MIDI Input " + std::to_string(index + 1)));
    }
    for (auto it = connected.begin(); it != connected.end();) {
        if (seen.contains(*it)) {
            ++it;
            continue;
        }
        service->disconnectSource(*it);
        it = connected.erase(it);
    }
    names = current;
    if (onInputsChanged) onInputsChanged(current);
}

gboolean CoreMIDIBridge::onMessagesWaiting(gint fd, GIOCondition, gpointer self) {
    std::uint64_t pending = 0;
    // Reading sets the eventfd's count back to 0, so several writes can make one wake-up. It comes
    // before the drain: a message pushed later writes again and wakes the loop anew.
    [[maybe_unused]] const ssize_t got = read(fd, &pending, sizeof pending);
    auto& bridge = *static_cast<CoreMIDIBridge*>(self);
    // Always open by now, through GLib's locks, which ThreadSanitizer cannot
    // see: the load states the constructor's order in the language's terms.
    bridge.lifetime->phase.load(std::memory_order_acquire);
    bridge.deliverWaitingMessages();
    return G_SOURCE_CONTINUE;
}

void CoreMIDIBridge::deliverWaitingMessages() {
    std::vector<MidiMessage> messages;
    ring.drainInto(messages);
    // An earlier wake-up may already have taken these messages; no batch end is reported then.
    if (messages.empty()) return;
    for (const MidiMessage& message : messages) {
        if (onMidiBytes) onMidiBytes(message);
    }
    if (onBatchDelivered) onBatchDelivered();
}

}  // namespace klv
