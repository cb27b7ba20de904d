/*
 * Turns a page's JSON reports into checked round data, and latencies into the figures of a
 * benchmark report. A caller first waits for readiness, then ends each round by number and adds
 * the returned clock offset to the arrivals' readings. Latencies computed from these go into
 * LatencyFigures, round by round and side by side, before its report is written.
 */
#include "support/PageRounds.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klv::bench {

using namespace std::chrono_literals;

// With the signal ignored, a write to a closed pipe fails with EPIPE instead of ending the
// process, so this comes before anything runs.
int pageBenchmarkMain(int argc, char** argv, const std::function<bool(const BenchOptions&)>& run) {
    ::signal(SIGPIPE, SIG_IGN);
    return benchmarkMain(argc, argv, run);
}

namespace {

bool isReady(const Dict& report) { return report.is_object() && report.value("ready", false); }

}  // namespace

std::optional<Dict> awaitReady(PageRunner& runner, const char* who, std::chrono::milliseconds timeout) {
    const Dict report = runner.awaitReport(isReady, timeout);
    // The wait also ends on a "failed" report or at the timeout, so the result is tested again.
    if (isReady(report)) return report;
    std::printf("the %s page did not get ready: %s\n%s", who, report.dump().c_str(), runner.diagnostics().c_str());
    return std::nullopt;
}

double wallClockMs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    // Ranks count from 1: for 1,000 values, 0.99 gives rank 990, index 989. Fraction 0 gives rank
    // 0, which the clamp raises to 1. The values must not be empty.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::optional<PageRound> awaitPageRound(PageRunner& runner, int round, const std::string& what) {
    if (!runner.startRound(round)) return std::nullopt;
    // Not -1, latency::warmUpRound.
    const Dict report = runner.awaitReport([round](const Dict& r) { return r.value("round", -2) == round; }, 30s);
    const Dict* arrivals = report.is_object() && report.contains("arrivals") ? &report["arrivals"] : nullptr;
    // Missing entries become null, which fails the number tests below. An offset of 100 with a
    // step of 1 yields 100.5.
    const Dict clock = report.is_object() ? report.value("clock", Dict()) : Dict();
    if (arrivals == nullptr || !arrivals->is_array() || !clock.value("offset", Dict()).is_number() ||
        !clock.value("step", Dict()).is_number()) {
        std::printf("round %d %s failed: %s\n%s", round, what.c_str(), report.dump().c_str(),
                    runner.diagnostics().c_str());
        return std::nullopt;
    }
    // The page's clock may count whole milliseconds: an arrival is taken at
    // the middle of the step its reading stands for.
    return PageRound{*arrivals, clock["offset"].get<double>() + clock["step"].get<double>() / 2};
}

// Only the P99 comparison gets limits here. Latencies are in seconds, like maxHostP99Seconds.
LatencyFigures::LatencyFigures(const std::string& hostName, const std::string& baselineName)
    : p50{.name = hostName + "P50", .baseline = baselineName + "P50"},
      p99{.name = hostName + "P99",
          .baseline = baselineName + "P99",
          .maxRatio = latency::maxRatio,
          .maxHostMedian = latency::maxHostP99Seconds} {}

// Call once per round and side: each call adds one P50 and one P99 value, while the pooled
// latencies serve only the printed lines.
void LatencyFigures::add(Side side, const std::vector<double>& latencies) {
    p50.add(side, percentile(latencies, 0.5));
    p99.add(side, percentile(latencies, 0.99));
    auto& all = side == Side::host ? hostAll : baselineAll;
    all.insert(all.end(), latencies.begin(), latencies.end());
}

bool LatencyFigures::report(const BenchOptions& options, const char* hostLabel, const char* baselineLabel,
                            const char* items) const {
    for (const auto& [name, all] : {std::pair{hostLabel, &hostAll}, std::pair{baselineLabel, &baselineAll}}) {
        // Fraction 1.0 picks the last rank, the maximum.
        std::printf("%s, all %zu %s: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", name, all->size(), items,
                    percentile(*all, 0.5) * 1e3, percentile(*all, 0.99) * 1e3, percentile(*all, 1.0) * 1e3);
    }
    return writeReport({p50, p99}, options);
}

}  // namespace klv::bench
