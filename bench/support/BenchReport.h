#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klv::bench {

// A goal is decided on the median of the ratios of at least this many pairs;
// scripts/benchmark-ratios.py, which decides, holds the same number.
inline constexpr int minimumPairs = 7;

enum class Unit {
    secondsPerItem,  // the time of one call, one start
    bytes,           // a peak of memory
    perSecond,       // a rate, such as frames drawn each second
    count,           // things counted, such as late frames; may be 0 on either side
};

// The two sides of a comparison: the host, and the baseline it is measured
// against.
enum class Side { host, baseline };

// One measured thing against its baseline: the figure of each side in every
// pair, in the order of the pairs, in `unit`. scripts/benchmark-ratios.py
// takes each pair's ratio of host to baseline and decides the goals on their
// median: `maxRatio` and `minRatio` for the ratio, `maxHostMedian` for the
// host's own figure, `maxRaise` for the difference of host and baseline;
// `maxHostWorst` holds the host's largest figure of all pairs to a limit.
struct Comparison {
    std::string name;
    std::string baseline;
    Unit unit = Unit::secondsPerItem;
    double maxRatio = 0;
    double minRatio = 0;
    double maxHostMedian = 0;
    double maxRaise = 0;
    double maxHostWorst = 0;
    std::vector<double> hostSamples = {};
    std::vector<double> baselineSamples = {};

    void add(Side side, double sample);
};

// The options every benchmark executable takes, as scripts/run-benchmarks.sh
// gives them: --pairs=N (at least N pairs, minimumPairs if not given) and
// --report=FILE (the report goes to standard output if not given). Other
// options are left to Google Benchmark.
struct BenchOptions {
    int pairs = minimumPairs;
    std::optional<std::filesystem::path> reportFile;
};
BenchOptions parseBenchOptions(int argc, char** argv);

// The main of a benchmark program that runs its own pairs: `run` runs them
// with the options given and writes the report. Returns main's exit status.
int benchmarkMain(int argc, char** argv, const std::function<bool(const BenchOptions&)>& run);

// Runs `count` pairs, each a run of the host and a run of the baseline, one
// right after the other: the host first in even pairs, the baseline first in
// odd ones, so that a drift in the machine's load meets both sides alike.
// Stops at the first run that fails.
bool runPairs(int count, const std::function<bool(Side side, int pair)>& run);

// Decides `comparison` on the figure one run of a side gives (a peak of
// memory): one run of each side, not counted, first fills the caches, then
// `count` pairs of runs. Stops at the first run that gives no figure.
bool runPeakPairs(Comparison& comparison, int count, const std::function<std::optional<double>(Side side)>& run);

// Writes the comparisons as JSON, read by scripts/benchmark-ratios.py.
bool writeReport(const std::vector<Comparison>& comparisons, const BenchOptions& options);

}  // namespace klv::bench
