/*
 * Runs the host as a child process next to a JACK server and a private session bus, then judges it
 * from outside: by the state its page reports over loopback, by the calls a fake bus service
 * recorded, and by its exit code. launchHost() sets the port that waitForReport() polls, so it
 * comes before the first wait, while fakes and MIDI sources are created before it, because the
 * tests check what the host finds at launch. In the long test one host serves every block, so
 * messages and sources carry over.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

#include "common/Dict.h"
#include "support/DeviceDaemons.h"
#include "support/HostProcess.h"
#include "support/JackTestSource.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::JackTestSource;
using Calls = std::vector<std::string>;

// The real host in normal mode on a page that listens to its Web MIDI inputs,
// with a JACK server, a private session bus and the services of the test's own.
class DeviceServicesHostTest : public ::testing::Test {
protected:
    // The servers are members, so their constructors have run by now. If one is not running the
    // test body is not entered, but TearDown() still runs, with host null.
    void SetUp() override {
        if (!jack.isRunning() || !bus.isRunning()) KLV_SKIP_OR_FAIL("jackd or dbus-daemon did not start here");
    }

    void launchHost() {
        const auto binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/midi");
        // Nothing here creates the PULSE_SERVER socket, so a PulseAudio client in the host cannot
        // reach the desktop's sound server; the empty device lists expected below rest on that.
        std::map<std::string, std::string> environment{
            {"KLV_VARAR_VAULT_DIR", (sandbox.path() / "vault").string()},
            {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
            {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"KLV_VARAR_MIDI", "jack"},
            {"PULSE_SERVER", "unix:" + (sandbox.path() / "no-pulse.sock").string()}};
        // merge() leaves keys that are already there alone, so the entries above win over those of
        // the JACK server and the bus.
        environment.merge(jack.environment());
        environment.merge(bus.environment());
        host = std::make_unique<test::HostProcess>(std::vector<std::string>{binary.string()}, environment);
        ASSERT_TRUE(test::waitFor([&] { return !host->listeningPorts().empty(); }, 30s)) << host->output();
        port = host->listeningPorts().front();
    }

    void TearDown() override {
        if (host) {
            host->signal(SIGTERM);
            host->waitForExit(20s);
        }
    }

    Dict remoteState() {
        return test::loopbackRemoteState(port);
    }

    // The page's report once `condition` holds (or the last one seen).
    Dict waitForReport(const std::function<bool(const Dict&)>& condition) {
        // Kept outside the lambda so that the last sample survives a timeout: the caller's own
        // expectations then fail on it and show what the page did report.
        Dict state;
        test::waitFor(
            [&] {
                state = remoteState();
                return state.is_object() && state.contains("names") && condition(state);
            },
            30s);
        return state;
    }

    static std::vector<std::string> names(const Dict& report) {
        return report.value("names", std::vector<std::string>{});
    }

    // Members are destroyed from the bottom up, so the host object goes before the bus, the JACK
    // server and the sandbox it works with.
    test::TemporaryDirectory sandbox;
    test::JackServer jack;
    test::SessionBus bus;
    std::unique_ptr<test::HostProcess> host;
    std::uint16_t port = 0;
};

TEST_F(DeviceServicesHostTest, MidiSourcesReachThePageAndTheSleepGuardHoldsUntilTermination) {
    test::FakeScreenSaver screenSaver(bus);
    ASSERT_TRUE(screenSaver.isRunning());
    JackTestSource keys({.clientName = "StageKeys"});
    // Missing from every expected list below, so the test also checks that a client without an
    // output is not offered to the page.
    JackTestSource listener({.clientName = "OnlyListens", .inputOnly = true});
    ASSERT_TRUE(keys.isOpen() && listener.isOpen());
    launchHost();

    {
        SCOPED_TRACE("a source present at launch is among the page's first inputs");
        const Dict report = waitForReport([](const Dict& state) { return state["rig"].is_object(); });
        EXPECT_EQ(report["initialNames"], Dict::array({"StageKeys:out"}));
        EXPECT_EQ(report["connectMidiCalls"], 1);
        EXPECT_EQ(report["rig"]["sleepLocked"], true);
        EXPECT_EQ(report["rig"]["midiCount"], 1);
        EXPECT_EQ(report["rig"]["midiInputs"], Dict::array({"StageKeys:out"}));
        EXPECT_EQ(report["rig"]["audioInputsCount"], 0);
        // 42 is the fake's answer to Inhibit; the last block expects the same number in UnInhibit,
        // which ties the release to this very lock.
        EXPECT_EQ(screenSaver.calls(), (Calls{"Inhibit KLV Varar|KLV Varar Live Performance -> 42"}));
        ASSERT_TRUE(waitForReport([](const Dict& state) { return state["audio"].is_object(); })["audio"] ==
                    (Dict{{"devices", Dict::array()}, {"inputs", Dict::array()}, {"count", 0}}));
    }
    {
        SCOPED_TRACE("messages arrive as classic bytes, SysEx never");
        // The SysEx goes first, so if it were let through it would already be in the list when the
        // third message arrives. The rest are compared in hex: 60 and 100 become 3c and 64.
        keys.send({{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0x90, 60, 100}, {0xC2, 5}, {0xF8}});
        const Dict report = waitForReport([](const Dict& state) { return state["messages"].size() >= 3; });
        EXPECT_EQ(report["messages"], Dict::array({"90 3c 64", "c2 05", "f8"}));
    }
    {
        SCOPED_TRACE("a thousand notes back to back, all in order");
        std::vector<std::vector<std::uint8_t>> notes;
        // The page's list keeps growing, so the three earlier messages lead the expected one and
        // the wait below is for 3 + 1000.
        Dict expected = Dict::array({"90 3c 64", "c2 05", "f8"});
        for (int index = 0; index < 1000; ++index) {
            // Each pair is different, so a lost, doubled or swapped note shows: index 0 gives note
            // 0 at velocity 1, index 999 gives note 103 at velocity 8. Velocity starts at 1
            // because a note-on with velocity 0 means note-off in MIDI.
            const auto note = static_cast<std::uint8_t>(index % 128);
            const auto velocity = static_cast<std::uint8_t>(index / 128 + 1);
            notes.push_back({0x90, note, velocity});
            char text[16];
            std::snprintf(text, sizeof text, "90 %02x %02x", note, velocity);
            expected.push_back(text);
        }
        keys.send(notes);
        const Dict report = waitForReport([](const Dict& state) { return state["messages"].size() >= 1003; });
        EXPECT_EQ(report["messages"], expected);
    }
    {
        SCOPED_TRACE("sources come and go; a client that closes cleanly goes too");
        const int changesBefore = remoteState()["stateChanges"].get<int>();
        JackTestSource pads({.clientName = "StagePads"});
        Dict report = waitForReport([](const Dict& state) { return names(state).size() == 2; });
        EXPECT_EQ(report["names"], Dict::array({"StageKeys:out", "StagePads:out"}));
        pads.close();
        report = waitForReport([](const Dict& state) { return names(state).size() == 1; });
        EXPECT_EQ(report["names"], Dict::array({"StageKeys:out"}));
        // At least one change for the arrival and one for the departure; a lower bound, since one
        // event may be reported in several steps.
        EXPECT_GE(report["stateChanges"].get<int>(), changesBefore + 2);
        keys.close();
        report = waitForReport([](const Dict& state) {
            return names(state).empty() && state["rig"].is_object() && state["rig"]["midiCount"] == 0;
        });
        EXPECT_EQ(report["names"], Dict::array());
        EXPECT_EQ(report["rig"]["midiInputs"], Dict::array());
    }
    {
        SCOPED_TRACE("termination by SIGTERM releases the sleep guard");
        // The fake lives in the test body and is gone before TearDown(), so the host has to end
        // here for its release call to be recorded.
        host->signal(SIGTERM);
        EXPECT_EQ(host->waitForExit(20s), 0);
        EXPECT_EQ(screenSaver.calls(), (Calls{"Inhibit KLV Varar|KLV Varar Live Performance -> 42", "UnInhibit 42"}));
    }
}

TEST_F(DeviceServicesHostTest, WithoutAScreenSaverServiceTheGuardIsNotLocked) {
    launchHost();
    const Dict report = waitForReport([](const Dict& state) { return state["rig"].is_object(); });
    EXPECT_EQ(report["rig"]["sleepLocked"], false);
    EXPECT_EQ(report["initialNames"], Dict::array());
    EXPECT_EQ(report["connectMidiCalls"], 0);
}

// On a desktop without a ScreenSaver service (GNOME's), the guard goes
// through the desktop portal: held from launch, released at termination.
TEST_F(DeviceServicesHostTest, WithoutAScreenSaverServiceThePortalHoldsTheGuardUntilTermination) {
    test::FakePortal portal(bus);
    ASSERT_TRUE(portal.isRunning());
    launchHost();
    const Dict report = waitForReport([](const Dict& state) { return state["rig"].is_object(); });
    EXPECT_EQ(report["rig"]["sleepLocked"], true);
    const Calls held = portal.calls();
    ASSERT_EQ(held.size(), 1u);
    // No window, the idle flag (8), the reason, and the Request the portal made.
    const std::string inhibit = "Inhibit |8|KLV Varar Live Performance -> ";
    ASSERT_EQ(held[0].substr(0, inhibit.size()), inhibit);
    // The request's name is made at run time, so it is cut from the recorded call: what follows
    // the arrow must come back in Close.
    const std::string request = held[0].substr(inhibit.size());

    host->signal(SIGTERM);
    EXPECT_EQ(host->waitForExit(20s), 0);
    EXPECT_EQ(portal.calls(), (Calls{held[0], "Close " + request}));
}

}  // namespace
}  // namespace klv
