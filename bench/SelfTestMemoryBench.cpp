// Memory: the peak proportional set size (PSS) of `klv-varar --self-test` and
// every process it starts (the web engine's helpers) against the bare
// baseline program (see StartUpPrograms.h) on the bundled web root, sampled
// every 20 ms from /proc while no process of the tree ends, in pairs of runs.
// PSS shares each shared page among the processes that map it, so the sum
// over a tree of processes counts every page once.
// Goal: the host takes at most 5 % more.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/BenchReport.h"
#include "support/StartUpPrograms.h"

namespace {

using namespace std::chrono_literals;

constexpr double maxRatio = 1.05;
constexpr auto sampleInterval = 20ms;
constexpr auto runTimeout = 60s;

// The process's PSS in bytes, or 0 once it has gone.
double proportionalSetBytes(pid_t process) {
    std::ifstream rollup("/proc/" + std::to_string(process) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (!line.starts_with("Pss:")) continue;
        std::istringstream fields(line.substr(4));
        double kibibytes = 0;
        fields >> kibibytes;
        return kibibytes * 1024;
    }
    return 0;
}

// The PSS in bytes of the run's process and every process started below it,
// or none when one of them ended while they were read: the pages it shared
// then count in full for the others, read after it, as well as in its own
// share, read before.
std::optional<double> treeProportionalSetBytes(const klv::test::HostProcess& run) {
    std::vector<pid_t> tree = run.descendantProcesses();
    tree.insert(tree.begin(), run.pid());
    double sum = 0;
    for (const pid_t process : tree) sum += proportionalSetBytes(process);
    if (!std::all_of(tree.begin(), tree.end(), klv::test::isProcessRunning)) return std::nullopt;
    return sum;
}

// The peak PSS in bytes of a run that succeeded.
std::optional<double> peakOfRun(const klv::bench::StartUpPrograms& programs, klv::bench::Side program) {
    const std::unique_ptr<klv::test::HostProcess> run = programs.start(program);
    const auto deadline = std::chrono::steady_clock::now() + runTimeout;
    double peak = 0;
    while (!run->waitForExit(sampleInterval) && std::chrono::steady_clock::now() < deadline) {
        peak = std::max(peak, treeProportionalSetBytes(*run).value_or(0));
    }
    if (!programs.succeeded(*run, program)) return std::nullopt;
    return peak;
}

// The host's self-test against the bare program, on the bundled console.
bool runBench(const klv::bench::BenchOptions& options) {
    using namespace klv::bench;
    const klv::test::TemporaryDirectory scratch;
    const StartUpPrograms programs(scratch, startUpPages().front());
    Comparison peak{.name = "HostSelfTestPeakPss",
                    .baseline = "BaselineBarePeakPss",
                    .unit = Unit::bytes,
                    .maxRatio = maxRatio};
    // The uncounted first runs also fill the host's vault.
    const bool done = runPeakPairs(peak, options.pairs, [&](Side side) { return peakOfRun(programs, side); });
    return done && writeReport({peak}, options);
}

}  // namespace

int main(int argc, char** argv) { return klv::bench::benchmarkMain(argc, argv, runBench); }
