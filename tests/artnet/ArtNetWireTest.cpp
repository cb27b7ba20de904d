#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "artnet/ArtNetDMX.h"
#include "artnet/ArtNetReceiver.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The real socket and clock: the packet as it arrives on 127.0.0.1:6454.
TEST(ArtNetWire, FirstFrameArrivesWithEveryByteInPlace) {
    test::ArtNetReceiver receiver;
    ASSERT_TRUE(receiver.bound()) << "127.0.0.1:6454 is taken";
    ArtNetConfig config;
    config.enabled = true;
    config.host = "127.0.0.1";
    config.universe = 3;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    sender.updateFrame({{"r1", 255}});

    std::optional<Bytes> packet = receiver.receive();
    ASSERT_TRUE(packet);
    Bytes expected{
        'A', 'r', 't', '-', 'N', 'e', 't', 0x00,  // ID
        0x00, 0x50,                               // OpDmx, low byte first
        0x00, 0x0E,                               // protocol version 14, high byte first
        0x01,                                     // sequence of the first packet
        0x00,                                     // physical input port
        0x03,                                     // SubUni: universe 3
        0x00,                                     // Net
        0x02, 0x00,                               // 512 data bytes, high byte first
    };
    expected.resize(530, 0);
    // Red from darkness, 36 % of the way: colour channels 91.8, dimmers
    // 109.242, 106.2075, 106.2075, 103.173 eased to 39.3, 38.2, 38.2, 37.1.
    expected[18 + 0] = 92;   // fixture 1 red
    expected[18 + 3] = 39;   // fixture 1 dimmer
    expected[18 + 4] = 92;   // fixture 2 red
    expected[18 + 7] = 38;   // fixture 2 dimmer
    expected[18 + 8] = 92;   // fixture 3 red
    expected[18 + 11] = 38;  // fixture 3 dimmer
    expected[18 + 12] = 92;  // fixture 4 red
    expected[18 + 15] = 37;  // fixture 4 dimmer
    EXPECT_EQ(*packet, expected);
    EXPECT_TRUE(test::waitFor([&] { return sender.packetsSent() == 1; }));
    EXPECT_EQ(sender.statusDict()["lastError"], "");
}

}  // namespace
}  // namespace klv
