#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/CoreMIDIBridge.h"
#include "support/DeviceDaemons.h"
#include "support/JackTestSource.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::JackServer;
using test::JackTestSource;
using test::waitFor;

// A sequencer cannot run on every machine, and may or may not be there: the
// ALSA side of the choice is played by openers of the test's own, so each
// case is the one the row names whatever the machine has. JACK is the real
// backend, whose server name answers nobody.
class StubSequencer final : public MidiService {
public:
    std::vector<std::uint32_t> sources() override { return {}; }
    bool connectSource(std::uint32_t) override { return false; }
    void disconnectSource(std::uint32_t) override {}
    std::optional<std::string> displayName(std::uint32_t) override { return std::nullopt; }
};

TEST(MidiServiceChoiceTest, TriesTheAllowedServicesInOrderAndStaysInertAndQuietWithoutOne) {
    struct Row {
        const char* name;
        const char* choice;
        bool sequencerPresent;
        std::vector<std::string> tried;
        bool active;
    };
    const Row rows[] = {
        {"alsa, no sequencer", "alsa", false, {"alsa"}, false},
        {"jack, no server", "jack", false, {"jack"}, false},
        {"either, neither answers", "", false, {"alsa", "jack"}, false},
        {"either, the sequencer answers", "", true, {"alsa"}, true},
        {"jack, a sequencer beside it", "jack", true, {"jack"}, false},
    };
    test::ScopedEnvironment noJack("JACK_DEFAULT_SERVER", "klvtest-nobody-here");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedEnvironment choice("KLV_VARAR_MIDI", row.choice);
        std::vector<std::string> tried;
        const MidiBackends backends{
            .alsa = [&](MidiService::Callbacks) -> std::unique_ptr<MidiService> {
                tried.push_back("alsa");
                if (!row.sequencerPresent) return nullptr;
                return std::make_unique<StubSequencer>();
            },
            .jack = [&](MidiService::Callbacks callbacks) {
                tried.push_back("jack");
                return openJackMidi(std::move(callbacks));
            },
        };
        testing::internal::CaptureStderr();
        std::vector<std::vector<std::string>> reported;
        {
            CoreMIDIBridge bridge(
                [&](MidiService::Callbacks callbacks) { return openSystemMidiService(std::move(callbacks), backends); });
            bridge.onInputsChanged = [&reported](const std::vector<std::string>& names) { reported.push_back(names); };
            EXPECT_EQ(bridge.isActive(), row.active);
            EXPECT_TRUE(bridge.inputNames().empty());
            bridge.refreshSources();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(tried, row.tried);
        EXPECT_EQ(reported.size(), row.active ? 1u : 0u);
    }
}

TEST(MidiServiceChoiceTest, TheRealSequencerOpensQuietlyOrNotAtAll) {
    // Whether this machine has a sequencer or not, ALSA's own messages stay
    // off standard error.
    testing::internal::CaptureStderr();
    { const std::unique_ptr<MidiService> sequencer = openAlsaSequencer({}); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// One JACK server for the suite; every case brings its own sources.
class JackMidiBridgeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new JackServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (!server->isRunning()) KLV_SKIP_OR_FAIL("jackd -d dummy did not start here");
    }

    std::unique_ptr<CoreMIDIBridge> makeBridge() {
        test::ScopedEnvironment choice("KLV_VARAR_MIDI", "jack");
        auto bridge = std::make_unique<CoreMIDIBridge>();
        bridge->onMidiBytes = [this](const Bytes& bytes) { received.push_back(bytes); };
        bridge->onBatchDelivered = [this] { batchEnds.push_back(received.size()); };
        bridge->onInputsChanged = [this](const std::vector<std::string>& names) { reported.push_back(names); };
        return bridge;
    }

    static std::vector<std::string> names(std::initializer_list<const JackTestSource*> sources) {
        std::vector<std::string> result;
        for (const JackTestSource* source : sources) result.push_back(source->portName());
        return result;
    }

    static JackServer* server;
    std::vector<Bytes> received;
    // The count of messages received when each batch ended.
    std::vector<std::size_t> batchEnds;
    std::vector<std::vector<std::string>> reported;
};

JackServer* JackMidiBridgeTest::server = nullptr;

TEST_F(JackMidiBridgeTest, ListsSourcesFollowsHotPlugAndNeverListsInputOnlyClients) {
    JackTestSource present({.clientName = "PresentKeys"});
    JackTestSource listener({.clientName = "OnlyListens", .inputOnly = true});
    ASSERT_TRUE(present.isOpen() && listener.isOpen());
    std::unique_ptr<CoreMIDIBridge> bridge = makeBridge();
    ASSERT_TRUE(bridge->isActive());
    // Present at launch: listed before any callback could be set.
    EXPECT_EQ(bridge->inputNames(), names({&present}));
    EXPECT_EQ(present.portName(), "PresentKeys:out");

    auto plugged = std::make_unique<JackTestSource>(JackTestSource::Options{.clientName = "PluggedPads"});
    ASSERT_TRUE(waitFor([&] { return bridge->inputNames() == names({&present, plugged.get()}); }));
    EXPECT_EQ(reported.back(), bridge->inputNames());
    EXPECT_EQ(bridge->connectedSources().size(), 2u);

    // A clean close: its port is still listed when the unregistration arrives.
    plugged->close();
    ASSERT_TRUE(waitFor([&] { return bridge->inputNames() == names({&present}); }));
    EXPECT_EQ(reported.back(), names({&present}));
    EXPECT_EQ(bridge->connectedSources().size(), 1u);

    // Back again under the same name: connected anew, and it delivers.
    JackTestSource replugged({.clientName = "PluggedPads"});
    ASSERT_TRUE(waitFor([&] { return bridge->inputNames().size() == 2; }));
    replugged.send({{0x90, 64, 1}});
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), (Bytes{0x90, 64, 1}));
    for (const std::vector<std::string>& list : reported) {
        for (const std::string& name : list) EXPECT_EQ(name.find("OnlyListens"), std::string::npos);
    }
}

TEST_F(JackMidiBridgeTest, OpensOnAThreadOfItsOwnWhileTheMainLoopRuns) {
    // As the host opens it: the service's first notifications (its own
    // port's registration among them) reach the main loop while the
    // constructor still runs on the other thread.
    JackTestSource keys({.clientName = "EarlyKeys"});
    ASSERT_TRUE(keys.isOpen());
    test::ScopedEnvironment choice("KLV_VARAR_MIDI", "jack");
    // The main loop's context exists before the opening thread posts to it,
    // as in the host, where GTK made it long before.
    g_main_context_default();
    std::future<std::unique_ptr<CoreMIDIBridge>> opening =
        std::async(std::launch::async, [] { return std::make_unique<CoreMIDIBridge>(); });
    ASSERT_TRUE(waitFor([&] { return opening.wait_for(0s) == std::future_status::ready; }));
    std::unique_ptr<CoreMIDIBridge> bridge = opening.get();
    bridge->onMidiBytes = [this](const Bytes& bytes) { received.push_back(bytes); };
    EXPECT_EQ(bridge->inputNames(), names({&keys}));
    keys.send({{0x90, 61, 90}});
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), (Bytes{0x90, 61, 90}));
}

TEST_F(JackMidiBridgeTest, DeliversChannelAndSystemMessagesAsClassicBytesButNoSysEx) {
    JackTestSource keys({.clientName = "Keys"});
    ASSERT_TRUE(keys.isOpen());
    std::unique_ptr<CoreMIDIBridge> bridge = makeBridge();
    ASSERT_EQ(bridge->inputNames(), names({&keys}));
    keys.send({
        {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},  // identity request: never forwarded
        {0x90, 60, 100},                        // note-on
        {0xC2, 5},                              // program change
        {0xF8},                                 // clock
        {0xF2, 0x10, 0x02},                     // song position
        {0x80, 60, 0, 62, 0},                   // note-offs under running status
    });
    ASSERT_TRUE(waitFor([&] { return received.size() >= 6; }, 5s));
    EXPECT_EQ(received, (std::vector<Bytes>{{0x90, 60, 100}, {0xC2, 5}, {0xF8}, {0xF2, 0x10, 0x02}, {0x80, 60, 0}, {0x80, 62, 0}}));
}

TEST_F(JackMidiBridgeTest, ThousandNotesBackToBackAllArriveInOrder) {
    JackTestSource keys({.clientName = "Burst"});
    ASSERT_TRUE(keys.isOpen());
    std::unique_ptr<CoreMIDIBridge> bridge = makeBridge();
    ASSERT_EQ(bridge->inputNames(), names({&keys}));
    std::vector<Bytes> notes;
    for (int index = 0; index < 1000; ++index) {
        notes.push_back({static_cast<std::uint8_t>(0x90 | (index % 16)), static_cast<std::uint8_t>(index % 128),
                         static_cast<std::uint8_t>(index / 128 + 1)});
    }
    keys.send(notes);
    ASSERT_TRUE(waitFor([&] { return received.size() >= notes.size(); }, 10s)) << received.size();
    EXPECT_EQ(received, notes);
    EXPECT_EQ(bridge->droppedMessages(), 0u);
    // A burst sent in one go is handed on in a few batches, not note by note;
    // every batch ends after a message of its own.
    ASSERT_FALSE(batchEnds.empty());
    EXPECT_EQ(batchEnds.back(), notes.size());
    EXPECT_LT(batchEnds.size(), notes.size() / 10);
    EXPECT_TRUE(std::adjacent_find(batchEnds.begin(), batchEnds.end(), std::greater_equal<>()) == batchEnds.end());
}

// The JACK server dies mid-show (SIGKILL, no goodbye to its clients) and may
// come back under the same name. Each case has a server of its own to kill.
class JackServerLossTest : public testing::Test {
protected:
    void SetUp() override {
        if (!server.isRunning()) KLV_SKIP_OR_FAIL("jackd -d dummy did not start here");
    }

    std::unique_ptr<CoreMIDIBridge> makeBridge() {
        test::ScopedEnvironment choice("KLV_VARAR_MIDI", "jack");
        auto bridge = std::make_unique<CoreMIDIBridge>();
        bridge->onMidiBytes = [this](const Bytes& bytes) { received.push_back(bytes); };
        bridge->onInputsChanged = [this](const std::vector<std::string>& names) { reported.push_back(names); };
        return bridge;
    }

    // Kills the server and waits until the bridge has reported the loss and
    // the test's own source has seen it too.
    void killServer(CoreMIDIBridge& bridge, const JackTestSource& source) {
        const std::size_t reportsBefore = reported.size();
        server.kill();
        ASSERT_TRUE(waitFor([&] { return bridge.inputNames().empty(); }, 5s)) << "the dead server's sources are still listed";
        ASSERT_GT(reported.size(), reportsBefore);
        EXPECT_TRUE(reported.back().empty());
        EXPECT_TRUE(bridge.connectedSources().empty());
        ASSERT_TRUE(waitFor([&] { return source.serverGone(); }, 5s));
    }

    // Destroys the bridge and returns how long that took; a destruction that
    // hangs ends the test program instead of waiting for CTest's time-out.
    static std::chrono::milliseconds destroy(std::unique_ptr<CoreMIDIBridge>& bridge) {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock held(lock);
            if (!finished.wait_for(held, 20s, [&] { return done; })) {
                std::fputs("destroying the MIDI bridge hangs\n", stderr);
                std::abort();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        bridge.reset();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        {
            std::lock_guard held(lock);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
        return took;
    }

    JackServer server;
    std::vector<Bytes> received;
    std::vector<std::vector<std::string>> reported;
};

TEST_F(JackServerLossTest, InputsEmptyWhenTheServerDiesAndComeBackWithItWithoutARestart) {
    JackTestSource keys({.clientName = "StageKeys"});
    ASSERT_TRUE(keys.isOpen());
    std::unique_ptr<CoreMIDIBridge> bridge = makeBridge();
    ASSERT_TRUE(bridge->isActive());
    ASSERT_EQ(bridge->inputNames(), std::vector<std::string>{"StageKeys:out"});

    ASSERT_NO_FATAL_FAILURE(killServer(*bridge, keys));

    ASSERT_TRUE(server.restart());
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    JackTestSource back({.clientName = "StageKeys"});
    ASSERT_TRUE(back.isOpen());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ASSERT_TRUE(waitFor([&] { return bridge->inputNames() == std::vector<std::string>{back.portName()}; }, left))
        << "the source of the server that came back is not listed within 2 s";
    EXPECT_EQ(reported.back(), bridge->inputNames());
    EXPECT_EQ(bridge->connectedSources().size(), 1u);

    // Connected anew: the new server's source reaches the page.
    back.send({{0x90, 60, 100}});
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }, 5s));
    EXPECT_EQ(received.front(), (Bytes{0x90, 60, 100}));
    EXPECT_LT(destroy(bridge), 2s);
}

TEST_F(JackServerLossTest, QuittingWhileNoServerRunsReturnsPromptly) {
    JackTestSource keys({.clientName = "StageKeys"});
    ASSERT_TRUE(keys.isOpen());
    std::unique_ptr<CoreMIDIBridge> bridge = makeBridge();
    ASSERT_EQ(bridge->inputNames(), std::vector<std::string>{"StageKeys:out"});
    ASSERT_NO_FATAL_FAILURE(killServer(*bridge, keys));
    // A client opening while no server runs has JACK's library free every
    // dead client of the process, as the service's own retries do; closing
    // the service's dead client after that would touch freed memory.
    JackTestSource late({.clientName = "LateKeys"});
    ASSERT_FALSE(late.isOpen());
    EXPECT_LT(destroy(bridge), 2s);
}

}  // namespace
}  // namespace klv
