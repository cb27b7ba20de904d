#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Dict.h"
#include "support/BenchReport.h"
#include "support/PageRunner.h"

namespace klv::bench {

// benchmarkMain for a web view benchmark, with SIGPIPE ignored: a program it
// starts may close its end of a pipe or socket first.
int pageBenchmarkMain(int argc, char** argv, const std::function<bool(const BenchOptions&)>& run);

// The page's report once it says "ready", or nothing (with a line saying
// why) when it does not within `timeout`. `who` names the page ("host's").
std::optional<Dict> awaitReady(PageRunner& runner, const char* who, std::chrono::milliseconds timeout);

// The wall-clock time, in ms, that the latency pages set their clock to.
double wallClockMs();

// The nearest-rank value at `fraction` (0 to 1) of `values`.
double percentile(std::vector<double> values, double fraction);

// A latency page's report of one round: its arrivals as the page noted them,
// flat, each ending in the page's clock reading, and what to add to such a
// reading for the wall clock, in ms.
struct PageRound {
    Dict arrivals;
    double clockOffsetMs = 0;
};

// Ends round `round` on the page and reads its report, or nothing (with a
// line "round N `what` failed: ...") when the page gives none.
std::optional<PageRound> awaitPageRound(PageRunner& runner, int round, const std::string& what);

// What the latency benchmarks share: rounds of 1,000 items (messages,
// notes) at 500 a second, after 250 that let both sides settle in, reported
// as a round of its own; a page gets a minute to get ready, and half a second
// after a round's last item before the round ends. Goals, on the median over
// the rounds: the host's 99th percentile at most 3 ms and at most 1.2 times
// the baseline's.
namespace latency {
inline constexpr int itemsPerRound = 1000;
inline constexpr int warmUpItems = 250;
inline constexpr int warmUpRound = -1;
inline constexpr std::chrono::milliseconds interval{2};
inline constexpr double maxRatio = 1.2;
inline constexpr double maxHostP99Seconds = 3e-3;
inline constexpr std::chrono::seconds startTimeout{60};
inline constexpr std::chrono::milliseconds settleTime{500};
}  // namespace latency

// The two goals of a latency benchmark, each round's median and 99th
// percentile on either side, and every latency of each side for the closing
// lines.
class LatencyFigures {
public:
    // The comparisons are `hostName` and `baselineName` followed by "P50" and
    // "P99".
    LatencyFigures(const std::string& hostName, const std::string& baselineName);

    void add(Side side, const std::vector<double>& latencies);
    // A line for each side over all its latencies ("host, all 7000 notes:
    // p50 ..."), then the report.
    bool report(const BenchOptions& options, const char* hostLabel, const char* baselineLabel,
                const char* items) const;

private:
    Comparison p50;
    Comparison p99;
    std::vector<double> hostAll;
    std::vector<double> baselineAll;
};

}  // namespace klv::bench
