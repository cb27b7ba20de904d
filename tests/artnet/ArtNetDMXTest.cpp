/*
 * Drives ArtNetDMX with a recording sink in place of the socket and a clock moved by hand, and
 * compares whole DMX packets. The sender does its sending on a queue, so a test either waits for a
 * datagram, a packet count or a timer start, or calls shutdown(), which finishes the queued work
 * before it returns. clock->advance() decides what the 1/30 s frame gate lets through and when a
 * flash ends. Expected bytes follow a fade that covers 36 % of the remaining distance per sent
 * frame, or 52 % toward blackout, and rounds only the bytes sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "artnet/ArtNetDMX.h"
#include "artnet/FakeSenderServices.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Output on. Nothing reaches a network: the sink records the datagrams.
ArtNetConfig liveRig() {
    // The other fields keep their defaults, and the expected packets below depend on them: mode
    // wash4, start channel 1, universe 0, master dimmer 0.85.
    ArtNetConfig config;
    config.enabled = true;
    config.host = "10.20.30.40";
    return config;
}

// Frames send nothing in this state but testFlash() still does, so a test can look at flash
// packets alone.
ArtNetConfig rigWithOutputOff() {
    ArtNetConfig config = liveRig();
    config.enabled = false;
    return config;
}

// 512 data bytes, zero but for the listed 1-based channels.
Bytes channels(const std::map<int, std::uint8_t>& values) {
    // Keys must lie in 1 to 512; channel 1 is index 0.
    Bytes data(512, 0);
    for (const auto& [channel, value] : values) data[channel - 1] = value;
    return data;
}

const Bytes darkness(512, 0);

// The flash on the default wash4 rig: master 0.85 makes the dimmers 217.
const Bytes wash4Flash = channels({{1, 255}, {2, 240}, {3, 214}, {4, 217}, {5, 56}, {6, 189}, {7, 248}, {8, 217},
                                   {9, 255}, {10, 240}, {11, 214}, {12, 217}, {13, 56}, {14, 189}, {15, 248},
                                   {16, 217}});

// Colour 1 pure red from a dark rig: the first smoothing step, 36 % of the
// targets 255 and the dimmers 109.242, 106.2075, 106.2075, 103.173.
const Bytes firstRedStep =
    channels({{1, 92}, {4, 39}, {5, 92}, {8, 38}, {9, 92}, {12, 38}, {13, 92}, {16, 37}});

// Exactly representable, and longer than the 1/30 s gate.
constexpr double pastTheGate = 0.0390625;

// Senders share the fixture's sink and clock, so packets from before and after a shutdown land in
// one list, in order.
class ArtNetSender : public testing::Test {
protected:
    std::unique_ptr<ArtNetDMX> makeSender(const ArtNetConfig& config, bool dryRun = false) {
        return std::make_unique<ArtNetDMX>(
            ArtNetDMX::Options{.config = config, .dryRun = dryRun, .sink = sink, .clock = clock});
    }

    // Waits for at least this many. A test that has to rule out extra packets checks the exact
    // number as well.
    bool waitForDatagrams(std::size_t count) {
        return test::waitFor([&] { return sink->datagrams().size() >= count; });
    }

    // The flash starts the timer after it has sent its pattern.
    bool waitForTimerStarts(int count) {
        return test::waitFor([&] { return clock->timerStarts() >= count; });
    }

    const std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
    const std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
};

TEST_F(ArtNetSender, ReadsAndChangesNeverWaitForTheQueue) {
    auto sender = makeSender(liveRig());
    sink->holdSends();
    sender->testFlash();
    // Without this wait the calls below could run before the queue is stuck, and would prove
    // nothing.
    ASSERT_TRUE(test::waitFor([&] { return sink->isHoldingASend(); }));

    // The queue is stuck inside a send; every call below must still return.
    auto calls = std::async(std::launch::async, [&] {
        const Dict before = sender->statusDict();
        const ArtNetConfig changed = sender->updateConfig({{"mode", "par6"}});
        sender->updateFrame({{"r1", 255}});
        return std::tuple{before, changed, sender->config(), sender->statusDict(), sender->isReady()};
    });
    const bool returned = calls.wait_for(10s) == std::future_status::ready;
    // This has to come before the assertion. A failed ASSERT leaves the test at once, and the
    // future from std::async waits for its thread when destroyed, which would hang if a call were
    // blocked by the held send.
    sink->releaseSends();
    ASSERT_TRUE(returned);
    const auto [before, changed, config, after, ready] = calls.get();
    EXPECT_EQ(before["packetsSent"], 0) << "the held packet is not sent yet";
    EXPECT_EQ(changed.mode, "par6");
    EXPECT_EQ(config, changed) << "a change shows at once, before the queue applies it";
    EXPECT_EQ(after["channelCount"], 24);
    EXPECT_TRUE(ready) << "the socket was opened when the sender was made";

    EXPECT_TRUE(test::waitFor([&] { return sender->packetsSent() == 1; }));
}

struct DestinationRow {
    std::string name;
    Dict change;
    std::string host;
    std::uint8_t subUni;
};

// Named in test listings by its row name rather than a dump of its bytes.
void PrintTo(const DestinationRow& row, std::ostream* out) { *out << row.name; }

class ArtNetSenderDestination : public ArtNetSender, public testing::WithParamInterface<DestinationRow> {};

TEST_P(ArtNetSenderDestination, NextPacketGoesWhereTheChangeSays) {
    const DestinationRow& row = GetParam();
    auto sender = makeSender(liveRig());
    sender->updateConfig(row.change);
    // A flash is not held back by the frame gate, so one call is enough to show the destination. A
    // host string that is no address falls back to broadcast, while a host of the wrong type keeps
    // the current one, as ConfigurationIsSanitised shows.
    sender->testFlash();
    ASSERT_TRUE(waitForDatagrams(1));
    const test::Datagram sent = sink->datagrams().front();
    EXPECT_EQ(sent.host, row.host);
    EXPECT_EQ(sent.bytes[14], row.subUni);  // SubUni
    EXPECT_EQ(sent.bytes[15], 0x00);        // Net
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArtNetSenderDestination,
    testing::Values(DestinationRow{"NoChangeKeepsTheHost", Dict::object(), "10.20.30.40", 0x00},
                    DestinationRow{"TrimmedHost", {{"host", " 10.0.0.9\n"}}, "10.0.0.9", 0x00},
                    DestinationRow{"HostNameBroadcasts", {{"host", "stage-node"}}, "255.255.255.255", 0x00},
                    DestinationRow{"UniverseThree", {{"universe", 3}}, "10.20.30.40", 0x03},
                    DestinationRow{"UniverseClampedTo15", {{"universe", 99}}, "10.20.30.40", 0x0F}),
    [](const testing::TestParamInfo<DestinationRow>& info) { return info.param.name; });

TEST_F(ArtNetSender, SequenceStartsAt1AndWrapsFrom255To1) {
    auto sender = makeSender(rigWithOutputOff());
    // Each flash sends at once, past the frame gate.
    for (int flash = 0; flash < 257; ++flash) sender->testFlash();
    // With output off, shutdown adds no blackout, so the count is that of the flashes alone.
    sender->shutdown();
    const std::vector<test::Datagram> sent = sink->datagrams();
    ASSERT_EQ(sent.size(), 257u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Indices 0 to 254 carry 1 to 255; index 255 carries 1 again and index 256 carries 2.
        const int expected = i < 255 ? static_cast<int>(i) + 1 : static_cast<int>(i) - 254;
        ASSERT_EQ(sent[i].bytes[12], expected) << "packet " << i + 1;
    }
    EXPECT_EQ(sender->packetsSent(), 257);
}

TEST_F(ArtNetSender, GateSendsOneFrameInFiveAt128FramesASecond) {
    auto sender = makeSender(liveRig());
    // Four frames span 1/32 s, under the 1/30 s gate; five span more.
    for (int frame = 0; frame < 128; ++frame) {
        sender->updateFrame({{"r1", 255}});
        // 1/128 is exact in binary floating point, so the additions build up no rounding error
        // that could move a frame across the gate.
        clock->advance(1.0 / 128);
    }
    sender->shutdown();
    std::vector<Bytes> sent = sink->dmxData();
    ASSERT_EQ(sent.size(), 27u) << "frames 0, 5, ... 125, then the shutdown's blackout";
    EXPECT_EQ(sent.back(), darkness);
    sent.pop_back();
    // Dropped frames take no smoothing step: channel 1 climbs one step per packet.
    const std::vector<int> climb{92, 151, 188, 212, 228, 237, 244, 248, 250, 252, 253, 254, 254, 255};
    // Packet n holds 255 x (1 - 0.64^n): 91.8, 150.55, 188.15 and so on. The fade carries on from
    // the unrounded value; stepping from rounded bytes would give 227 instead of 228 in the fifth
    // packet.
    for (std::size_t packet = 0; packet < sent.size(); ++packet) {
        const int expected = packet < climb.size() ? climb[packet] : 255;
        EXPECT_EQ(sent[packet][0], expected) << "packet " << packet + 1;
    }
}

TEST_F(ArtNetSender, FirstBlackoutFrameGoesAtOnceAndFadesFaster) {
    auto sender = makeSender(liveRig());
    // The clock stands still in this test, so no frame can pass by waiting: the first is the
    // sender's first, the second starts the blackout, and the third is dropped.
    sender->updateFrame({{"r1", 255}});
    sender->updateFrame({{"r1", 255}, {"blackout", true}});
    sender->updateFrame({{"r1", 255}, {"blackout", true}});
    sender->shutdown();
    // 52 % of the way to darkness: 0.48 x 91.8, 0.48 x 39.3, 0.48 x 38.2, 0.48 x 37.1.
    const Bytes fading = channels({{1, 44}, {4, 19}, {5, 44}, {8, 18}, {9, 44}, {12, 18}, {13, 44}, {16, 18}});
    EXPECT_EQ(sink->dmxData(), (std::vector<Bytes>{firstRedStep, fading, darkness}))
        << "only the first frame of a blackout skips the gate";
}

// blackout is an amount here, where other tests pass true. sent lists every expected packet in
// order, the last one coming from switching output off.
struct ThresholdRow {
    std::string name;
    double blackout;
    std::vector<Bytes> sent;
};

void PrintTo(const ThresholdRow& row, std::ostream* out) { *out << row.name; }

class ArtNetSenderBlackoutThreshold : public ArtNetSender, public testing::WithParamInterface<ThresholdRow> {};

// The amount that maps to darkness is the one that passes the gate at once
// and fades at the blackout rate.
TEST_P(ArtNetSenderBlackoutThreshold, DecidesGateMappingAndFadeTogether) {
    const ThresholdRow& row = GetParam();
    auto sender = makeSender(liveRig());
    sender->updateFrame({{"r1", 255}});
    // No time has passed since the first frame, so this one goes out only if the amount counts as
    // a blackout.
    sender->updateFrame({{"r1", 255}, {"blackout", row.blackout}});
    // Past the gate, the next frame is sent in both rows and shows which target and fade rate
    // apply.
    clock->advance(pastTheGate);
    sender->updateFrame({{"r1", 255}, {"blackout", row.blackout}});
    // Switching off sends the closing darkness, and shutdown then adds nothing, so each row ends
    // in a single all-zero packet.
    sender->updateConfig({{"enabled", false}});
    sender->shutdown();
    EXPECT_EQ(sink->dmxData(), row.sent);
}

// In JustUnder the colours still aim at full: channel 1 goes to 91.8 + 0.36 x 163.2 = 150.55.
// Channel 4 aims at 0.002 x 109.242 = 0.22 and reaches 0.64 x 39.33 + 0.36 x 0.22 = 25.25. In
// AtTheThreshold channel 1 runs 91.8, 44.06, 21.15, each 0.48 of the one before.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArtNetSenderBlackoutThreshold,
    testing::Values(
        // Dropped at first, then a faint red: dimmers at 0.2 % of the lit
        // targets, eased 36 % of the way down.
        ThresholdRow{"JustUnder",
                     0.998,
                     {firstRedStep,
                      channels({{1, 151}, {4, 25}, {5, 151}, {8, 25}, {9, 151}, {12, 25}, {13, 151}, {16, 24}}),
                      darkness}},
        // At once, 52 % toward darkness, then 52 % again.
        ThresholdRow{"AtTheThreshold",
                     0.999,
                     {firstRedStep,
                      channels({{1, 44}, {4, 19}, {5, 44}, {8, 18}, {9, 44}, {12, 18}, {13, 44}, {16, 18}}),
                      channels({{1, 21}, {4, 9}, {5, 21}, {8, 9}, {9, 21}, {12, 9}, {13, 21}, {16, 9}}),
                      darkness}}),
    [](const testing::TestParamInfo<ThresholdRow>& info) { return info.param.name; });

TEST_F(ArtNetSender, SwitchingOutputOffSendsOneAllZeroPacket) {
    auto sender = makeSender(liveRig());
    sender->updateFrame({{"r1", 255}});
    EXPECT_EQ(sender->updateConfig(Dict::object()), sender->config()) << "an empty change changes nothing";

    // The all-zero packet is not gated: it goes out although the clock has not moved since the red
    // frame.
    const ArtNetConfig off = sender->updateConfig({{"enabled", false}});
    EXPECT_FALSE(off.enabled);
    EXPECT_FALSE(sender->config().enabled);
    // With the gate open, the missing packet for the next frame can only be due to output being
    // off.
    clock->advance(pastTheGate);
    sender->updateFrame({{"r1", 255}});
    sender->updateConfig({{"enabled", true}});
    clock->advance(pastTheGate);
    // A fade carried on from before the switch would put 151 on channel 1; 92 shows that it began
    // from darkness.
    sender->updateFrame({{"r1", 255}});
    sender->shutdown();
    // The empty change, the frame with output off and switching on send
    // nothing; after switching on the fade starts again from darkness.
    EXPECT_EQ(sink->dmxData(), (std::vector<Bytes>{firstRedStep, darkness, firstRedStep, darkness}));
}

TEST_F(ArtNetSender, FlashWithOutputOffEndsInOneAllZeroPacket) {
    auto sender = makeSender(rigWithOutputOff());
    sender->testFlash();
    // The 0.4 s run from the timer's start on the queue. Moving the clock before that would shift
    // the end of the flash.
    ASSERT_TRUE(waitForTimerStarts(1));
    clock->advance(0.375);
    EXPECT_TRUE(clock->timerPending()) << "the flash lasts 0.4 s";
    // Now 0.4375 s in, past the end. With output off there is no live look to return to, so the
    // flash ends in darkness.
    clock->advance(0.0625);
    EXPECT_FALSE(clock->timerPending());
    sender->shutdown();
    EXPECT_EQ(sink->dmxData(), (std::vector<Bytes>{wash4Flash, darkness}));
}

TEST_F(ArtNetSender, TwoFlashesRestoreTheLiveLookOnce) {
    auto sender = makeSender(liveRig());
    // Intensity 1 gives channel 4 a target of 156.06. Frames without an intensity aim at 0.7 of
    // that, 109.242, which is why this first step differs from firstRedStep.
    sender->updateFrame({{"r1", 255}, {"intensity", 1}});
    sender->testFlash();
    ASSERT_TRUE(waitForTimerStarts(1));
    clock->advance(0.25);
    // Sent at 0.25 s, this flash replaces the first one's timer and moves the end from 0.4 s to
    // 0.65 s.
    sender->testFlash();
    ASSERT_TRUE(waitForTimerStarts(2));
    // Frames during the flash only become the live look.
    sender->updateFrame({{"b1", 255}, {"intensity", 1}});
    clock->advance(0.25);
    EXPECT_TRUE(clock->timerPending()) << "0.4 s after the first flash, the second still shows";
    // Now at 0.75 s, past the second flash's end. The restoring packet is sent from the queue,
    // hence the wait.
    clock->advance(0.25);
    ASSERT_TRUE(waitForDatagrams(4));
    const std::vector<Bytes> sent = sink->dmxData();
    // The fade continues from before the flash (red at 91.8, dimmers at 36 %
    // of 156.06, 151.725, 151.725, 147.39) toward the blue frame that came in
    // during it.
    const Bytes redAtFull = channels({{1, 92}, {4, 56}, {5, 92}, {8, 55}, {9, 92}, {12, 55}, {13, 92}, {16, 53}});
    // Channel 1 falls to 0.64 x 91.8 = 58.75, channel 3 rises to 0.36 x 255 = 91.8, and channel 4
    // goes to 0.64 x 56.18 + 0.36 x 156.06 = 92.13.
    const Bytes restored = channels({{1, 59}, {3, 92}, {4, 92}, {5, 59}, {7, 92}, {8, 90},
                                     {9, 59}, {11, 92}, {12, 90}, {13, 59}, {15, 92}, {16, 87}});
    EXPECT_EQ(sent, (std::vector<Bytes>{redAtFull, wash4Flash, wash4Flash, restored}));
    sender->updateConfig({{"enabled", false}});
    sender->shutdown();
    // Counted after shutdown, so a second restore still waiting in the queue would show up here.
    EXPECT_EQ(sink->datagrams().size(), 5u) << "a single restore, then switching off";
}

TEST_F(ArtNetSender, ShutdownLeavesTheRigDarkAndCancelsTheFlashEnd) {
    auto sender = makeSender(liveRig());
    sender->updateFrame({{"r1", 255}});
    sender->testFlash();
    ASSERT_TRUE(waitForTimerStarts(1));

    // The flash is still showing, so shutdown has to drop its timer as well as send darkness; a
    // flash end firing later would bring the live look back.
    sender->shutdown();
    EXPECT_EQ(sink->dmxData(), (std::vector<Bytes>{firstRedStep, wash4Flash, darkness}));
    EXPECT_FALSE(clock->timerPending()) << "the flash end is cancelled";
    EXPECT_FALSE(sink->isOpen());
    // Read from the status, since isReady() would itself set off a reopening of the socket.
    EXPECT_EQ(sender->statusDict()["ready"], false);

    // A later frame opens a new socket and fades up from darkness.
    clock->advance(1);
    sender->updateFrame({{"r1", 255}});
    // Three packets went out before; the count carries on across the shutdown instead of starting
    // again.
    ASSERT_TRUE(test::waitFor([&] { return sender->packetsSent() == 4; }));
    EXPECT_EQ(sink->dmxData().back(), firstRedStep);
    EXPECT_EQ(sink->openCount(), 2);
    EXPECT_EQ(sender->statusDict()["ready"], true);
}

TEST_F(ArtNetSender, ShutdownWithOutputOffSendsNothing) {
    auto sender = makeSender(rigWithOutputOff());
    // Unlike on a live rig, there is no closing blackout: the socket is just closed.
    sender->shutdown();
    EXPECT_TRUE(sink->datagrams().empty());
    EXPECT_FALSE(sink->isOpen());
    EXPECT_EQ(sender->statusDict()["ready"], false);
}

TEST_F(ArtNetSender, IsReadyOpensAClosedSocketOnTheQueue) {
    auto sender = makeSender(rigWithOutputOff());
    EXPECT_TRUE(sender->isReady()) << "opened when the sender was made";
    sender->shutdown();
    // isReady() answers with the state as it stands and leaves the opening to the queue, so the
    // first answer is false and a later one true.
    EXPECT_FALSE(sender->isReady());
    EXPECT_TRUE(test::waitFor([&] { return sender->isReady(); }));
    // The wait may ask many times, yet it leads to one new socket.
    EXPECT_EQ(sink->openCount(), 2);
}

TEST_F(ArtNetSender, DryRunOpensAndSendsNothing) {
    auto sender = makeSender(liveRig(), true);
    sender->updateFrame({{"r1", 255}});
    sender->testFlash();
    sender->updateConfig({{"enabled", false}});
    sender->updateConfig({{"enabled", true}});
    sender->shutdown();
    EXPECT_EQ(sink->openCount(), 0);
    EXPECT_TRUE(sink->datagrams().empty());
    EXPECT_EQ(clock->timerStarts(), 0) << "no flash, so no flash end";
    // A dry run counts as ready though no socket was opened, and still does after shutdown.
    EXPECT_TRUE(sender->isReady());
    EXPECT_EQ(sender->statusDict()["ready"], true);
}

TEST_F(ArtNetSender, StatusCountsThePacketsAndFollowsTheMode) {
    auto sender = makeSender(liveRig());
    EXPECT_EQ(*sender->status(), sender->statusDict());
    EXPECT_EQ(sender->statusDict()["packetsSent"], 0);
    sender->testFlash();
    sender->updateConfig({{"mode", "single"}});
    sender->testFlash();
    // The packets go out on the queue, so the count has to settle before the status is read.
    ASSERT_TRUE(test::waitFor([&] { return sender->packetsSent() == 2; }));
    const Dict status = sender->statusDict();
    EXPECT_EQ(status["packetsSent"], 2);
    EXPECT_EQ(status["channelCount"], 4);
    EXPECT_EQ(status["mode"], "single");
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["lastError"], "");
    // Pins the number of keys in the status; adding or removing one means a change here.
    EXPECT_EQ(status.size(), 11u);
    EXPECT_EQ(*sender->status(), status);
}

// Readers tell a change by the status object: a new one after each change,
// the same one otherwise.
TEST_F(ArtNetSender, StatusIsANewObjectOnlyAfterAChange) {
    struct Row {
        const char* name;
        std::function<void(ArtNetDMX&)> act;
        bool changes;
    };
    const Row rows[] = {
        {"another read", [](ArtNetDMX&) {}, false},
        {"readiness asked with the socket open", [](ArtNetDMX& sender) { sender.isReady(); }, false},
        {"configuration set to what it is", [](ArtNetDMX& sender) { sender.updateConfig({{"mode", "wash4"}}); },
         false},
        {"empty configuration change", [](ArtNetDMX& sender) { sender.updateConfig(Dict::object()); }, false},
        {"another mode", [](ArtNetDMX& sender) { sender.updateConfig({{"mode", "single"}}); }, true},
        {"a packet sent",
         [](ArtNetDMX& sender) {
             const std::int64_t before = sender.packetsSent();
             sender.testFlash();
             // The status changes once the queue has sent the packet, so the row must not return
             // before that.
             ASSERT_TRUE(test::waitFor([&] { return sender.packetsSent() == before + 1; }));
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sender = makeSender(liveRig());
        // Holding the old object keeps its address from being reused, which makes the pointer
        // comparison below reliable.
        const std::shared_ptr<const Dict> before = sender->status();
        // A copy of the value, so that an object altered in place would also be noticed.
        const Dict beforeValue = *before;
        row.act(*sender);
        const std::shared_ptr<const Dict> after = sender->status();
        // Identity and content must agree: a new object with the same content fails, and so does
        // new content in the old object.
        EXPECT_EQ(after != before, row.changes);
        EXPECT_EQ(*after != beforeValue, row.changes);
        EXPECT_EQ(*after, sender->statusDict());
        EXPECT_EQ(sender->status(), after) << "a second read without a change";
    }
}

TEST_F(ArtNetSender, ConfigurationIsSanitised) {
    ArtNetConfig config = liveRig();
    config.host = " 10.20.30.40\n";
    // Above the range, so it is clamped to 480. The configuration given at construction is
    // sanitised just as later changes are.
    config.startChannel = 900;
    auto sender = makeSender(config);
    EXPECT_EQ(sender->config().host, "10.20.30.40");
    EXPECT_EQ(sender->config().startChannel, 480);
    // Each key is judged on its own: the dimmer string becomes 0.5, and the number given as host
    // is passed over, which leaves the address already set.
    const ArtNetConfig changed = sender->updateConfig({{"mode", "Wash4"}, {"masterDimmer", "0.5"}, {"host", 7}});
    EXPECT_EQ(changed.mode, "wash4");
    EXPECT_EQ(changed.masterDimmer, 0.5);
    EXPECT_EQ(changed.host, "10.20.30.40");
    EXPECT_EQ(sender->config(), changed);
}

}  // namespace
}  // namespace klv
