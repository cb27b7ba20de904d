/*
 * Starts the real host binary as a child process and checks how it comes up, shares the machine
 * and ends: the port it binds, the files it creates, the sockets its helpers hold, a second
 * launch, the self-test and the exit codes. Each test has its own temporary directory, passed to
 * the host through the environment. A listening port is the sign that the host is up, so the tests
 * wait for one before they send a signal or look at the process.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <set>

#include "support/HostProcess.h"
#include "support/PrivateNetwork.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Compared byte for byte, header order included. The length of 9 is that of the body, "Not Found".
constexpr std::string_view notFoundResponse =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
    "Cache-Control: no-store\r\nConnection: close\r\n\r\nNot Found";

// Data and cache go beside the vault, not into it, so callers pass a vault that lies directly
// inside their sandbox.
std::map<std::string, std::string> hostEnvironment(const std::filesystem::path& vault) {
    // The web engine's data and cache stay inside the test's directory too.
    return {{"KLV_VARAR_VAULT_DIR", vault.string()},
            {"XDG_DATA_HOME", (vault.parent_path() / "data").string()},
            {"XDG_CACHE_HOME", (vault.parent_path() / "cache").string()},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

TEST(HostLaunch, BindsTheFirstPortCreatesTheVaultAndWritesNoSettings) {
    // The first candidate lies in the system's ephemeral range, where another
    // test's client socket may hold it; the host gets a network of its own.
    if (!test::enterPrivateNetwork()) {
        KLV_SKIP_OR_FAIL("needs CAP_SYS_ADMIN (root) for a private network namespace, "
                        "where no other test's socket can hold port 49152");
    }
    test::TemporaryDirectory sandbox;
    // The directory does not exist yet, so finding it later shows that the host made it.
    const auto vault = sandbox.path() / "new-vault";
    test::HostProcess host(test::HostProcess::hostCommand(), hostEnvironment(vault));
    ASSERT_TRUE(test::waitFor([&] { return !host.listeningPorts().empty(); }, 30s)) << host.output();
    // Comparing the whole list also rules out a second listening port.
    ASSERT_EQ(host.listeningPorts(), std::vector<std::uint16_t>{49152});

    for (const char* directory : {"Shows", "Audio", "Media"}) {
        EXPECT_TRUE(std::filesystem::is_directory(vault / directory)) << directory;
    }
    // Starting alone must not write settings; the file may appear only when there is something to
    // save.
    EXPECT_FALSE(std::filesystem::exists(vault / "settings.json"));
    EXPECT_EQ(test::exchange(49152, "GET /missing.txt HTTP/1.1\r\nHost: 127.0.0.1:49152\r\n\r\n"), notFoundResponse);

    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(20s), 0);
    EXPECT_EQ(host.output(), "") << "a normal run prints nothing";
}

TEST(HostLaunch, WebEngineHelpersHoldNoListeningSocketOfTheHost) {
    test::TemporaryDirectory sandbox;
    test::HostProcess host(test::HostProcess::hostCommand(), hostEnvironment(sandbox.path() / "vault"));
    ASSERT_TRUE(test::waitFor([&] { return !host.listeningPorts().empty(); }, 30s)) << host.output();
    const auto helpers = [&] {
        std::vector<pid_t> found;
        for (pid_t process : host.descendantProcesses()) {
            const std::string name = test::processName(process);
            // Linux keeps at most 15 characters of a process name, and "WebKitWebProces" is
            // exactly that long. The full name would never match, hence the shortened prefixes.
            if (name.starts_with("WebKitWebProces") || name.starts_with("WebKitNetworkP")) found.push_back(process);
        }
        return found;
    };
    // The network process starts once the page loads from the host's server,
    // the web process for the page itself.
    ASSERT_TRUE(test::waitFor(
        [&] {
            const std::vector<pid_t> found = helpers();
            const auto named = [&](std::string_view prefix) {
                return std::any_of(found.begin(), found.end(),
                                   [&](pid_t process) { return test::processName(process).starts_with(prefix); });
            };
            return named("WebKitWebProces") && named("WebKitNetworkP");
        },
        30s));
    // Maps the inode of each listening socket to its port. A descriptor inherited by a child
    // refers to the same inode, which is how a leaked listener would be recognised.
    const std::map<std::string, std::uint16_t> listening = host.listeningSockets();
    ASSERT_FALSE(listening.empty());
    // One list serves both the check and the final wait, because after the host has ended its
    // helpers can no longer be found as its descendants.
    const std::vector<pid_t> running = helpers();
    for (pid_t helper : running) {
        SCOPED_TRACE(test::processName(helper) + " " + std::to_string(helper));
        const std::set<std::string> held = test::socketInodes(helper);
        // Without this an empty set, for instance from a process that could not be read, would let
        // the check below pass without testing anything.
        EXPECT_FALSE(held.empty()) << "a helper talks to the host over sockets";
        for (const auto& [inode, port] : listening) EXPECT_FALSE(held.contains(inode)) << "listener on port " << port;
    }
    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(20s), 0);
    // The sandbox goes only once no helper can write into it.
    test::waitForProcessesToEnd(running, 20s);
}

TEST(HostLaunch, InterruptEndsTheHostCleanly) {
    test::TemporaryDirectory sandbox;
    test::HostProcess host(test::HostProcess::hostCommand(), hostEnvironment(sandbox.path() / "vault"));
    ASSERT_TRUE(test::waitFor([&] { return !host.listeningPorts().empty(); }, 30s));
    // SIGINT has to lead to the same orderly exit with code 0 as SIGTERM does in the other tests.
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST(HostLaunch, SecondLaunchHandsOverToTheRunningHostButSelfTestRunsAlone) {
    test::TemporaryDirectory sandbox;
    test::HostProcess first(test::HostProcess::hostCommand(), hostEnvironment(sandbox.path() / "vault"));
    ASSERT_TRUE(test::waitFor([&] { return !first.listeningPorts().empty(); }, 30s)) << first.output();

    // A vault of its own makes the hand-over visible: had the second process started up fully,
    // this directory would exist.
    const auto secondVault = sandbox.path() / "second-vault";
    test::HostProcess second(test::HostProcess::hostCommand(), hostEnvironment(secondVault));
    // No signal is sent; the second process has to end by itself, and successfully.
    EXPECT_EQ(second.waitForExit(30s), 0);
    EXPECT_FALSE(std::filesystem::exists(secondVault)) << "the second launch opened a vault of its own";

    const auto binary =
        test::HostProcess::installWithWebRoot(sandbox.path() / "self-test", KLV_TEST_WEBROOTS "/console");
    // Runs while the first host is still up, so its own result line shows that it was not handed
    // over like the launch before.
    test::HostProcess selfTest({binary.string(), "--self-test"}, hostEnvironment(sandbox.path() / "self-test-vault"));
    ASSERT_EQ(selfTest.waitForExit(60s), 0) << selfTest.output();
    EXPECT_NE(selfTest.output().find("\"ok\":true"), std::string::npos) << selfTest.output();

    // A zero wait only asks whether the process has ended, and no value means that it is still
    // running.
    EXPECT_FALSE(first.waitForExit(0ms)) << "the running host ended";
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(20s), 0);
}

TEST(HostLaunch, SelfTestWithoutAnyLoopbackPortPrintsTheFailureLine) {
    // Creating the namespace with unshare and changing its addresses both need root.
    if (::geteuid() != 0) KLV_SKIP_OR_FAIL("needs root for a private network namespace");
    test::TemporaryDirectory sandbox;
    // In a fresh network namespace whose loopback has no 127.0.0.1, no bind can succeed.
    const std::string script =
        "ip link set lo up && ip addr del 127.0.0.1/8 dev lo && exec \"$0\" --self-test";
    test::HostProcess host({"/usr/bin/unshare", "--net", "/bin/sh", "-c", script, KLV_VARAR_BINARY},
                           hostEnvironment(sandbox.path() / "vault"));
    ASSERT_EQ(host.waitForExit(60s), 1) << host.output();
    // The whole output is compared: one line of JSON and nothing else, so a caller can parse it
    // even on failure.
    EXPECT_EQ(host.output(), "{\"ok\":false,\"error\":\"Failed to start loopback HTTP server\"}\n");
}

}  // namespace
}  // namespace klv
