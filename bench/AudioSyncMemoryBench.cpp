// Memory: the peak resident set (VmHWM) of a vault process syncing one
// 300 MiB song from the web service stub (tests/vault/service_stub.py on
// 127.0.0.1) against the same process syncing a 64 KiB song, in pairs of
// runs. The song is a sparse file, and each run's vault is removed after it,
// so the benchmark holds no more than one downloaded copy on disk.
// Goal: the large song raises the peak by less than 20 MiB (median of the
// pairs' differences), which holds only when the body streams to the disk.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/BenchReport.h"
#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr double maxRaiseBytes = 20 << 20;
constexpr std::uintmax_t largeSongBytes = std::uintmax_t{300} << 20;
constexpr std::size_t smallSongBytes = 64 << 10;

// The service stub serving `root`, and its base address.
struct Service {
    explicit Service(const klv::test::TemporaryDirectory& scratch)
        : portFile(scratch.path() / "port"),
          process({"/usr/bin/python3", KLV_SOURCE_DIR "/tests/vault/service_stub.py", "--root",
                   (scratch.path() / "service").string(), "--port-file", portFile.string(), "--log", "/dev/null"},
                  {}) {}

    std::optional<std::string> base() const {
        if (!klv::test::waitFor([&] { return std::filesystem::exists(portFile); }, 30s)) return std::nullopt;
        return "http://127.0.0.1:" + klv::test::readFile(portFile) + "/";
    }

    const std::filesystem::path portFile;
    klv::test::HostProcess process;
};

// A web root whose song list names only `song`.
std::filesystem::path webRootListing(const klv::test::TemporaryDirectory& scratch, const std::string& song) {
    const std::filesystem::path root = scratch.path() / ("web-" + song);
    klv::test::writeFile(root / "visuals/js/config.js",
                         "window.KLV_CONFIG = { songs: [ { title: 'x', file: 'music/" + song + "' } ] };\n");
    return root;
}

// The peak resident bytes of one sync into a fresh vault, when the song arrived.
std::optional<double> peakOfSync(const std::filesystem::path& webRoot, const std::filesystem::path& vaultRoot,
                                 const std::string& base) {
    std::optional<double> peak;
    {
        klv::test::HostProcess run({KLV_AUDIO_SYNC_RUN, webRoot.string(), vaultRoot.string(), base}, {});
        if (run.waitForExit(300s) == 0) {
            std::istringstream fields(run.output());
            int available = 0;
            int total = 0;
            double bytes = 0;
            if (fields >> available >> total >> bytes && available == 1 && total == 1) peak = bytes;
        }
    }
    std::filesystem::remove_all(vaultRoot);
    return peak;
}

// The sync of the large song against that of the small one, each from the
// service started here.
bool runBench(const klv::bench::BenchOptions& options) {
    using namespace klv::bench;
    const klv::test::TemporaryDirectory scratch;
    klv::test::writeFile(scratch.path() / "service/music/small.mp3", std::string(smallSongBytes, 's'));
    klv::test::writeFile(scratch.path() / "service/music/large.mp3", "");
    std::filesystem::resize_file(scratch.path() / "service/music/large.mp3", largeSongBytes);
    const Service service(scratch);
    const std::optional<std::string> base = service.base();
    if (!base) return false;
    const std::filesystem::path largeWeb = webRootListing(scratch, "large.mp3");
    const std::filesystem::path smallWeb = webRootListing(scratch, "small.mp3");
    const std::filesystem::path vault = scratch.path() / "vault";

    Comparison peak{.name = "LargeSongSyncPeakRss",
                    .baseline = "SmallSongSyncPeakRss",
                    .unit = Unit::bytes,
                    .maxRaise = maxRaiseBytes};
    const bool done = runPeakPairs(peak, options.pairs, [&](Side side) {
        return peakOfSync(side == Side::host ? largeWeb : smallWeb, vault, *base);
    });
    return done && writeReport({peak}, options);
}

}  // namespace

int main(int argc, char** argv) { return klv::bench::benchmarkMain(argc, argv, runBench); }
