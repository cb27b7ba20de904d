#include "support/JackTestSource.h"

#include <jack/midiport.h>

#include <algorithm>

namespace klv::test {

JackTestSource::JackTestSource(Options options) : inputOnly(options.inputOnly) {
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server runs, instead of launching one.
    client = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
    if (client == nullptr) return;
    port = jack_port_register(client, inputOnly ? "in" : "out", JACK_DEFAULT_MIDI_TYPE,
                              inputOnly ? JackPortIsInput : JackPortIsOutput, 0);
    // Callbacks must be set before jack_activate, after which onProcess can run at any moment.
    jack_set_process_callback(client, onProcess, this);
    jack_on_info_shutdown(client, onServerShutdown, this);
    if (port == nullptr || jack_activate(client) != 0) close();
}

JackTestSource::~JackTestSource() { close(); }

std::string JackTestSource::portName() const { return port != nullptr ? jack_port_name(port) : ""; }

void JackTestSource::send(const std::vector<std::vector<std::uint8_t>>& events) {
    std::lock_guard lock(queueLock);
    queue.insert(queue.end(), events.begin(), events.end());
}

void JackTestSource::startClock(double bpm) {
    clockBpm = bpm;
    startPending = true;
}

void JackTestSource::stopClock() { stopPending = true; }

void JackTestSource::close() {
    if (client == nullptr) return;
    // The process thread of a client whose server died is never joined, so
    // nothing it reads is written again: only the handle is forgotten.
    if (gone) {
        client = nullptr;
        return;
    }
    jack_deactivate(client);
    jack_client_close(client);
    client = nullptr;
    port = nullptr;
}

void JackTestSource::onServerShutdown(jack_status_t, const char*, void* self) {
    static_cast<JackTestSource*>(self)->gone = true;
}

int JackTestSource::onProcess(jack_nframes_t frames, void* self) {
    auto& source = *static_cast<JackTestSource*>(self);
    if (source.inputOnly) return 0;
    void* buffer = jack_port_get_buffer(source.port, frames);
    jack_midi_clear_buffer(buffer);
    if (source.writeClock(buffer, frames)) return 0;
    // The test's own source may skip a period rather than wait for the queue.
    std::unique_lock lock(source.queueLock, std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    jack_nframes_t time = 0;
    while (!source.queue.empty()) {
        const std::vector<std::uint8_t>& event = source.queue.front();
        if (jack_midi_event_write(buffer, time, event.data(), event.size()) != 0) break;
        source.queue.pop_front();
        if (time + 1 < frames) ++time;
    }
    return 0;
}

bool JackTestSource::writeClock(void* buffer, jack_nframes_t frames) {
    static constexpr std::uint8_t start = 0xFA;
    static constexpr std::uint8_t stop = 0xFC;
    static constexpr std::uint8_t tick = 0xF8;
    // Where this period lies in time. A dummy driver on a busy machine falls
    // behind the system clock, which the console measures in, and its cycle
    // times follow its own schedule, so the period is placed at the system
    // time its callback runs and the ticks are laid out from there.
    const jack_time_t periodStart = jack_get_time();
    const double periodUsecs = 1e6 * frames / jack_get_sample_rate(client);
    const double periodEnd = static_cast<double>(periodStart) + periodUsecs;
    if (stopPending.exchange(false)) {
        jack_midi_event_write(buffer, 0, &stop, 1);
        clockRunning = false;
        return true;
    }
    if (startPending.exchange(false) && !clockRunning) {
        // The first tick comes right after Start: it is the first beat.
        jack_midi_event_write(buffer, 0, &start, 1);
        clockRunning = true;
        nextTickUsecs = static_cast<double>(periodStart);
    }
    if (!clockRunning) return false;
    const double usecsPerTick = 60e6 / (clockBpm.load() * 24.0);
    const double framesPerUsec = frames / periodUsecs;
    for (; nextTickUsecs < periodEnd; nextTickUsecs += usecsPerTick) {
        // A tick that fell due before a late period starts goes at its first frame.
        const double offset = std::max(0.0, nextTickUsecs - static_cast<double>(periodStart)) * framesPerUsec;
        const auto frame = std::min(frames - 1, static_cast<jack_nframes_t>(offset));
        jack_midi_event_write(buffer, frame, &tick, 1);
    }
    return true;
}

}  // namespace klv::test
