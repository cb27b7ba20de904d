/*
 * Sends six frames through one sender as Art-Net and sACN at once, records the loopback traffic
 * with tshark and compares the two protocols packet by packet. The order of the setup matters: the
 * namespace comes first, then the capture, then the receiving sockets and the sender, so that the
 * very first packet is recorded. Packet contents are judged only afterwards, from the decoded
 * capture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "artnet/ArtNetDMX.h"
#include "artnet/ArtNetReceiver.h"
#include "artnet/FakeSenderServices.h"
#include "artnet/TsharkCapture.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::CapturedDatagram;

// Added to the manual clock after each frame, in place of a real sleep. It is 5/128, which a
// double holds exactly.
constexpr double pastTheGate = 0.0390625;
// Sixteen bytes, all different, so a slice taken one byte off in the checks below cannot match.
const E131Cid cid{0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xCF};

// Both outputs unicast to 127.0.0.1 of a namespace of the test's own, with
// tshark on its loopback device: each sACN packet as a decoder nobody here
// wrote reads it, against the Art-Net packet of the same frame.
TEST(SacnWire, TsharkReadsEachFrameWithTheSlotsOfItsArtNetPacket) {
    if (geteuid() != 0) KLV_SKIP_OR_FAIL("a network namespace of the test's own needs root");
    // Must precede the capture and the sockets: a socket stays in the namespace it was created in,
    // and a child process inherits its parent's.
    if (!test::enterPrivateNetwork()) KLV_SKIP_OR_FAIL("no network namespace can be made here");
    test::TemporaryDirectory directory;
    test::TsharkCapture capture(directory.path(), "udp port 5568 or udp port 6454");
    if (!capture.capturing()) KLV_SKIP_OR_FAIL("tshark (package tshark) cannot capture on lo here");
    test::ArtNetReceiver artNetNode;
    test::ArtNetReceiver sacnNode("127.0.0.1", SacnOutput::udpPort);
    ASSERT_TRUE(artNetNode.bound() && sacnNode.bound());

    ArtNetConfig artNet;
    artNet.enabled = true;
    artNet.host = "127.0.0.1";
    artNet.universe = 2;
    SacnConfig sacn;
    sacn.enabled = true;
    sacn.host = "127.0.0.1";
    sacn.universe = 300;
    sacn.priority = 150;
    sacn.sourceName = "Wire";
    auto clock = std::make_shared<test::ManualClock>();
    ArtNetDMX sender(ArtNetDMX::Options{.config = artNet, .clock = clock, .sacnConfig = sacn, .sacnCid = cid});
    constexpr int frames = 6;
    for (int frame = 0; frame < frames; ++frame) {
        // Each value changes with the frame and stays within a byte: frame 0 gives 0, 255 and 0,
        // frame 5 gives 200, 105 and 85.
        sender.updateFrame({{"r1", 40 * frame}, {"g1", 255 - 30 * frame}, {"b2", 17 * frame}});
        ASSERT_TRUE(artNetNode.receive()) << "frame " << frame;
        clock->advance(pastTheGate);
    }
    sender.updateSacnConfig({{"enabled", false}});
    sender.shutdown();
    // The announcement, the frames, then a dark frame and three terminations.
    for (int packet = 0; packet < 1 + frames + 4; ++packet) ASSERT_TRUE(sacnNode.receive()) << "packet " << packet;

    std::vector<CapturedDatagram> artNetPackets, sacnData, discovery;
    // Waits for 18 packets: 7 of Art-Net, and 11 of sACN, of which one is the announcement.
    for (CapturedDatagram& datagram : capture.stopAndDecode((frames + 1) + (1 + frames + 4))) {
        if (datagram.port == ArtNetDMX::udpPort) artNetPackets.push_back(datagram);
        // A datagram without a universe is one whose data layer tshark did not read, which here
        // picks out the discovery packet.
        if (datagram.port == SacnOutput::udpPort && datagram.universe) sacnData.push_back(datagram);
        if (datagram.port == SacnOutput::udpPort && !datagram.universe) discovery.push_back(datagram);
    }
    // The frames, and Art-Net's dark frame at the shutdown.
    ASSERT_EQ(artNetPackets.size(), static_cast<std::size_t>(frames + 1));
    ASSERT_EQ(sacnData.size(), static_cast<std::size_t>(frames + 4));
    ASSERT_EQ(discovery.size(), 1u);
    for (std::size_t index = 0; index < sacnData.size(); ++index) {
        SCOPED_TRACE("sACN packet " + std::to_string(index));
        const CapturedDatagram& packet = sacnData[index];
        EXPECT_EQ(packet.universe, 300);
        EXPECT_EQ(packet.priority, 150);
        // Counted from the first packet's own number, so any start will do; the field is one byte,
        // and 255 is followed by 0.
        EXPECT_EQ(packet.sequence, (*sacnData[0].sequence + static_cast<int>(index)) % 256);
        // Packets 0 to 6, the frames and the dark one, carry no option; 7 to 9 carry the
        // stream-terminated bit, 0x40.
        EXPECT_EQ(packet.options, index < static_cast<std::size_t>(frames) + 1 ? 0 : 0x40);
        ASSERT_EQ(packet.slots.size(), 512u);
        EXPECT_EQ(Bytes(packet.payload.begin() + 22, packet.payload.begin() + 38), Bytes(cid.begin(), cid.end()));
        if (index < static_cast<std::size_t>(frames)) {
            EXPECT_EQ(packet.slots, test::dmxData(artNetPackets[index].payload));
            EXPECT_GT(packet.frame, artNetPackets[index].frame) << "Art-Net goes first";
        } else {
            EXPECT_EQ(packet.slots, Bytes(512, 0));
        }
    }
    // Frames 1 and 2, with r1 at 40 and 80: a sender repeating one frame on both outputs would
    // pass the loop above.
    EXPECT_NE(sacnData[1].slots, sacnData[2].slots) << "the frames differ";

    // tshark 4.0 does not dissect universe discovery: its fields by offset.
    const Bytes& announcement = discovery[0].payload;
    // 120 bytes of fixed fields and two for the one universe listed.
    ASSERT_EQ(announcement.size(), 122u);
    EXPECT_EQ(Bytes(announcement.begin() + 4, announcement.begin() + 16),
              (Bytes{'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0}));  // ACN packet identifier
    EXPECT_EQ(Bytes(announcement.begin() + 18, announcement.begin() + 22), (Bytes{0, 0, 0, 0x08}));  // root vector
    EXPECT_EQ(Bytes(announcement.begin() + 22, announcement.begin() + 38), Bytes(cid.begin(), cid.end()));
    EXPECT_EQ(Bytes(announcement.begin() + 40, announcement.begin() + 44), (Bytes{0, 0, 0, 0x02}));  // framing vector
    EXPECT_EQ(Bytes(announcement.begin() + 44, announcement.begin() + 49), (Bytes{'W', 'i', 'r', 'e', 0}));
    EXPECT_EQ(Bytes(announcement.begin() + 114, announcement.end()),
              (Bytes{0, 0, 0, 0x01,  // discovery vector: universe list
                     0, 0,           // page 0 of 0
                     0x01, 0x2C}));  // universe 300
    EXPECT_LT(discovery[0].frame, sacnData[0].frame) << "announced before the first frame";
}

}  // namespace
}  // namespace klv
