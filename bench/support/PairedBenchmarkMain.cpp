// The main of the Google Benchmark executables in bench/: every benchmark
// whose name does not start with "Baseline" is measured against the one that
// does, in pairs of runs (runPairs), each run a Google Benchmark run of its
// own, and reported like the other benchmark programs. A benchmark gives its
// goal for the ratio in the counter "maxRatio".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/BenchReport.h"

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// Keeps the runs that one RunSpecifiedBenchmarks call reports, printing
// nothing: scripts/benchmark-ratios.py prints the pairs.
class RunCollector final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& report) override { runs.insert(runs.end(), report.begin(), report.end()); }

    std::vector<Run> runs;
};

// Seconds per counted item, or per iteration when the benchmark counts none.
double secondsPerItem(const Run& run) {
    const auto items = run.counters.find("items_per_second");
    if (items != run.counters.end() && items->second.value > 0) return 1 / items->second.value;
    return run.real_accumulated_time / static_cast<double>(run.iterations);
}

double counter(const Run& run, const std::string& name) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? 0 : found->second.value;
}

// The runs of the benchmarks that `filter` matches, or none when one failed.
std::optional<std::vector<Run>> runBenchmarks(const std::string& filter) {
    RunCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector, filter);
    for (const Run& run : collector.runs) {
        if (!run.error_occurred) continue;
        std::fprintf(stderr, "%s failed: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
        return std::nullopt;
    }
    if (collector.runs.empty()) std::fprintf(stderr, "no benchmark matches %s\n", filter.c_str());
    return collector.runs.empty() ? std::nullopt : std::optional(std::move(collector.runs));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace klv::bench;
    const BenchOptions options = parseBenchOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    // One run of every benchmark, not counted, warms the caches and gives
    // the names and the goals.
    const std::optional<std::vector<Run>> warmUp = runBenchmarks(benchmark::GetBenchmarkFilter());
    if (!warmUp) return 1;
    std::string baseline;
    for (const Run& run : *warmUp) {
        if (run.benchmark_name().starts_with("Baseline")) baseline = run.benchmark_name();
    }
    if (baseline.empty()) {
        std::fprintf(stderr, "expected a benchmark named Baseline...\n");
        return 1;
    }
    std::vector<Comparison> comparisons;
    for (const Run& measured : *warmUp) {
        if (measured.benchmark_name() == baseline) continue;
        Comparison comparison{.name = measured.benchmark_name(),
                              .baseline = baseline,
                              .maxRatio = counter(measured, "maxRatio")};
        const bool done = runPairs(options.pairs, [&comparison](Side side, int) {
            const auto runs = runBenchmarks("^" + (side == Side::host ? comparison.name : comparison.baseline) + "$");
            if (runs) comparison.add(side, secondsPerItem(runs->front()));
            return runs.has_value();
        });
        if (!done) return 1;
        comparisons.push_back(std::move(comparison));
    }
    benchmark::Shutdown();
    return writeReport(comparisons, options) ? 0 : 1;
}
