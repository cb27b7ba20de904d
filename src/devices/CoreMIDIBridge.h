#pragma once

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/MidiBytes.h"
#include "devices/MidiMessageRing.h"
#include "devices/MidiService.h"

namespace klv {

// The host's MIDI input, here from the ALSA sequencer or, without one, JACK.
// Makes every MIDI source of the machine available to the console page: one
// input port connected to all sources, their names kept current, and each
// received message handed over as MIDI 1.0 bytes. Main thread only once
// constructed (it may be constructed on another thread); the service's threads
// reach it through the message ring and posted refreshes.
class CoreMIDIBridge {
public:
    using ServiceOpener = MidiServiceOpener;

    // Opens the system's MIDI service and lists the sources present now. Never
    // fails: without a service the bridge stays inert, without sources.
    CoreMIDIBridge();
    explicit CoreMIDIBridge(const ServiceOpener& openService);
    ~CoreMIDIBridge();
    CoreMIDIBridge(const CoreMIDIBridge&) = delete;
    CoreMIDIBridge& operator=(const CoreMIDIBridge&) = delete;

    // Re-reads the sources: connects new ones, disconnects those gone, then
    // reports the whole new list to onInputsChanged.
    void refreshSources();

    bool isActive() const { return service != nullptr; }
    // Names of the current sources in the service's order; a source without
    // a readable name is "MIDI Input " and its position from 1.
    const std::vector<std::string>& inputNames() const { return names; }
    const std::set<std::uint32_t>& connectedSources() const { return connected; }
    std::uint64_t droppedMessages() const { return ring.droppedMessages(); }

    // Called on the main thread, once per message, in order of arrival.
    std::function<void(const MidiMessage& bytes)> onMidiBytes;
    // Called on the main thread after the last message of each batch the
    // service delivered, so a receiver can hand a whole batch on at once.
    std::function<void()> onBatchDelivered;
    std::function<void(const std::vector<std::string>& names)> onInputsChanged;

private:
    // What the service's threads hold of the bridge, weakly. A refresh they
    // ask for while the constructor still runs, perhaps on another thread, is
    // held back until it returns, so refreshes run only after it.
    struct Handle {
        enum Phase { opening, openingWithRefresh, open };
        explicit Handle(CoreMIDIBridge* bridge) : bridge(bridge) {}
        CoreMIDIBridge* const bridge;
        std::atomic<int> phase{opening};
    };

    static void requestRefresh(const std::weak_ptr<Handle>& weak);
    static void postRefresh(const std::weak_ptr<Handle>& weak);
    static gboolean onMessagesWaiting(gint fd, GIOCondition condition, gpointer self);
    void deliverWaitingMessages();

    MidiMessageRing ring;
    // Wakes the main loop from the service's thread with one write, which
    // neither allocates nor locks.
    int wakeEvent = -1;
    guint wakeSource = 0;
    std::set<std::uint32_t> connected;
    std::vector<std::string> names;
    std::shared_ptr<Handle> lifetime;
    std::unique_ptr<MidiService> service;
};

}  // namespace klv
