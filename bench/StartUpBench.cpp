// Start-up: the wall time of `klv-varar --self-test` against the bare
// baseline program (bare-webview startup), which serves the same page from
// 127.0.0.1 itself, loads it in a hidden web view with the host's page-side
// script and exits when the host's readiness probe, run at the same interval,
// finds the page's globals set. Runs of the two alternate, on the bundled web
// root and on a minimal page. Goal: the host is at most 10 % slower.
#include <cstdio>

#include "support/BenchReport.h"
#include "support/ChildProcess.h"

namespace klv::bench {
namespace {

using namespace std::chrono_literals;

constexpr double maxRatio = 1.1;

struct Page {
    std::string name;
    std::filesystem::path webRoot;
};

class StartUpBench {
public:
    StartUpBench(const ScratchDirectory& scratch, const Page& page)
        : scratch(scratch),
          hostBinary(installHostWithWebRoot(KLV_VARAR_BINARY, scratch.path() / page.name, page.webRoot)),
          webRoot(page.webRoot),
          // The caches are shared by every run; the vault is kept from run
          // to run, as on a machine where the host has run before.
          environment{{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                      {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                      {"KLV_VARAR_VAULT_DIR", (scratch.path() / page.name / "vault").string()}} {}

    std::optional<double> timeHost() { return timedRun({hostBinary.string(), "--self-test"}, "\"ok\":true"); }
    std::optional<double> timeBare() {
        return timedRun({KLV_BARE_WEBVIEW, "startup", webRoot.string()}, "\"ready\":true");
    }

private:
    // Seconds from spawning to the exit of a run that succeeded.
    std::optional<double> timedRun(const std::vector<std::string>& command, const std::string& success) {
        ChildProcess run(command, environment, scratch.path());
        const std::optional<int> status = run.waitForExit(60s);
        if (status != 0 || run.output().find(success) == std::string::npos) {
            std::printf("%s failed (status %d): %s%s\n", command.front().c_str(), status.value_or(-1),
                        run.output().c_str(), run.errors().c_str());
            return std::nullopt;
        }
        return std::chrono::duration<double>(run.wallTime()).count();
    }

    const ScratchDirectory& scratch;
    const std::filesystem::path hostBinary;
    const std::filesystem::path webRoot;
    const std::map<std::string, std::string> environment;
};

}  // namespace
}  // namespace klv::bench

int main(int argc, char** argv) {
    using namespace klv::bench;
    const BenchOptions options = parseBenchOptions(argc, argv);
    // Three runs of each per repetition: a start takes seconds and varies
    // more than a call does.
    const int runs = 3 * options.repetitions;
    const ScratchDirectory scratch;
    std::vector<Measurement> measurements;
    for (const Page& page : {Page{"Bundled", KLV_SOURCE_DIR "/web"}, Page{"Minimal", KLV_BENCH_WEBROOTS "/minimal"}}) {
        StartUpBench bench(scratch, page);
        Measurement bare{.name = "BaselineBareStart" + page.name};
        Measurement host{.name = "HostSelfTest" + page.name, .baseline = bare.name, .maxRatio = maxRatio};
        // One untimed run of each fills the caches and the host's vault.
        if (!bench.timeHost() || !bench.timeBare()) return 1;
        for (int run = 0; run < runs; ++run) {
            // Alternating which goes first evens out a drift in the machine's load.
            for (int turn = 0; turn < 2; ++turn) {
                const bool hostTurn = (run + turn) % 2 == 0;
                const std::optional<double> seconds = hostTurn ? bench.timeHost() : bench.timeBare();
                if (!seconds) return 1;
                (hostTurn ? host : bare).secondsPerItem.push_back(*seconds);
            }
        }
        // Each host run against the bare run beside it in time: another view
        // of the same goal, steadier when the machine's load drifts.
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run) ratios.push_back(host.secondsPerItem[run] / bare.secondsPerItem[run]);
        std::printf("%s: median of run-by-run ratios %.2f\n", host.name.c_str(), median(ratios));
        measurements.push_back(std::move(bare));
        measurements.push_back(std::move(host));
    }
    return writeReport(measurements, options) ? 0 : 1;
}
