// The bridge round trip: a page makes 1,000 sequential and 1,000 concurrent
// getArtNetStatus calls, in the real host and in the bare baseline program
// (bare-webview bridge), whose handler answers each call at once with the
// same reply text. Both run side by side and take turns, one round each, so
// that a change in the machine's load meets both alike; each repetition is a
// new launch of both. Goal: the host adds
// at most 10 % to the bare round trip; what it adds is its own share:
// converting and validating the message, dispatch, building the status and
// encoding the reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "common/Dict.h"
#include "support/BenchReport.h"
#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv::bench {
namespace {

using namespace std::chrono_literals;

constexpr double maxRatio = 1.1;
constexpr auto roundTimeout = 120s;
constexpr auto pollInterval = 50ms;

// The whole answer to one request on 127.0.0.1, or nothing.
std::optional<std::string> sendRequest(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const timeval timeout{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string received;
        char buffer[8192];
        ssize_t count = 0;
        while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, count);
        if (count == 0) answer = std::move(received);
    }
    ::close(fd);
    return answer;
}

Dict parsedBody(const std::optional<std::string>& answer) {
    if (!answer) return nullptr;
    const auto bodyStart = answer->find("\r\n\r\n");
    if (bodyStart == std::string::npos) return nullptr;
    return Dict::parse(answer->substr(bodyStart + 4), nullptr, /*allow_exceptions=*/false);
}

Dict lastLine(const std::string& output) {
    const std::size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return nullptr;
    const std::size_t start = output.rfind('\n', end);
    return Dict::parse(output.substr(start == std::string::npos ? 0 : start + 1, end + 1), nullptr, false);
}

// Seconds per call of one round.
struct RoundTimes {
    double sequential = 0;
    double concurrent = 0;
};

// One of the two programs with the benchmark page loaded: it starts a round
// and reads the page's latest report.
class PageRunner {
public:
    virtual ~PageRunner() = default;
    virtual bool startRound(int number) = 0;
    virtual Dict latestReport() = 0;
    virtual std::string diagnostics() const = 0;

    // The page's report once `accepted` holds for it, or the last one seen.
    Dict awaitReport(const std::function<bool(const Dict&)>& accepted) {
        const auto deadline = std::chrono::steady_clock::now() + roundTimeout;
        Dict report;
        while (std::chrono::steady_clock::now() < deadline) {
            report = latestReport();
            if (report.is_object() && (report.value("failed", false) || accepted(report))) break;
            std::this_thread::sleep_for(pollInterval);
        }
        return report;
    }

    std::optional<RoundTimes> runRound(int number) {
        if (!startRound(number)) return std::nullopt;
        const Dict report = awaitReport([number](const Dict& r) { return r.value("round", -1) == number; });
        if (!report.is_object() || report.value("round", -1) != number) {
            std::printf("round %d failed: %s\n%s", number, report.dump().c_str(), diagnostics().c_str());
            return std::nullopt;
        }
        const double calls = report.value("calls", 1);
        return RoundTimes{report.value("sequentialMs", 0.0) / 1000 / calls,
                          report.value("concurrentMs", 0.0) / 1000 / calls};
    }
};

// The real host in normal mode: rounds start as stage remote actions, the
// page's reports are read back from the loopback server's remote state.
class HostRunner : public PageRunner {
public:
    HostRunner(const std::filesystem::path& binary, const std::map<std::string, std::string>& environment)
        : host({binary.string()}, environment, {}, test::ErrorStream::captured) {
        const auto deadline = std::chrono::steady_clock::now() + roundTimeout;
        while (port == 0 && std::chrono::steady_clock::now() < deadline && !host.waitForExit(0ms)) {
            const std::vector<std::uint16_t> ports = host.listeningPorts();
            if (!ports.empty()) port = ports.front();
            std::this_thread::sleep_for(pollInterval);
        }
    }
    ~HostRunner() override { host.stop(SIGTERM, 20s); }

    bool startRound(int number) override {
        const std::string body = "{\"action\":\"round:" + std::to_string(number) + "\"}";
        const std::optional<std::string> answer =
            sendRequest(port,
                        "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return answer && answer->starts_with("HTTP/1.1 200");
    }

    Dict latestReport() override {
        if (port == 0) return nullptr;
        return parsedBody(
            sendRequest(port, "GET /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    }

    std::string diagnostics() const override { return host.errors(); }

private:
    test::HostProcess host;
    std::uint16_t port = 0;
};

// The bare program: rounds start with a line on its standard input, the
// page's reports are the lines of its standard output.
class BareRunner : public PageRunner {
public:
    BareRunner(const std::string& webRoot, const std::string& reply,
               const std::map<std::string, std::string>& environment)
        : bare({KLV_BARE_WEBVIEW, "bridge", webRoot, reply}, environment, {}, test::ErrorStream::captured) {}
    ~BareRunner() override { bare.stop(SIGTERM, 20s); }

    bool startRound(int number) override { return bare.writeLine("round " + std::to_string(number)); }
    Dict latestReport() override { return lastLine(bare.output()); }
    std::string diagnostics() const override { return bare.errors(); }

private:
    test::HostProcess bare;
};

bool isReady(const Dict& report) { return report.is_object() && report.value("ready", false); }

std::optional<std::string> awaitReady(PageRunner& runner, const char* who) {
    const Dict report = runner.awaitReport(isReady);
    if (isReady(report)) return report.value("reply", "");
    std::printf("the %s page did not get ready: %s\n%s", who, report.dump().c_str(), runner.diagnostics().c_str());
    return std::nullopt;
}

class RoundTripBench {
public:
    RoundTripBench()
        : environment{{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                      {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                      {"KLV_VARAR_VAULT_DIR", (scratch.path() / "vault").string()}},
          hostBinary(test::HostProcess::installWithWebRoot(scratch.path() / "host", webRoot)) {}

    // One launch of each program, side by side, taking turns for `rounds`
    // rounds. The host's first reply gives the text that the bare handler
    // answers with; after the first launch the program started first
    // alternates too.
    bool runLaunch(int launch, int rounds) {
        std::unique_ptr<HostRunner> host;
        std::unique_ptr<BareRunner> bare;
        const bool hostFirst = reply.empty() || launch % 2 == 0;
        if (hostFirst && !startHost(host)) return false;
        bare = std::make_unique<BareRunner>(webRoot, reply, environment);
        if (!awaitReady(*bare, "bare")) return false;
        if (!hostFirst && !startHost(host)) return false;
        for (int round = 0; round < rounds; ++round) {
            // Alternating which goes first evens out a drift in the machine's load.
            for (int turn = 0; turn < 2; ++turn) {
                const bool hostTurn = (round + turn) % 2 == 0;
                const std::optional<RoundTimes> times = hostTurn ? host->runRound(round) : bare->runRound(round);
                if (!times) return false;
                (hostTurn ? hostSequential : bareSequential).samples.push_back(times->sequential);
                (hostTurn ? hostConcurrent : bareConcurrent).samples.push_back(times->concurrent);
            }
        }
        return true;
    }

    bool report(const BenchOptions& options) const {
        std::printf("reply: %s\n", reply.c_str());
        // Each host round against the bare round beside it in time: another
        // view of the same goal, steadier when the machine's load drifts.
        for (const auto& [host, bare] :
             {std::pair{&hostSequential, &bareSequential}, std::pair{&hostConcurrent, &bareConcurrent}}) {
            std::vector<double> ratios;
            for (std::size_t i = 0; i < host->samples.size(); ++i) {
                ratios.push_back(host->samples[i] / bare->samples[i]);
            }
            std::printf("%s: median of round-by-round ratios %.2f\n", host->name.c_str(), median(ratios));
        }
        return writeReport({bareSequential, hostSequential, bareConcurrent, hostConcurrent}, options);
    }

private:
    bool startHost(std::unique_ptr<HostRunner>& host) {
        host = std::make_unique<HostRunner>(hostBinary, environment);
        const std::optional<std::string> hostReply = awaitReady(*host, "host's");
        if (!hostReply || hostReply->empty()) return false;
        if (reply.empty()) reply = *hostReply;
        return true;
    }

    const test::TemporaryDirectory scratch;
    const std::string webRoot = KLV_BENCH_WEBROOTS "/roundtrip";
    const std::map<std::string, std::string> environment;
    const std::filesystem::path hostBinary;
    std::string reply;
    Measurement bareSequential{.name = "BaselineBareHandlerSequential"};
    Measurement bareConcurrent{.name = "BaselineBareHandlerConcurrent"};
    Measurement hostSequential{.name = "HostSequential", .baseline = bareSequential.name, .maxRatio = maxRatio};
    Measurement hostConcurrent{.name = "HostConcurrent", .baseline = bareConcurrent.name, .maxRatio = maxRatio};
};

}  // namespace
}  // namespace klv::bench

int main(int argc, char** argv) {
    using namespace klv::bench;
    ::signal(SIGPIPE, SIG_IGN);
    const BenchOptions options = parseBenchOptions(argc, argv);
    // A launch's figures differ from the next one's more than its rounds
    // differ from each other, so every repetition is a launch of its own.
    constexpr int roundsPerLaunch = 6;
    RoundTripBench bench;
    for (int launch = 0; launch < options.repetitions; ++launch) {
        if (!bench.runLaunch(launch, roundsPerLaunch)) return 1;
    }
    return bench.report(options) ? 0 : 1;
}
