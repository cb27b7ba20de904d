// The real host driven by liblo-tools' oscsend, a client nobody here wrote:
// the host runs in a network namespace of the test's own, a sender outside
// loopback in a second one joined to it by a veth pair, and oscdump there
// receives the console's state. The test page reports the actions that reached
// it and the OSC status through its remote state.
#include <gtest/gtest.h>

#include <signal.h>

#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/NetworkNamespaces.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::NamespacePair;

constexpr const char* oscPort = "9000";
// Every UDP socket of the phone's namespace takes this port, so oscsend's
// messages come from it and oscdump can listen there for the answers.
constexpr int phonePort = 47123;

std::string firstExisting(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates) {
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

class OscNamespaceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) KLV_SKIP_OR_FAIL("making network namespaces needs root");
        ipTool = firstExisting({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
        if (ipTool.empty()) KLV_SKIP_OR_FAIL("the ip tool (iproute2) is not installed");
        if (firstExisting({"/usr/bin/oscsend"}).empty() || firstExisting({"/usr/bin/oscdump"}).empty()) {
            KLV_SKIP_OR_FAIL("oscsend and oscdump (liblo-tools) are not installed");
        }
        pair = std::make_unique<NamespacePair>();
        if (!pair->ready()) KLV_SKIP_OR_FAIL("network namespaces or veth links cannot be made here");
    }

    void TearDown() override {
        if (dump) dump->stop(SIGTERM, 5s);
        if (host) {
            // The web engine's helpers outlive the host by a moment; the
            // sandbox goes once they have ended.
            const std::vector<pid_t> helpers = host->childProcesses();
            host->signal(SIGTERM);
            EXPECT_TRUE(host->waitForExit(20s).has_value());
            test::waitForProcessesToEnd(helpers, 20s);
        }
    }

    std::vector<std::string> inNamespace(const std::string& netns, std::vector<std::string> command) const {
        command.insert(command.begin(), {ipTool, "netns", "exec", netns});
        return command;
    }

    // Runs `command` in `netns` to its end; returns its output.
    std::string run(const std::string& netns, std::vector<std::string> command) const {
        test::HostProcess process(inNamespace(netns, std::move(command)), {});
        EXPECT_EQ(process.waitForExit(20s), std::optional<int>(0)) << process.output();
        return process.output();
    }

    void oscsend(const std::string& netns, const std::string& address, std::vector<std::string> message) const {
        message.insert(message.begin(), {"oscsend", address, oscPort});
        run(netns, std::move(message));
    }

    void startHost(const std::filesystem::path& webRoot = KLV_TEST_WEBROOTS "/osc", bool lanRemote = true) {
        test::writeFile(sandbox.path() / "vault" / "settings.json",
                        Dict{{"lanRemoteEnabled", lanRemote}, {"oscConfig", {{"enabled", true}, {"port", 9000}}}}.dump());
        const auto binary = test::HostProcess::installWithWebRoot(sandbox.path(), webRoot);
        host = std::make_unique<test::HostProcess>(
            inNamespace(pair->stage, {binary.string()}),
            std::map<std::string, std::string>{{"KLV_VARAR_VAULT_DIR", (sandbox.path() / "vault").string()},
                                               {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                                               {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                                               {"XDG_CONFIG_HOME", (sandbox.path() / "config").string()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}});
        const std::size_t listeners = lanRemote ? 2 : 1;
        ASSERT_TRUE(test::waitFor([&] { return host->listeningPorts().size() == listeners; }, 30s)) << host->output();
        for (std::uint16_t candidate : host->listeningPorts()) {
            if (exchange(candidate, "/__klv_health").starts_with("HTTP/1.1 200 OK")) loopback = candidate;
        }
        ASSERT_NE(loopback, 0);
    }

    std::string exchange(std::uint16_t port, const std::string& path) const {
        std::string answer;
        NamespacePair::runIn(pair->stage, [&] {
            test::RawClient client("127.0.0.1", port);
            if (!client.connected() || !client.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return;
            client.shutdownWrite();
            answer = client.readUntilClosed().value_or("");
        });
        return answer;
    }

    Dict pageState() const {
        const std::string answer = exchange(loopback, "/__klv_remote_state");
        const auto start = answer.find("\r\n\r\n");
        return start == std::string::npos ? Dict() : Dict::parse(answer.substr(start + 4), nullptr, false);
    }

    // The state once it holds `actions` exactly (no fewer, no more).
    Dict waitForActions(const Dict& actions) {
        Dict state;
        EXPECT_TRUE(test::waitFor([&] { return (state = pageState()).value("actions", Dict()) == actions; }, 20s))
            << state.dump();
        return state;
    }

    std::string ipTool;
    std::unique_ptr<NamespacePair> pair;
    test::TemporaryDirectory sandbox;
    std::unique_ptr<test::HostProcess> host;
    std::unique_ptr<test::HostProcess> dump;
    std::uint16_t loopback = 0;
};

TEST_F(OscNamespaceHostTest, ASenderOnTheLanActsOnlyOncePairedAndThenGetsTheState) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    Dict state;
    ASSERT_TRUE(test::waitFor([&] { return (state = pageState()).value("ready", false); }, 30s)) << state.dump();
    ASSERT_EQ(state["osc"]["listening"], true) << state.dump();
    const std::string key = state["key"];
    ASSERT_FALSE(key.empty()) << state.dump();
    const std::string portRange = std::to_string(phonePort) + " " + std::to_string(phonePort);
    run(pair->phone, {"sh", "-c", "echo " + portRange + " > /proc/sys/net/ipv4/ip_local_port_range"});

    // Unpaired: dropped. The loopback sender's later scene, sent once the
    // phone's has arrived, is the only action the page gets.
    oscsend(pair->phone, NamespacePair::stageAddress, {"/klv/scene", "i", "3"});
    oscsend(pair->phone, NamespacePair::stageAddress, {"/klv/pair", "s", "x" + key});
    oscsend(pair->stage, "127.0.0.1", {"/klv/scene", "i", "5"});
    state = waitForActions(Dict::array({"scene-number:5"}));
    EXPECT_EQ(state["scene"], "five");
    EXPECT_EQ(state["osc"]["dropped"], 2) << state.dump();
    EXPECT_EQ(state["osc"]["paired"], 0);

    // Paired with the key, the same message reaches the console.
    oscsend(pair->phone, NamespacePair::stageAddress, {"/klv/pair", "s", key});
    oscsend(pair->phone, NamespacePair::stageAddress, {"/klv/scene", "i", "3"});
    state = waitForActions(Dict::array({"scene-number:5", "scene-number:3"}));
    EXPECT_EQ(state["scene"], "three");
    EXPECT_EQ(state["osc"]["paired"], 1) << state.dump();
    EXPECT_EQ(state["osc"]["dropped"], 2);

    // oscdump on the port the phone's messages came from gets the state the
    // next change brings.
    dump = std::make_unique<test::HostProcess>(inNamespace(pair->phone, {"oscdump", "-L", std::to_string(phonePort)}),
                                               std::map<std::string, std::string>{});
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, ":%04X ", phonePort);
    ASSERT_TRUE(test::waitFor([&] { return run(pair->phone, {"cat", "/proc/net/udp"}).find(hexPort) != std::string::npos; },
                              10s));
    oscsend(pair->stage, "127.0.0.1", {"/klv/blackout", "i", "1"});
    waitForActions(Dict::array({"scene-number:5", "scene-number:3", "blackout:on"}));
    ASSERT_TRUE(test::waitFor([&] { return dump->output().find("/klv/state") != std::string::npos; }, 20s))
        << dump->output();
    EXPECT_NE(dump->output().find(R"(/klv/state siiffi "three" 1 0 0.8)"), std::string::npos) << dump->output();
}

// The bundled console itself: what a surface on this computer sends changes
// the look the stage remote reads.
TEST_F(OscNamespaceHostTest, TheBundledConsoleFollowsALoopbackSender) {
    ASSERT_NO_FATAL_FAILURE(startHost(KLV_SOURCE_DIR "/web", false));
    Dict state;
    ASSERT_TRUE(test::waitFor([&] { return (state = pageState()).value("ready", false); }, 30s)) << state.dump();
    oscsend(pair->stage, "127.0.0.1", {"/klv/scene", "i", "3"});
    oscsend(pair->stage, "127.0.0.1", {"/klv/color/a", "s", "#20FF40"});
    oscsend(pair->stage, "127.0.0.1", {"/klv/intensity", "f", "0.25"});
    oscsend(pair->stage, "127.0.0.1", {"/klv/blackout", "i", "1"});
    const Dict expected{{"scene", "kaleido"}, {"colorA", "#20ff40"}, {"intensity", 0.25}, {"blackout", true}};
    EXPECT_TRUE(test::waitFor(
        [&] {
            state = pageState();
            for (const auto& [key, value] : expected.items()) {
                if (state.value(key, Dict()) != value) return false;
            }
            return true;
        },
        20s))
        << state.dump();
}

}  // namespace
}  // namespace klv
