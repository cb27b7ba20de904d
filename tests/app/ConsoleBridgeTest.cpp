/*
 * Starts the real host as a separate process and checks the bridge between page and host from
 * outside. The page publishes what it saw as remote state; the tests poll that until the page sets
 * done, then compare it with fixed values and with the files the host left in the vault. Actions
 * go the other way, as HTTP posts to the host's listeners. SetUp must find the loopback port
 * first, since the state is read through it.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "bridge/BridgeMethods.h"
#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// The real host in normal mode on the bridge test page; the page reports what
// it observed through the remote state, read from the loopback server.
class ConsoleBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/bridge");
        // Vault, data and cache all lie in the sandbox, so no settings or page storage carry over
        // from another test. In a build with AddressSanitizer, detect_leaks=0 turns the leak check
        // at exit off.
        host = std::make_unique<test::HostProcess>(
            std::vector<std::string>{binary.string()},
            std::map<std::string, std::string>{{"KLV_VARAR_VAULT_DIR", vault().string()},
                                               {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                                               {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}});
        // The count must match exactly: with the LAN remote on, going ahead at one listener could
        // pick the port before the second is open.
        ASSERT_TRUE(test::waitFor([&] { return host->listeningPorts().size() == expectedListeners; }, 30s))
            << host->output();
        // The loopback listener is the one that answers the health check.
        port = test::healthyLoopbackPort(host->listeningPorts());
        ASSERT_NE(port, 0);
    }

    void TearDown() override {
        host->signal(SIGTERM);
        host->waitForExit(20s);
    }

    std::filesystem::path vault() const { return sandbox.path() / "vault"; }

    Dict remoteState() {
        return test::loopbackRemoteState(port);
    }

    // Polls for up to 30 seconds, but stops early when the page reports a failure. The condition
    // sees only objects, because value() throws on other JSON types. After a timeout the last
    // state comes back, so callers must still assert what they waited for.
    Dict waitForReport(const std::function<bool(const Dict&)>& condition) {
        Dict state;
        test::waitFor(
            [&] {
                state = remoteState();
                return state.is_object() && (state.contains("failure") || condition(state));
            },
            30s);
        return state;
    }

    void postAction(const Dict& body) {
        const std::string text = body.dump();
        const std::string answer = test::exchange(
            port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        ASSERT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    }

    // Takes the first entry with this name, or null without one. Subscripting that null temporary
    // gives null again, so an expectation on its ok member fails instead of throwing.
    static Dict reply(const Dict& report, const std::string& name) {
        for (const Dict& entry : report["replies"]) {
            if (entry["name"] == name) return entry["value"];
        }
        return nullptr;
    }

    // Declared first and so destroyed last: the directory outlives the process object that runs
    // from it.
    test::TemporaryDirectory sandbox;
    std::unique_ptr<test::HostProcess> host;
    std::uint16_t port = 0;
    std::size_t expectedListeners = 1;
};

// The same host with the LAN remote left on by the previous run.
class ConsoleLanRemoteTest : public ConsoleBridgeTest {
protected:
    // The base SetUp launches the host, so the settings file must be in the vault and the listener
    // count raised to two (loopback and LAN) before it is called.
    void SetUp() override {
        test::writeFile(vault() / "settings.json", R"({"lanRemoteEnabled":true})");
        expectedListeners = 2;
        ConsoleBridgeTest::SetUp();
    }
};

TEST_F(ConsoleBridgeTest, PageCallsTheHostThroughTheBridge) {
    const Dict report = waitForReport([](const Dict& state) { return state.value("done", false); });
    ASSERT_FALSE(report.contains("failure")) << report["failure"];
    ASSERT_EQ(report["done"], true) << report.dump(2);

    EXPECT_EQ(report["native"]["platform"], "linux");
    EXPECT_EQ(report["native"]["version"], "2.4.0");

    // The page's functions come from the host's method table; those the host
    // does not answer reject by name, and `methods` lists the others.
    std::vector<std::string> tableNames;
    for (const BridgeMethodSpec& spec : bridgeMethodSpecs()) tableNames.emplace_back(spec.name);
    EXPECT_EQ(report["bridgeFunctions"], Dict(tableNames));
    const Dict answered = report["native"]["methods"];
    for (const std::string& name : tableNames) {
        SCOPED_TRACE(name);
        const bool listed = std::find(answered.begin(), answered.end(), name) != answered.end();
        // Unequal booleans mean that exactly one is true: a name is either listed as answered or
        // rejected as unanswered. A name in both places or in neither fails.
        EXPECT_NE(listed, report["unanswered"].contains(name));
        if (!listed) {
            EXPECT_EQ(report["unanswered"][name], (Dict{{"error", "Unknown method: " + name}}));
        }
    }
    // The loop above would also pass for a host that answers nothing, so these methods are
    // required by name.
    for (const char* exercised : {"getRigStatus", "listVaultShows", "setOfflineMode", "saveVaultShow", "saveMediaClip",
                                  "pushRemoteState"}) {
        EXPECT_NE(std::find(answered.begin(), answered.end(), exercised), answered.end()) << exercised;
    }

    const Dict concurrent = reply(report, "concurrent");
    EXPECT_EQ(concurrent[0]["ok"]["version"], "2.4.0");
    EXPECT_TRUE(concurrent[1]["ok"]["packages"].is_array());

    EXPECT_EQ(reply(report, "offline")["ok"]["offlineMode"], true);
    // Settings reach the disk from a writer thread of their own.
    EXPECT_TRUE(test::waitFor([&] {
        // With exceptions off, text that is not yet whole JSON parses to a discarded value, which
        // is not an object, and the poll goes on.
        const Dict settings = Dict::parse(test::readFile(vault() / "settings.json"), nullptr, false);
        return settings.is_object() && settings.value("offlineMode", false);
    }));

    EXPECT_EQ(reply(report, "save")["ok"], (Dict{{"ok", true}, {"slug", "e2e-show"}}));
    EXPECT_TRUE(std::filesystem::exists(vault() / "Shows" / "e2e-show.klvshow"));
    EXPECT_EQ(report["separatorIntact"], true);

    EXPECT_EQ(reply(report, "clip")["ok"],
              (Dict{{"ok", true}, {"filename", "loop-one.webm"}, {"url", "/__klv_media/loop-one.webm"}}));
    EXPECT_EQ(test::readFile(vault() / "Media" / "loop-one.webm"), "hello");

    EXPECT_EQ(reply(report, "unknown"), (Dict{{"error", "Unknown method: noSuchMethod"}}));
    EXPECT_EQ(report["fireAndForgetReplies"], 0);
}

TEST_F(ConsoleBridgeTest, WebMidiPolyfill) {
    const Dict report = waitForReport([](const Dict& state) { return state.value("done", false); });
    ASSERT_EQ(report["done"], true) << report.dump(2);
    const Dict midi = report["midi"];
    EXPECT_EQ(midi["sysexEnabled"], false);
    // A key joins position and name. When A goes, B moves from 1 to 0 and its key changes from
    // coremidi-1-B to coremidi-0-B.
    EXPECT_EQ(midi["keys"], (Dict{"coremidi-0-A", "coremidi-1-B"}));
    EXPECT_EQ(midi["deliveries"], 2);
    EXPECT_EQ(midi["sameBytes"], true);
    EXPECT_EQ(midi["sameTime"], true);
    EXPECT_EQ(midi["isUint8Array"], true);
    // In MIDI terms 144 (0x90) is a note-on on the first channel, here note 60 at velocity 127.
    EXPECT_EQ(midi["bytes"], (Dict{144, 60, 127}));
    EXPECT_EQ(midi["afterEmpty"], 2) << "an empty or non-list message is ignored";
    EXPECT_EQ(midi["keptAfterSameRebuild"], true);
    EXPECT_EQ(midi["keysAfterRemoval"], (Dict{"coremidi-0-B"}));
    EXPECT_EQ(midi["handlerAfterMove"], nullptr) << "B moved to position 0 and loses its handler";
    EXPECT_EQ(midi["stateChanges"], 2) << "both later rebuilds notify, despite the handler throwing";
    EXPECT_EQ(midi["first"]["manufacturer"], "CoreMIDI");
    EXPECT_EQ(midi["first"]["state"], "connected");
}

TEST_F(ConsoleBridgeTest, RemoteActionsReachThePage) {
    ASSERT_EQ(waitForReport([](const Dict& state) { return state.value("done", false); })["done"], true);

    postAction({{"action", "jammode"}});
    Dict report = waitForReport([](const Dict& state) { return state.value("jamClicks", 0) == 1; });
    EXPECT_EQ(report["jamClicks"], 1);
    EXPECT_EQ(report["remoteActions"], Dict::array()) << "jammode only clicks the button";

    // The quotes and U+2028, a line terminator in older JavaScript, would break a script string
    // they were pasted into unescaped. The action must reach the page unchanged.
    const std::string tricky = "scene:it's \"neon\"\u2028next";
    // A page of another site in a browser on this computer gets no further.
    const std::string evil = R"({"action":"scene:evil"})";
    const std::string foreign = test::exchange(
        port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
              "Content-Type: application/json\r\nContent-Length: " + std::to_string(evil.size()) + "\r\n\r\n" + evil);
    EXPECT_EQ(foreign.substr(0, foreign.find("\r\n")), "HTTP/1.1 403 Forbidden");
    // Sent under the key act, where the post above used action: the host takes both.
    postAction({{"act", tricky}});
    report = waitForReport([](const Dict& state) { return !state.value("remoteActions", Dict::array()).empty(); });
    // Actions reach the page in order: the refused one, sent first, never will.
    EXPECT_EQ(report["remoteActions"], Dict::array({tricky}));
    EXPECT_EQ(reply(report, "lanStatus")["ok"], (Dict{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}}));
}

TEST_F(ConsoleLanRemoteTest, PairedRemoteOnTheLanListenerDrivesThePage) {
    const Dict report = waitForReport([](const Dict& state) { return state.value("done", false); });
    ASSERT_EQ(report["done"], true) << report.dump(2);
    const Dict status = reply(report, "lanStatus")["ok"];
    ASSERT_EQ(status["enabled"], true) << status.dump();
    EXPECT_EQ(reply(report, "concurrent")[0]["ok"]["lanRemote"], status);
    const auto lan = status["port"].get<std::uint16_t>();
    EXPECT_NE(lan, port);
    const std::string url = status["url"];
    // The prefix /remote?k= is 10 characters long, so adding 10 to its position lands on the key:
    // /remote?k=abc gives abc.
    const std::string key = url.substr(url.find("/remote?k=") + 10);
    ASSERT_FALSE(key.empty()) << url;

    // keyLine is either empty or a whole header line with its own line end, because it is spliced
    // in between two headers.
    const auto act = [&](const std::string& action, const std::string& keyLine) {
        const std::string body = Dict{{"action", action}}.dump();
        const std::string answer = test::exchange(
            lan, "POST /__klv_remote_act HTTP/1.1\r\nHost: 10.0.0.1\r\n" + keyLine + "Content-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
        return answer.substr(0, answer.find("\r\n"));
    };
    EXPECT_EQ(act("scene:unpaired", ""), "HTTP/1.1 403 Forbidden");
    // The right key with one character added, so comparing only the beginning of the key would
    // wrongly accept it.
    EXPECT_EQ(act("scene:wrong", "X-KLV-Remote-Key: " + key + "x\r\n"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(act("scene:paired", "X-KLV-Remote-Key: " + key + "\r\n"), "HTTP/1.1 200 OK");
    const Dict after =
        waitForReport([](const Dict& state) { return !state.value("remoteActions", Dict::array()).empty(); });
    // The refused actions were posted first, so one that had been passed on would stand before
    // this one.
    EXPECT_EQ(after["remoteActions"], Dict::array({"scene:paired"}));
    // The health check is answered on loopback alone, which is how SetUp tells the two listeners
    // apart.
    const std::string health = test::exchange(lan, "GET /__klv_health HTTP/1.1\r\nHost: 10.0.0.1\r\n\r\n");
    EXPECT_EQ(health.substr(0, health.find("\r\n")), "HTTP/1.1 404 Not Found");
}

}  // namespace
}  // namespace klv
