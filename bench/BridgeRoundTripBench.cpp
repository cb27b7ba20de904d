// The bridge round trip: a page makes 1,000 sequential and 1,000 concurrent
// getArtNetStatus calls, in the real host and in the bare baseline program
// (bare-webview bridge), whose handler answers each call at once with the
// same reply text. Launches of the two alternate; each launch times five
// rounds of each kind. Goal: the host adds at most 20 % to the bare round
// trip, which leaves the host's own share: converting and validating the
// message, dispatch, building the status and encoding the reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "common/Dict.h"
#include "support/BenchReport.h"
#include "support/ChildProcess.h"

namespace klv::bench {
namespace {

using namespace std::chrono_literals;

constexpr double maxRatio = 1.2;

// The whole answer to one GET on 127.0.0.1, or nothing.
std::optional<std::string> httpGet(std::uint16_t port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const timeval timeout{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string received;
            char buffer[8192];
            ssize_t count = 0;
            while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, count);
            if (count == 0) answer = std::move(received);
        }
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

bool isFinalReport(const Dict& state) {
    return state.is_object() && (state.value("done", false) || state.value("failed", false));
}

struct PageTimes {
    std::vector<double> sequential;
    std::vector<double> concurrent;
    std::string reply;
};

// Seconds per call from the page's report, or nothing with a reason printed.
std::optional<PageTimes> pageTimes(const Dict& report, const std::string& who) {
    if (!report.is_object() || !report.value("done", false)) {
        std::printf("%s: the page did not report its times: %s\n", who.c_str(), report.dump().c_str());
        return std::nullopt;
    }
    const double calls = report.value("calls", 1);
    PageTimes times;
    for (const Dict& ms : report["sequentialMs"]) times.sequential.push_back(ms.get<double>() / 1000 / calls);
    for (const Dict& ms : report["concurrentMs"]) times.concurrent.push_back(ms.get<double>() / 1000 / calls);
    times.reply = report.value("reply", "");
    return times;
}

class RoundTripBench {
public:
    RoundTripBench() {
        environment = {{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                       {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                       {"KLV_VARAR_VAULT_DIR", (scratch.path() / "vault").string()}};
        hostBinary = installHostWithWebRoot(KLV_VARAR_BINARY, scratch.path() / "host", webRoot);
    }

    // The real host in normal mode: the page's report is read back from the
    // loopback server's remote state.
    std::optional<PageTimes> runHost() {
        ChildProcess host({hostBinary.string()}, environment, scratch.path());
        std::uint16_t port = 0;
        Dict report;
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        while (std::chrono::steady_clock::now() < deadline && !host.waitForExit(0ms)) {
            if (port == 0) {
                const std::vector<std::uint16_t> ports = host.listeningPorts();
                if (!ports.empty()) port = ports.front();
            } else {
                report = parsedBody(httpGet(port, "/__klv_remote_state"));
                if (isFinalReport(report)) break;
            }
            std::this_thread::sleep_for(100ms);
        }
        host.stop(SIGTERM, 20s);
        std::optional<PageTimes> times = pageTimes(report, "host");
        if (!times) std::printf("%s", host.errors().c_str());
        return times;
    }

    // The bare program prints the page's report and exits.
    std::optional<PageTimes> runBare(const std::string& reply) {
        ChildProcess bare({KLV_BARE_WEBVIEW, "bridge", webRoot, reply}, environment, scratch.path());
        const std::optional<int> status = bare.waitForExit(180s);
        const Dict report = status == 0 ? Dict::parse(bare.output(), nullptr, false) : Dict();
        std::optional<PageTimes> times = pageTimes(report, "bare");
        if (!times) std::printf("%s", bare.errors().c_str());
        return times;
    }

private:
    ScratchDirectory scratch;
    std::map<std::string, std::string> environment;
    std::filesystem::path hostBinary;
    const std::string webRoot = KLV_BENCH_WEBROOTS "/roundtrip";
};

void append(std::vector<double>& to, const std::vector<double>& samples) {
    to.insert(to.end(), samples.begin(), samples.end());
}

}  // namespace
}  // namespace klv::bench

int main(int argc, char** argv) {
    using namespace klv::bench;
    const BenchOptions options = parseBenchOptions(argc, argv);
    RoundTripBench bench;
    Measurement bareSequential{.name = "BaselineBareHandlerSequential"};
    Measurement bareConcurrent{.name = "BaselineBareHandlerConcurrent"};
    Measurement hostSequential{.name = "HostSequential", .baseline = bareSequential.name, .maxRatio = maxRatio};
    Measurement hostConcurrent{.name = "HostConcurrent", .baseline = bareConcurrent.name, .maxRatio = maxRatio};

    // One launch of each first, untimed: it fills the caches and gives the
    // host's reply text, which the bare handler then answers with.
    const std::optional<PageTimes> first = bench.runHost();
    if (!first || first->reply.empty() || !bench.runBare(first->reply)) return 1;
    std::printf("reply: %s\n", first->reply.c_str());

    for (int round = 0; round < options.repetitions; ++round) {
        // Alternating which goes first evens out a drift in the machine's load.
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                const std::optional<PageTimes> times = bench.runHost();
                if (!times) return 1;
                append(hostSequential.secondsPerItem, times->sequential);
                append(hostConcurrent.secondsPerItem, times->concurrent);
            } else {
                const std::optional<PageTimes> times = bench.runBare(first->reply);
                if (!times) return 1;
                append(bareSequential.secondsPerItem, times->sequential);
                append(bareConcurrent.secondsPerItem, times->concurrent);
            }
        }
    }
    return writeReport({bareSequential, hostSequential, bareConcurrent, hostConcurrent}, options) ? 0 : 1;
}
