/*
 * Runs the installed host with --self-test against different web roots and checks its exit status
 * and the JSON line it prints. A working page must give status 0 and a full report, while a page
 * without a renderer or one that never finishes loading must give status 1 and its own error. Each
 * test calls runSelfTest once and then reads the output from the process object that the fixture
 * keeps.
 */
#include <gtest/gtest.h>

#include <asio.hpp>

#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

class SelfTestTest : public ::testing::Test {
protected:
    // Runs `klv-varar --self-test` on a web root and returns its exit status.
    std::optional<int> runSelfTest(const std::filesystem::path& webRoot) {
        const auto binary = test::HostProcess::installWithWebRoot(sandbox.path(), webRoot);
        host = std::make_unique<test::HostProcess>(
            std::vector<std::string>{binary.string(), "--self-test"},
            std::map<std::string, std::string>{{"KLV_VARAR_VAULT_DIR", (sandbox.path() / "vault").string()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}});
        // No value means the process was still running after 60 seconds, which equals neither 0
        // nor 1 and so fails the caller's assertion.
        return host->waitForExit(60s);
    }

    // Declared before host, so the process object is destroyed first and the directory its binary
    // and vault live in goes last.
    test::TemporaryDirectory sandbox;
    std::unique_ptr<test::HostProcess> host;
};

TEST_F(SelfTestTest, ReadyPagePrintsTheSuccessReport) {
    ASSERT_EQ(runSelfTest(KLV_TEST_WEBROOTS "/console"), 0) << host->output();
    const std::string output = host->output();
    ASSERT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
    const Dict report = Dict::parse(output);
    const Dict expectedProbe{{"ok", true},           {"version", "2.4.0"},  {"webViewReady", true},
                             {"midiPolyfill", true}, {"scenes", 3},         {"gpuScenesCount", 2},
                             {"jamRecipesCount", 4}, {"projectName", "Test Rig"}, {"lanRemoteSupported", true},
                             {"artNetReady", true},  {"vaultShows", 0},     {"cachedAudio", 0},
                             {"totalAudio", 0}};
    for (const auto& [key, value] : expectedProbe.items()) EXPECT_EQ(report[key], value) << key;
    // The 13 expected entries plus port, displaysCount and audioInputsCount make 16, so an
    // additional field in the report fails here.
    EXPECT_EQ(report.size(), 16u) << output;
    EXPECT_TRUE(report["port"].is_number_integer());
    EXPECT_EQ(report["displaysCount"], 1);
    EXPECT_TRUE(report["audioInputsCount"].is_number_integer());
    // A self-test run must leave no settings file behind in the vault.
    EXPECT_FALSE(std::filesystem::exists(sandbox.path() / "vault" / "settings.json"));
}

TEST_F(SelfTestTest, PageWithoutRendererIsNeverReady) {
    ASSERT_EQ(runSelfTest(KLV_TEST_WEBROOTS "/no-renderer"), 1);
    EXPECT_EQ(host->output(), "{\"ok\":false,\"error\":{\"msg\":\"Console globals not initialized\"}}\n");
}

TEST_F(SelfTestTest, PageThatNeverFinishesLoadingEndsWithTheWatchdog) {
    // A script source that accepts the connection and never answers keeps the
    // page loading until the watchdog fires.
    asio::io_context context;
    // Port 0 lets the system pick a free one. Nothing calls accept: the listening socket's backlog
    // completes the connection, and the request then waits for as long as this object lives.
    asio::ip::tcp::acceptor blackHole(context, {asio::ip::make_address_v4("127.0.0.1"), 0});
    const auto webRoot = sandbox.path() / "hanging";
    test::writeFile(webRoot / "visuals.html",
                    "<!doctype html><script src=\"http://127.0.0.1:" +
                        std::to_string(blackHole.local_endpoint().port()) + "/never.js\"></script>");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runSelfTest(webRoot), 1);
    EXPECT_EQ(host->output(), "{\"ok\":false,\"error\":\"Self-test timed out\"}\n");
    // The lower bound shows that the run really waited for the watchdog and did not fail early
    // with the same text.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 14s);
}

}  // namespace
}  // namespace klv
