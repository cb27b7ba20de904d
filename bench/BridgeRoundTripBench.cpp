// The bridge round trip: a page makes 1,000 sequential and 1,000 concurrent
// getArtNetStatus calls, in the real host and in the bare baseline program
// (bare-webview bridge), whose handler answers each call at once with the
// same reply text. Both run side by side and take turns, a round of each in
// every pair, over a few launches of both. Goal: the host adds at most 10 %
// to the bare round trip; what it adds is its own share: converting and
// validating the message, dispatch, building the status and encoding the
// reply.
#include <cstdio>
#include <optional>

#include "common/Dict.h"
#include "support/BenchReport.h"
#include "support/PageRounds.h"
#include "support/PageRunner.h"
#include "support/TestSupport.h"

namespace klv::bench {
namespace {

using namespace std::chrono_literals;

constexpr double maxRatio = 1.1;
constexpr auto roundTimeout = 120s;

// Seconds per call of one round.
struct RoundTimes {
    double sequential = 0;
    double concurrent = 0;
};

std::optional<RoundTimes> runRound(PageRunner& runner, int number) {
    if (!runner.startRound(number)) return std::nullopt;
    const Dict report =
        runner.awaitReport([number](const Dict& r) { return r.value("round", -1) == number; }, roundTimeout);
    if (!report.is_object() || report.value("round", -1) != number) {
        std::printf("round %d failed: %s\n%s", number, report.dump().c_str(), runner.diagnostics().c_str());
        return std::nullopt;
    }
    const double calls = report.value("calls", 1);
    return RoundTimes{report.value("sequentialMs", 0.0) / 1000 / calls,
                      report.value("concurrentMs", 0.0) / 1000 / calls};
}

// The reply text the ready page reports.
std::optional<std::string> awaitReply(PageRunner& runner, const char* who) {
    const std::optional<Dict> report = awaitReady(runner, who, roundTimeout);
    if (!report) return std::nullopt;
    return report->value("reply", "");
}

class RoundTripBench {
public:
    RoundTripBench()
        : environment{{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                      {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                      {"KLV_VARAR_VAULT_DIR", (scratch.path() / "vault").string()}},
          hostBinary(test::HostProcess::installWithWebRoot(scratch.path() / "host", webRoot)) {}

    // One launch of each program, side by side, for `rounds` pairs of rounds.
    // The host's first reply gives the text that the bare handler answers
    // with; after the first launch the program started first alternates too.
    bool runLaunch(int launch, int rounds) {
        std::unique_ptr<HostRunner> host;
        std::unique_ptr<BareRunner> bare;
        const bool hostFirst = reply.empty() || launch % 2 == 0;
        if (hostFirst && !startHost(host)) return false;
        bare = std::make_unique<BareRunner>(std::vector<std::string>{"bridge", webRoot, reply}, environment);
        if (!awaitReply(*bare, "bare")) return false;
        if (!hostFirst && !startHost(host)) return false;
        return runPairs(rounds, [&](Side side, int round) {
            PageRunner& runner = side == Side::host ? static_cast<PageRunner&>(*host) : *bare;
            const std::optional<RoundTimes> times = runRound(runner, round);
            if (!times) return false;
            sequential.add(side, times->sequential);
            concurrent.add(side, times->concurrent);
            return true;
        });
    }

    bool report(const BenchOptions& options) const {
        std::printf("reply: %s\n", reply.c_str());
        return writeReport({sequential, concurrent}, options);
    }

private:
    bool startHost(std::unique_ptr<HostRunner>& host) {
        host = std::make_unique<HostRunner>(hostBinary, environment, roundTimeout);
        const std::optional<std::string> hostReply = awaitReply(*host, "host's");
        if (!hostReply || hostReply->empty()) return false;
        if (reply.empty()) reply = *hostReply;
        return true;
    }

    const test::TemporaryDirectory scratch;
    const std::string webRoot = KLV_BENCH_WEBROOTS "/roundtrip";
    const std::map<std::string, std::string> environment;
    const std::filesystem::path hostBinary;
    std::string reply;
    Comparison sequential{
        .name = "HostSequential", .baseline = "BaselineBareHandlerSequential", .maxRatio = maxRatio};
    Comparison concurrent{
        .name = "HostConcurrent", .baseline = "BaselineBareHandlerConcurrent", .maxRatio = maxRatio};
};

bool runBench(const BenchOptions& options) {
    // A launch's figures differ from the next one's more than its rounds
    // differ from each other, so the pairs are spread over several launches;
    // an even number of them in each keeps the host first in half.
    constexpr int roundsPerLaunch = 4;
    const int launches = (options.pairs + roundsPerLaunch - 1) / roundsPerLaunch;
    RoundTripBench bench;
    for (int launch = 0; launch < launches; ++launch) {
        if (!bench.runLaunch(launch, roundsPerLaunch)) return false;
    }
    return bench.report(options);
}

}  // namespace
}  // namespace klv::bench

int main(int argc, char** argv) { return klv::bench::pageBenchmarkMain(argc, argv, klv::bench::runBench); }
