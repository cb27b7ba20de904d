/*
 * Drives the sender with sACN on, off or beside Art-Net and checks the datagrams it hands to
 * recording sinks. Frames go in through updateFrame, pass a minimum interval and the smoothing,
 * and leave on the sender's queue, so tests wait for a count or shut the sender down before
 * reading. Time stands still until a test advances the manual clock. Shutdown itself adds closing
 * packets, which is why live frames are picked by index from the front.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "artnet/ArtNetDMX.h"
#include "artnet/FakeSenderServices.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 512 slots, zero but for the listed 1-based channels.
Bytes channels(const std::map<int, std::uint8_t>& values) {
    Bytes data(512, 0);
    // Channel 1 is stored at index 0.
    for (const auto& [channel, value] : values) data[channel - 1] = value;
    return data;
}

const Bytes darkness(512, 0);

// Colour 1 pure red from a dark wash4 rig: the first smoothing step.
const Bytes firstRedStep = channels({{1, 92}, {4, 39}, {5, 92}, {8, 38}, {9, 92}, {12, 38}, {13, 92}, {16, 37}});

// Long enough for the next frame to be accepted. It is 5/128, which a double holds exactly, so
// adding it to the clock's 1000 brings no rounding.
constexpr double pastTheGate = 0.0390625;

// The two packet kinds have fixed and different sizes, 638 and 122 bytes, so size alone tells them
// apart. The readers below index fixed offsets and need a data packet, not an announcement.
bool isData(const test::Datagram& datagram) { return datagram.bytes.size() == e131DataPacketSize; }
bool isDiscovery(const test::Datagram& datagram) { return datagram.bytes.size() == e131DiscoveryPacketSize; }
// The slots follow the start code at byte 125: 638 - 126 leaves 512.
Bytes slotsOf(const test::Datagram& datagram) { return Bytes(datagram.bytes.begin() + 126, datagram.bytes.end()); }
std::uint8_t sequenceOf(const test::Datagram& datagram) { return datagram.bytes[111]; }
std::uint8_t optionsOf(const test::Datagram& datagram) { return datagram.bytes[112]; }

// Both outputs record into sinks of their own; nothing reaches a network.
class SacnSender : public testing::Test {
protected:
    // The sender shares the fixture's sinks and clock, so a test can still read the recordings
    // after shutdown. Each sender made here writes to the same two sinks.
    std::unique_ptr<ArtNetDMX> makeSender(bool artNetOn, const SacnConfig& sacnConfig, bool dryRun = false) {
        ArtNetConfig config;
        config.enabled = artNetOn;
        config.host = "10.20.30.40";
        return std::make_unique<ArtNetDMX>(ArtNetDMX::Options{.config = config,
                                                              .dryRun = dryRun,
                                                              .sink = artNetSink,
                                                              .clock = clock,
                                                              .sacnConfig = sacnConfig,
                                                              .sacnCid = cid,
                                                              .sacnSink = sacnSink});
    }

    static SacnConfig sacnOn() {
        SacnConfig config;
        config.enabled = true;
        config.universe = 7;
        return config;
    }

    // Leaves out announcements, which the sink records among the data packets and which would
    // shift the indices.
    std::vector<test::Datagram> sacnData() const {
        std::vector<test::Datagram> data;
        for (const test::Datagram& datagram : sacnSink->datagrams()) {
            if (isData(datagram)) data.push_back(datagram);
        }
        return data;
    }

    // Sending happens apart from the calling thread, so a test must wait before it indexes a
    // packet. The count is a minimum, and more may have arrived.
    bool waitForSacnData(std::size_t count) {
        return test::waitFor([&] { return sacnData().size() >= count; });
    }

    const E131Cid cid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::shared_ptr<test::RecordingSink> artNetSink = std::make_shared<test::RecordingSink>();
    const std::shared_ptr<test::RecordingSink> sacnSink = std::make_shared<test::RecordingSink>();
    const std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
};

TEST_F(SacnSender, BothOutputsCarryTheSameSmoothedFrame) {
    auto sender = makeSender(true, sacnOn());
    sender->updateFrame({{"r1", 255}});
    // Inside the gate: dropped for both outputs.
    sender->updateFrame({{"r1", 0}});
    // Without this step the third frame would fall inside the gate like the second, and the wait
    // below would time out.
    clock->advance(pastTheGate);
    sender->updateFrame({{"r1", 255}});
    ASSERT_TRUE(waitForSacnData(2));
    ASSERT_TRUE(test::waitFor([&] { return artNetSink->datagrams().size() >= 2; }));
    sender->shutdown();

    const std::vector<std::vector<std::uint8_t>> artNet = artNetSink->dmxData();
    const std::vector<test::Datagram> sacn = sacnData();
    // The recording keeps sending order, so the dark and terminated packets from shutdown lie
    // behind the two live frames.
    EXPECT_EQ(slotsOf(sacn[0]), firstRedStep);
    for (std::size_t frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(slotsOf(sacn[frame]), artNet[frame]);
        EXPECT_EQ(sequenceOf(sacn[frame]), frame);
        EXPECT_EQ(optionsOf(sacn[frame]), 0);
        EXPECT_EQ(sacn[frame].host, "239.255.0.7");
        EXPECT_EQ(sacn[frame].port, 5568);
    }
    // Equal input must still give a different frame, as the fade has not yet reached its target.
    EXPECT_NE(slotsOf(sacn[1]), slotsOf(sacn[0])) << "the second frame smoothed on from the first";
}

TEST_F(SacnSender, SacnAloneLeavesArtNetSilent) {
    auto sender = makeSender(false, sacnOn());
    sender->updateFrame({{"r1", 255}});
    ASSERT_TRUE(waitForSacnData(1));
    sender->shutdown();
    // Index 0 is the live frame; shutdown has since added the packets that end the stream.
    EXPECT_EQ(slotsOf(sacnData()[0]), firstRedStep);
    EXPECT_TRUE(artNetSink->datagrams().empty());
    EXPECT_EQ(sacnSink->multicastTtl(), 1);
}

TEST_F(SacnSender, SwitchingOnAnnouncesTheUniverse) {
    auto sender = makeSender(false, SacnConfig{});
    // The sender starts with sACN off, so the first datagram in the sink must come from this
    // change.
    sender->updateSacnConfig({{"enabled", true}, {"universe", 300}, {"host", "127.0.0.1"}, {"ttl", 4}});
    ASSERT_TRUE(test::waitFor([&] { return !sacnSink->datagrams().empty(); }));
    const test::Datagram announcement = sacnSink->datagrams().front();
    ASSERT_TRUE(isDiscovery(announcement));
    EXPECT_EQ(announcement.host, "127.0.0.1") << "a unicast receiver hears the announcement";
    // 300 is 1 * 256 + 44, hence 0x01 and 0x2C.
    EXPECT_EQ(announcement.bytes[120], 0x01);  // universe 300, high byte
    EXPECT_EQ(announcement.bytes[121], 0x2C);  // low byte
    sender->updateFrame({{"r1", 255}});
    ASSERT_TRUE(waitForSacnData(1));
    EXPECT_EQ(sacnSink->multicastTtl(), 4);
}

// Switching off, quitting and moving the stream end it the same way: a dark
// frame, then three terminated packets, the sequence rising through all.
struct EndRow {
    const char* name;
    void (*end)(ArtNetDMX&);
    std::string host;
    bool quits = false;
};

TEST_F(SacnSender, EndingTheStreamSendsDarkThenThreeTerminations) {
    const EndRow rows[] = {
        {"switched off", [](ArtNetDMX& sender) { sender.updateSacnConfig({{"enabled", false}}); }, "239.255.0.7"},
        {"quit", [](ArtNetDMX& sender) { sender.shutdown(); }, "239.255.0.7", true},
        {"moved", [](ArtNetDMX& sender) { sender.updateSacnConfig({{"universe", 8}}); }, "239.255.0.7"},
    };
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new sink for each row starts the count of five from nothing.
        auto recording = std::make_shared<test::RecordingSink>();
        ArtNetDMX sender(ArtNetDMX::Options{
            .sink = artNetSink, .clock = clock, .sacnConfig = sacnOn(), .sacnCid = cid, .sacnSink = recording});
        sender.updateFrame({{"r1", 255}});
        row.end(sender);
        // Waits for the queue.
        if (!row.quits) sender.shutdown();
        std::vector<test::Datagram> data;
        for (const test::Datagram& datagram : recording->datagrams()) {
            // The moved stream also sends to universe 8's group, both its announcement and its own
            // ending; the host filter leaves the packets of the old stream.
            if (isData(datagram) && datagram.host == row.host) data.push_back(datagram);
        }
        // One live frame, one dark and three terminated. For the rows that did not quit, this also
        // shows that the later shutdown does not end the old stream twice.
        ASSERT_EQ(data.size(), 5u);
        EXPECT_EQ(slotsOf(data[0]), firstRedStep);
        for (std::size_t index = 1; index < data.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(sequenceOf(data[index]), index);
            EXPECT_EQ(slotsOf(data[index]), darkness);
            // The dark frame at index 1 is still an ordinary packet; indices 2 to 4 carry the
            // termination flag.
            EXPECT_EQ(optionsOf(data[index]), index == 1 ? 0 : e131StreamTerminated);
        }
    }
}

TEST_F(SacnSender, QuitSendsTheArtNetBlackoutBeforeEndingTheSacnStream) {
    // One sink for both outputs records a single order, which two sinks could not show.
    auto shared = std::make_shared<test::RecordingSink>();
    ArtNetConfig artNet;
    artNet.enabled = true;
    artNet.host = "127.0.0.1";
    ArtNetDMX sender(ArtNetDMX::Options{
        .config = artNet, .sink = shared, .clock = clock, .sacnConfig = sacnOn(), .sacnCid = cid, .sacnSink = shared});
    sender.shutdown();
    std::vector<std::size_t> sizes;
    for (const test::Datagram& datagram : shared->datagrams()) sizes.push_back(datagram.bytes.size());
    // The announcement at start, the Art-Net blackout, then dark and three terminations.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{122, 530, 638, 638, 638, 638}));
}

TEST_F(SacnSender, ArtNetGoingDarkLeavesTheSacnFadeWhereItWas) {
    auto sender = makeSender(true, sacnOn());
    sender->updateFrame({{"r1", 255}});
    // Switching Art-Net off sends its dark frame, which must not reset the smoothing that sACN
    // shares.
    sender->updateConfig({{"enabled", false}});
    clock->advance(pastTheGate);
    sender->updateFrame({{"r1", 255}});
    ASSERT_TRUE(waitForSacnData(2));
    sender->shutdown();
    EXPECT_EQ(artNetSink->dmxData().back(), darkness) << "Art-Net went dark";
    // A fade restarted from darkness would give 92 on channel 1 again, so the second frame must be
    // above it.
    EXPECT_GT(slotsOf(sacnData()[1])[0], firstRedStep[0]) << "sACN faded on from its first step, not from darkness";
}

// The sink has to stay empty through the start, a frame, a flash and the shutdown, so
// announcements and closing packets are held back too.
TEST_F(SacnSender, DryRunSendsNoSacn) {
    auto sender = makeSender(false, sacnOn(), /*dryRun=*/true);
    sender->updateFrame({{"r1", 255}});
    sender->testFlash();
    sender->shutdown();
    EXPECT_TRUE(sacnSink->datagrams().empty());
    EXPECT_TRUE(sender->sacnConfig().enabled) << "the configuration is still kept";
}

TEST_F(SacnSender, TestFlashReachesSacnAndRestores) {
    auto sender = makeSender(false, sacnOn());
    sender->updateFrame({{"r1", 255}});
    ASSERT_TRUE(waitForSacnData(1));
    sender->testFlash();
    ASSERT_TRUE(waitForSacnData(2));
    // The timer's deadline counts from the clock's time when it is started. Advancing before that
    // would leave the deadline still ahead, and the restoring frame would never come.
    ASSERT_TRUE(test::waitFor([&] { return clock->timerPending(); }));
    // Runs the expired timer's callback on this thread, which brings the third packet.
    clock->advance(0.5);
    ASSERT_TRUE(waitForSacnData(3));
    const std::vector<test::Datagram> sacn = sacnData();
    EXPECT_EQ(slotsOf(sacn[1])[0], 255) << "the flash pattern";
    // The live look is part-way through its fade, so the test asks for light rather than for exact
    // values.
    EXPECT_NE(slotsOf(sacn[2]), darkness) << "restored to the live look";
    // Art-Net, whose output is off, flashes and goes dark again, as before.
    EXPECT_EQ(artNetSink->dmxData().back(), darkness);
}

}  // namespace
}  // namespace klv
