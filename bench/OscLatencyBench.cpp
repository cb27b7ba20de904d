// OSC latency: from a sender's sendto of "/klv/cue i N" on the loopback to
// the page's remote action handler, over rounds of 1,000 messages at 500 per
// second, in the real host. The baseline is the same page action reached
// through the stage remote's HTTP action (POST /__klv_remote_act) in the same
// host: the path the OSC input must not be slower than, ending in the same
// queue of the console page. A pair is an OSC round and an HTTP round, one
// right after the other, OSC first in even pairs. The sender notes the wall-
// clock time of each send, the page that of each arrival (performance.now()
// set to the wall clock, as the MIDI benchmark does), and reports a round's
// arrivals only after it ends. Goals, on the median over the pairs: OSC's
// 99th percentile at most 3 ms and at most 1.2 times the HTTP action's.
//
// The host runs in a network namespace of the benchmark's own, so its OSC
// port on every interface is the benchmark's alone.
#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/Dict.h"
#include "support/BenchReport.h"
#include "support/PageRounds.h"
#include "support/PageRunner.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

namespace klv::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* oscPort = "9000";

// One stage remote action over a fresh connection, as a phone's page posts
// it; true once the host has answered.
bool postAction(std::uint16_t port, int cue) {
    const std::string body = "{\"action\":\"cue:" + std::to_string(cue) + "\"}";
    const std::string request = "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[512];
        answered = ::recv(fd, buffer, sizeof buffer, 0) > 0;
    }
    ::close(fd);
    return answered;
}

enum class Path { osc, http };

class OscLatencyBench {
public:
    OscLatencyBench()
        : hostBinary(test::HostProcess::installWithWebRoot(scratch.path() / "host", webRoot)),
          console(lo_address_new("127.0.0.1", oscPort)) {
        test::writeFile(scratch.path() / "vault" / "settings.json", R"({"oscConfig":{"enabled":true,"port":9000}})");
    }
    ~OscLatencyBench() { lo_address_free(console); }
    OscLatencyBench(const OscLatencyBench&) = delete;
    OscLatencyBench& operator=(const OscLatencyBench&) = delete;

    bool start() {
        host = std::make_unique<HostRunner>(
            hostBinary,
            std::map<std::string, std::string>{{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                                               {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                                               {"KLV_VARAR_VAULT_DIR", (scratch.path() / "vault").string()}},
            latency::startTimeout);
        if (!awaitReady(*host, "host's", latency::startTimeout)) return false;
        httpPort = host->loopbackPort();
        // Messages before the first round let both paths settle in.
        send(Path::osc, latency::warmUpItems);
        send(Path::http, latency::warmUpItems);
        std::this_thread::sleep_for(latency::settleTime);
        return host->startRound(latency::warmUpRound);
    }

    bool runPair(int pair) {
        for (int turn = 0; turn < 2; ++turn) {
            const Path path = (turn == 0) == (pair % 2 == 0) ? Path::osc : Path::http;
            if (!runRound(path, 2 * pair + turn)) return false;
        }
        return true;
    }

    bool report(const BenchOptions& options) const { return figures.report(options, "osc", "http", "messages"); }

private:
    // Sends `count` actions paced at latency::interval; returns the wall-clock
    // time of each send, in ms.
    std::vector<double> send(Path path, int count) {
        std::vector<double> sent;
        auto due = std::chrono::steady_clock::now();
        for (int index = 0; index < count; ++index) {
            std::this_thread::sleep_until(due);
            due += latency::interval;
            sent.push_back(wallClockMs());
            const bool done = path == Path::osc ? lo_send(console, "/klv/cue", "i", index + 1) >= 0
                                                : postAction(httpPort, index + 1);
            if (!done) break;
        }
        return sent;
    }

    bool runRound(Path path, int round) {
        const std::vector<double> sends = send(path, latency::itemsPerRound);
        const char* who = path == Path::osc ? "OSC" : "HTTP";
        if (sends.size() != latency::itemsPerRound) {
            std::printf("%s: %zu of %d actions sent\n", who, sends.size(), latency::itemsPerRound);
            return false;
        }
        std::this_thread::sleep_for(latency::settleTime);
        const std::optional<PageRound> page = awaitPageRound(*host, round, std::string("(") + who + ")");
        if (!page) return false;
        const Dict& arrivals = page->arrivals;
        std::vector<double> latencies;
        for (std::size_t at = 0; at + 1 < arrivals.size(); at += 2) {
            const int index = arrivals[at].get<int>() - 1;
            if (index < 0 || index >= latency::itemsPerRound) continue;
            latencies.push_back((arrivals[at + 1].get<double>() + page->clockOffsetMs - sends[index]) / 1e3);
        }
        // A datagram the kernel dropped while the host was busy never arrives;
        // those are counted and printed.
        if (latencies.size() < sends.size()) {
            std::printf("round %d: %zu of %d %s actions did not reach the page\n", round,
                        sends.size() - latencies.size(), latency::itemsPerRound, who);
        }
        if (latencies.empty()) return false;
        figures.add(path == Path::osc ? Side::host : Side::baseline, latencies);
        return true;
    }

    const test::TemporaryDirectory scratch;
    const std::string webRoot = KLV_BENCH_WEBROOTS "/osc-latency";
    const std::filesystem::path hostBinary;
    lo_address console;
    std::unique_ptr<HostRunner> host;
    std::uint16_t httpPort = 0;
    LatencyFigures figures{"HostOsc", "BaselineRemoteHttp"};
};

bool runBench(const BenchOptions& options) {
    // Before any thread or child: the host and every socket live there.
    if (!test::enterPrivateNetwork()) {
        std::printf("a private network namespace is needed (root): the host's OSC port is on every interface\n");
        return false;
    }
    OscLatencyBench bench;
    if (!bench.start()) return false;
    for (int pair = 0; pair < options.pairs; ++pair) {
        if (!bench.runPair(pair)) return false;
    }
    return bench.report(options);
}

}  // namespace
}  // namespace klv::bench

int main(int argc, char** argv) { return klv::bench::pageBenchmarkMain(argc, argv, klv::bench::runBench); }
