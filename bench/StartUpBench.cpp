// Start-up: the wall time of `klv-varar --self-test` against the bare
// baseline program (see StartUpPrograms.h), in pairs of runs, on the bundled
// web root and on a minimal page. Goal: the host is at most 5 % slower.
#include <cstdio>

#include "support/BenchReport.h"
#include "support/StartUpPrograms.h"

namespace {

using namespace std::chrono_literals;

constexpr double maxRatio = 1.05;

// Seconds from spawning to the exit of a run that succeeded.
std::optional<double> timedRun(const klv::bench::StartUpPrograms& programs, klv::bench::Side program) {
    const std::unique_ptr<klv::test::HostProcess> run = programs.start(program);
    run->waitForExit(60s);
    if (!programs.succeeded(*run, program)) return std::nullopt;
    return std::chrono::duration<double>(run->wallTime()).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace klv::bench;
    const BenchOptions options = parseBenchOptions(argc, argv);
    const klv::test::TemporaryDirectory scratch;
    std::vector<Comparison> comparisons;
    for (const Page& page : startUpPages()) {
        const StartUpPrograms programs(scratch, page);
        Comparison start{
            .name = "HostSelfTest" + page.name, .baseline = "BaselineBareStart" + page.name, .maxRatio = maxRatio};
        // One untimed run of each fills the caches and the host's vault.
        if (!timedRun(programs, Side::host) || !timedRun(programs, Side::baseline)) return 1;
        const bool done = runPairs(options.pairs, [&](Side side, int) {
            const std::optional<double> seconds = timedRun(programs, side);
            if (seconds) start.add(side, *seconds);
            return seconds.has_value();
        });
        if (!done) return 1;
        comparisons.push_back(std::move(start));
    }
    return writeReport(comparisons, options) ? 0 : 1;
}
