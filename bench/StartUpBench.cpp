// Start-up: the wall time of `klv-varar --self-test` against the bare
// baseline program (see StartUpPrograms.h). Runs of the two alternate, on the
// bundled web root and on a minimal page. Goal: the host is at most 5 %
// slower.
#include <cstdio>

#include "support/BenchReport.h"
#include "support/StartUpPrograms.h"

namespace {

using namespace std::chrono_literals;

constexpr double maxRatio = 1.05;

// Seconds from spawning to the exit of a run that succeeded.
std::optional<double> timedRun(const klv::bench::StartUpPrograms& programs, klv::bench::Program program) {
    const std::unique_ptr<klv::test::HostProcess> run = programs.start(program);
    run->waitForExit(60s);
    if (!programs.succeeded(*run, program)) return std::nullopt;
    return std::chrono::duration<double>(run->wallTime()).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace klv::bench;
    const BenchOptions options = parseBenchOptions(argc, argv);
    // Three runs of each per repetition: a start takes seconds and varies
    // more than a call does.
    const int runs = 3 * options.repetitions;
    const klv::test::TemporaryDirectory scratch;
    std::vector<Measurement> measurements;
    for (const Page& page : startUpPages()) {
        const StartUpPrograms programs(scratch, page);
        Measurement bare{.name = "BaselineBareStart" + page.name};
        Measurement host{.name = "HostSelfTest" + page.name, .baseline = bare.name, .maxRatio = maxRatio};
        // One untimed run of each fills the caches and the host's vault.
        if (!timedRun(programs, Program::host) || !timedRun(programs, Program::bare)) return 1;
        for (int run = 0; run < runs; ++run) {
            // Alternating which goes first evens out a drift in the machine's load.
            for (int turn = 0; turn < 2; ++turn) {
                const bool hostTurn = (run + turn) % 2 == 0;
                const std::optional<double> seconds = timedRun(programs, hostTurn ? Program::host : Program::bare);
                if (!seconds) return 1;
                (hostTurn ? host : bare).samples.push_back(*seconds);
            }
        }
        // Each host run against the bare run beside it in time: another view
        // of the same goal, steadier when the machine's load drifts.
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run) ratios.push_back(host.samples[run] / bare.samples[run]);
        std::printf("%s: median of run-by-run ratios %.2f\n", host.name.c_str(), median(ratios));
        measurements.push_back(std::move(bare));
        measurements.push_back(std::move(host));
    }
    return writeReport(measurements, options) ? 0 : 1;
}
