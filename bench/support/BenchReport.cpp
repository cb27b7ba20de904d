/*
 * Gathers the figures of paired host and baseline runs and writes them as JSON, without judging
 * them. runPairs calls back for one side at a time, and the callback puts its figure into a
 * Comparison. A failed run comes back as false and ends the series. writeReport belongs last,
 * since it copies the samples as they stand.
 */
#include "support/BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "common/Dict.h"

namespace klv::bench {

namespace {

const char* unitName(Unit unit) {
    switch (unit) {
        case Unit::secondsPerItem: return "seconds";
        case Unit::bytes: return "bytes";
        case Unit::perSecond: return "perSecond";
        case Unit::count: return "count";
    }
    return "seconds";
}

}  // namespace

// The two lists are matched by position, so each side must be added once per pair, in pair order.
void Comparison::add(Side side, double sample) {
    (side == Side::host ? hostSamples : baselineSamples).push_back(sample);
}

BenchOptions parseBenchOptions(int argc, char** argv) {
    BenchOptions options;
    constexpr std::string_view pairsFlag = "--pairs=";
    constexpr std::string_view reportFlag = "--report=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(pairsFlag)) {
            // atoi gives 0 for text that is not a number, so both --pairs=0 and --pairs=x end up
            // as one pair.
            options.pairs = std::max(1, std::atoi(argv[i] + pairsFlag.size()));
        } else if (argument.starts_with(reportFlag)) {
            options.reportFile = std::filesystem::path(argument.substr(reportFlag.size()));
        }
    }
    return options;
}

int benchmarkMain(int argc, char** argv, const std::function<bool(const BenchOptions&)>& run) {
    return run(parseBenchOptions(argc, argv)) ? 0 : 1;
}

bool runPairs(int count, const std::function<bool(Side side, int pair)>& run) {
    for (int pair = 0; pair < count; ++pair) {
        const bool hostFirst = pair % 2 == 0;
        // Pair 0 runs host then baseline, pair 1 baseline then host.
        for (const Side side : {hostFirst ? Side::host : Side::baseline, hostFirst ? Side::baseline : Side::host}) {
            if (!run(side, pair)) return false;
        }
    }
    return true;
}

bool runPeakPairs(Comparison& comparison, int count, const std::function<std::optional<double>(Side side)>& run) {
    // These figures are dropped, but a run without one still ends the benchmark before any pair
    // starts.
    if (!run(Side::host) || !run(Side::baseline)) return false;
    return runPairs(count, [&](Side side, int) {
        const std::optional<double> figure = run(side);
        if (figure) comparison.add(side, *figure);
        return figure.has_value();
    });
}

bool writeReport(const std::vector<Comparison>& comparisons, const BenchOptions& options) {
    Dict entries = Dict::array();
    for (const Comparison& comparison : comparisons) {
        Dict entry{{"name", comparison.name},
                   {"baseline", comparison.baseline},
                   {"unit", unitName(comparison.unit)},
                   {"hostSamples", comparison.hostSamples},
                   {"baselineSamples", comparison.baselineSamples}};
        // A limit of 0 means no goal was set; its key is then left out of the entry.
        if (comparison.maxRatio > 0) entry["maxRatio"] = comparison.maxRatio;
        if (comparison.maxHostMedian > 0) entry["maxHostMedian"] = comparison.maxHostMedian;
        if (comparison.maxRaise > 0) entry["maxRaise"] = comparison.maxRaise;
        if (comparison.minRatio > 0) entry["minRatio"] = comparison.minRatio;
        if (comparison.maxHostWorst > 0) entry["maxHostWorst"] = comparison.maxHostWorst;
        entries.push_back(std::move(entry));
    }
    const std::string text = Dict{{"comparisons", entries}}.dump(2) + '\n';
    // fputs may only fill the buffer, so the flush is what brings a failed write to light.
    if (!options.reportFile) return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    std::ofstream out(*options.reportFile);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace klv::bench
