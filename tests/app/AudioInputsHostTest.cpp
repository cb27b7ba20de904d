#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/Dict.h"
#include "devices/AudioTestServers.h"
#include "support/HostProcess.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// The real host in normal mode, its sound server a socket that takes
// connections and never answers, on a page that asks for the rig's status
// back to back while counting its frames.
class AudioInputsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(silent.isListening());
        const auto binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/audio-hung");
        host = std::make_unique<test::HostProcess>(
            std::vector<std::string>{binary.string()},
            std::map<std::string, std::string>{{"KLV_VARAR_VAULT_DIR", (sandbox.path() / "vault").string()},
                                               {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                                               {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"},
                                               {"PULSE_SERVER", silent.address()}});
        ASSERT_TRUE(test::waitFor([&] { return !host->listeningPorts().empty(); }, 30s)) << host->output();
        port = test::healthyLoopbackPort(host->listeningPorts());
        ASSERT_NE(port, 0);
    }

    void TearDown() override {
        host->signal(SIGTERM);
        host->waitForExit(20s);
    }

    test::TemporaryDirectory sandbox;
    test::SilentServer silent;
    std::unique_ptr<test::HostProcess> host;
    std::uint16_t port = 0;
};

TEST_F(AudioInputsHostTest, RigStatusAnswersAtOnceAndThePageKeepsDrawingWhileTheSoundServerHangs) {
    Dict report;
    const bool done = test::waitFor(
        [&] {
            // Taken from the backlog, so that a full one never turns the hung
            // server into a refused one, which fails at once.
            silent.acceptWaiting();
            report = test::loopbackRemoteState(port);
            return report.is_object() && report.value("done", false);
        },
        60s);
    ASSERT_TRUE(done) << "the page never finished its calls; it drew "
                      << (report.is_object() ? report.value("frames", 0) : 0) << " frames\n"
                      << host->output();

    std::vector<double> durations = report["durations"].get<std::vector<double>>();
    ASSERT_GE(durations.size(), 10u);
    std::sort(durations.begin(), durations.end());
    // Loose bounds: a call that waited on the sound server took about 300 ms.
    EXPECT_LT(durations[durations.size() / 2], 50.0);
    EXPECT_LT(durations.back(), 250.0);
    EXPECT_EQ(report["rig"]["audioInputsCount"], 0);

    // The page kept drawing through the calls: about 60 frames a second here.
    // The web process schedules the page's frames itself, so they kept coming
    // even while each call held the host's main thread for 300 ms; the
    // durations above are what shows that stall.
    const double seconds = report["elapsedMs"].get<double>() / 1000.0;
    EXPECT_GE(report["frames"].get<double>() / seconds, 20.0) << report.dump();
}

}  // namespace
}  // namespace klv
