// MIDI latency: from a JACK source's write of a note-on to the page's
// onmidimessage, over rounds of 1,000 notes at 500 notes per second, in the
// real host (its JACK backend, KLV_VARAR_MIDI=jack) and in the bare baseline
// program (bare-webview midi), a JACK client of its own that hands each
// message to a plain WebKitGTK view through the same page-side script. Both
// listen to the same source at once, so that every note and every change in
// the machine's load meets both alike. The source notes the wall-clock time
// of each write, the page that of each arrival (performance.now() set to the
// wall clock; in WebKitGTK it counts whole milliseconds, so each arrival is
// known to within half a millisecond, and each page's offset to the wall
// clock to within a millisecond), and reports a round's arrivals only after
// it ends. Each round gives the median and the 99th percentile of its notes
// in both programs: a pair in which neither side goes first. Goals, on the
// median over the rounds: the host's 99th percentile at most 3 ms and at most
// 1.2 times the bare program's.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/Dict.h"
#include "support/BenchReport.h"
#include "support/DeviceDaemons.h"
#include "support/PageRounds.h"
#include "support/PageRunner.h"
#include "support/TestSupport.h"

namespace klv::bench {
namespace {

using namespace std::chrono_literals;


// A note-on numbers itself: note and velocity carry the note's index in the
// round (velocity from 1, as a note-on of velocity 0 is a note-off), the
// channel the round's number, so that a late note is not taken for one of the
// next round.
int noteIndex(int note, int velocity) { return note + 128 * (velocity - 1); }
int noteOnStatus(int round) { return 0x90 | (round & 0x0f); }

// The benchmark's JACK source: once a round starts, its process callback
// writes each note that has come due, paced at latency::interval, and notes the
// wall-clock time of the write.
class NoteSource {
public:
    NoteSource() : writeTimes(latency::itemsPerRound) {
        client = jack_client_open("LatencyKeys", JackNoStartServer, nullptr);
        if (client == nullptr) return;
        port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, onProcess, this);
        if (port == nullptr || jack_activate(client) != 0) {
            jack_client_close(client);
            client = nullptr;
        }
    }
    ~NoteSource() {
        if (client == nullptr) return;
        jack_deactivate(client);
        jack_client_close(client);
    }
    NoteSource(const NoteSource&) = delete;
    NoteSource& operator=(const NoteSource&) = delete;

    bool isOpen() const { return client != nullptr; }

    // Sends `count` notes and returns the wall-clock time of each write, in ms.
    std::vector<double> playRound(int number, int count) {
        round.store(number);
        written.store(0);
        total.store(count);
        startedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        playing.store(true, std::memory_order_release);
        const auto deadline = std::chrono::steady_clock::now() + latency::interval * count + 10s;
        while (written.load(std::memory_order_acquire) < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        playing.store(false);
        const int done = written.load(std::memory_order_acquire);
        return {writeTimes.begin(), writeTimes.begin() + done};
    }

private:
    static int onProcess(jack_nframes_t frames, void* self) {
        auto& source = *static_cast<NoteSource*>(self);
        void* buffer = jack_port_get_buffer(source.port, frames);
        jack_midi_clear_buffer(buffer);
        if (!source.playing.load(std::memory_order_acquire)) return 0;
        const auto elapsed = std::chrono::steady_clock::now().time_since_epoch() -
                             std::chrono::steady_clock::duration(source.startedAt.load());
        const int due = std::min<int>(source.total.load(), static_cast<int>(elapsed / latency::interval) + 1);
        int index = source.written.load(std::memory_order_relaxed);
        jack_nframes_t time = 0;
        for (; index < due; ++index) {
            const std::uint8_t note[3] = {static_cast<std::uint8_t>(noteOnStatus(source.round.load())),
                                          static_cast<std::uint8_t>(index % 128),
                                          static_cast<std::uint8_t>(1 + index / 128)};
            if (jack_midi_event_write(buffer, time, note, sizeof note) != 0) break;
            source.writeTimes[index] = wallClockMs();
            if (time + 1 < frames) ++time;
        }
        source.written.store(index, std::memory_order_release);
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<double> writeTimes;
    std::atomic<bool> playing{false};
    std::atomic<int> round{0};
    std::atomic<int> total{0};
    std::atomic<int> written{0};
    std::atomic<std::chrono::steady_clock::rep> startedAt{0};
};

// The latencies in seconds of the notes of one round that reached the page.
// A note the JACK server drops (when a client misses its cycle on a busy
// machine) never reaches either program; those are counted and printed.
std::optional<std::vector<double>> roundLatencies(PageRunner& runner, int round, const std::vector<double>& writes,
                                                  const char* who) {
    const std::optional<PageRound> page = awaitPageRound(runner, round, std::string("of the ") + who + " page");
    if (!page) return std::nullopt;
    const Dict& arrivals = page->arrivals;
    std::vector<double> latencies;
    for (std::size_t at = 0; at + 3 < arrivals.size(); at += 4) {
        const Dict& status = arrivals[at];
        const int index = noteIndex(arrivals[at + 1].get<int>(), arrivals[at + 2].get<int>());
        if (status != noteOnStatus(round) || index < 0 || index >= static_cast<int>(writes.size())) continue;
        latencies.push_back((arrivals[at + 3].get<double>() + page->clockOffsetMs - writes[index]) / 1e3);
    }
    if (latencies.size() < writes.size()) {
        std::printf("round %d: %zu notes did not reach the %s page\n", round, writes.size() - latencies.size(), who);
    }
    if (latencies.empty()) return std::nullopt;
    return latencies;
}

class MidiLatencyBench {
public:
    MidiLatencyBench()
        : environment([this] {
              std::map<std::string, std::string> variables = jack.environment();
              variables.insert({{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                                {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                                {"KLV_VARAR_VAULT_DIR", (scratch.path() / "vault").string()},
                                {"KLV_VARAR_MIDI", "jack"}});
              return variables;
          }()),
          hostBinary(test::HostProcess::installWithWebRoot(scratch.path() / "host", webRoot)) {}

    bool start() {
        if (!jack.isRunning() || !source.isOpen()) {
            std::printf("no JACK server (jackd -d dummy) or source client could be started\n");
            return false;
        }
        // The source is there before both programs, which connect to it at start.
        host = std::make_unique<HostRunner>(hostBinary, environment, latency::startTimeout);
        bare = std::make_unique<BareRunner>(std::vector<std::string>{"midi", webRoot}, environment);
        if (!awaitReady(*host, "host's", latency::startTimeout) || !awaitReady(*bare, "bare", latency::startTimeout)) {
            return false;
        }
        // Notes before the first round let both pages' handlers settle in.
        source.playRound(latency::warmUpRound, latency::warmUpItems);
        std::this_thread::sleep_for(latency::settleTime);
        return host->startRound(latency::warmUpRound) && bare->startRound(latency::warmUpRound);
    }

    bool runRound(int round) {
        const std::vector<double> writes = source.playRound(round, latency::itemsPerRound);
        if (writes.size() != latency::itemsPerRound) {
            std::printf("the source wrote %zu of %d notes\n", writes.size(), latency::itemsPerRound);
            return false;
        }
        std::this_thread::sleep_for(latency::settleTime);
        const auto hostLatencies = roundLatencies(*host, round, writes, "host's");
        const auto bareLatencies = roundLatencies(*bare, round, writes, "bare");
        if (!hostLatencies || !bareLatencies) return false;
        figures.add(Side::host, *hostLatencies);
        figures.add(Side::baseline, *bareLatencies);
        return true;
    }

    bool report(const BenchOptions& options) const { return figures.report(options, "host", "bare", "notes"); }

private:
    const test::TemporaryDirectory scratch;
    const test::JackServer jack;
    const std::string webRoot = KLV_BENCH_WEBROOTS "/midi-latency";
    const std::map<std::string, std::string> environment;
    const std::filesystem::path hostBinary;
    std::unique_ptr<HostRunner> host;
    std::unique_ptr<BareRunner> bare;
    // Closed before the programs stop: a JACK client closing after the
    // server lost a client unannounced can wait on the server for good.
    NoteSource source;
    LatencyFigures figures{"HostMidi", "BaselineBareMidi"};
};

bool runBench(const BenchOptions& options) {
    MidiLatencyBench bench;
    if (!bench.start()) return false;
    for (int round = 0; round < options.pairs; ++round) {
        if (!bench.runRound(round)) return false;
    }
    return bench.report(options);
}

}  // namespace
}  // namespace klv::bench

int main(int argc, char** argv) { return klv::bench::pageBenchmarkMain(argc, argv, klv::bench::runBench); }
