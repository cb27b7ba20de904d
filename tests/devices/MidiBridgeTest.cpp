#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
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

TEST(MidiServiceChoiceTest, WithoutAnyServiceTheBridgeStaysInertAndQuiet) {
    struct Row {
        const char* name;
        const char* choice;
    };
    // This machine has no sequencer device; the JACK server name answers nobody.
    test::ScopedEnvironment noJack("JACK_DEFAULT_SERVER", "klvtest-nobody-here");
    for (const Row& row : {Row{"alsa", "alsa"}, Row{"jack", "jack"}, Row{"either", ""}}) {
        SCOPED_TRACE(row.name);
        test::ScopedEnvironment choice("KLV_VARAR_MIDI", row.choice);
        testing::internal::CaptureStderr();
        std::vector<std::vector<std::string>> reported;
        {
            CoreMIDIBridge bridge;
            bridge.onInputsChanged = [&reported](const std::vector<std::string>& names) { reported.push_back(names); };
            EXPECT_FALSE(bridge.isActive());
            EXPECT_TRUE(bridge.inputNames().empty());
            bridge.refreshSources();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(reported.empty());
    }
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
        if (!server->isRunning()) GTEST_SKIP() << "jackd -d dummy did not start here";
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
    EXPECT_EQ(bridge->droppedWords(), 0u);
    // A burst sent in one go is handed on in a few batches, not note by note;
    // every batch ends after a message of its own.
    ASSERT_FALSE(batchEnds.empty());
    EXPECT_EQ(batchEnds.back(), notes.size());
    EXPECT_LT(batchEnds.size(), notes.size() / 10);
    EXPECT_TRUE(std::adjacent_find(batchEnds.begin(), batchEnds.end(), std::greater_equal<>()) == batchEnds.end());
}

}  // namespace
}  // namespace klv
