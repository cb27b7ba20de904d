#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace klv::test {

// A small JACK client of the test's own: a MIDI source whose output port
// writes the queued events, as many as fit in each period, or (inputOnly) a
// client with only a MIDI input port, which is no source.
class JackTestSource {
public:
    struct Options {
        std::string clientName;
        bool inputOnly = false;
    };

    explicit JackTestSource(Options options);
    ~JackTestSource();
    JackTestSource(const JackTestSource&) = delete;
    JackTestSource& operator=(const JackTestSource&) = delete;

    bool isOpen() const { return client != nullptr; }
    // Whether JACK reported its server gone. Such a client is never closed:
    // JACK's library frees it at the next client open in this process.
    bool serverGone() const { return gone; }
    // "client:port" of the MIDI port.
    std::string portName() const;
    // Queues raw MIDI events (each one JACK event) for the next periods.
    void send(const std::vector<std::vector<std::uint8_t>>& events);
    // MIDI clock as a sequencer sends it: Start, then 24 ticks per quarter
    // note by the system clock, each at its own frame of the period it falls in. Called while the
    // clock runs, it changes the tempo from the next period on. Queued
    // events wait while the clock runs.
    void startClock(double bpm);
    // Stop, and no tick after it.
    void stopClock();
    // Closes the client cleanly, as a device program that quits does.
    void close();

private:
    static int onProcess(jack_nframes_t frames, void* self);
    // Writes the clock's events of this period; false while no clock runs.
    bool writeClock(void* buffer, jack_nframes_t frames);
    static void onServerShutdown(jack_status_t, const char*, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    bool inputOnly = false;
    std::atomic<bool> gone{false};
    std::mutex queueLock;
    std::deque<std::vector<std::uint8_t>> queue;
    std::atomic<double> clockBpm{0};
    std::atomic<bool> startPending{false};
    std::atomic<bool> stopPending{false};
    // Only the process thread uses these.
    bool clockRunning = false;
    double nextTickUsecs = 0;
};

}  // namespace klv::test
