/*
 * Pins the byte layout that encodeArtDmx writes and the cycle that nextArtDmxSequence runs
 * through. A packet is an 18-byte header followed by the channel data, so data[n] is expected at
 * packet[18 + n]. The encoder keeps no count of its own here: the caller passes the sequence
 * number, which lands in byte 12.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "artnet/ArtDmxPacket.h"

namespace klv {
namespace {

TEST(ArtDmxPacket, HeaderBytes) {
    ArtDmxPacket packet;
    // Stale non-zero bytes: a header or padding byte that the encoder skipped would keep 0xEE and
    // fail below.
    packet.fill(0xEE);
    const std::vector<std::uint8_t> data{10, 20, 30};
    encodeArtDmx(packet, 7, 3, data);
    const std::vector<std::uint8_t> header(packet.begin(), packet.begin() + 18);
    const std::vector<std::uint8_t> expected{
        'A', 'r', 't', '-', 'N', 'e', 't', 0x00,  // ID
        0x00, 0x50,                               // OpDmx, low byte first
        0x00, 0x0E,                               // protocol version 14, high byte first
        0x07,                                     // sequence
        0x00,                                     // physical
        0x03,                                     // SubUni
        0x00,                                     // Net
        0x02, 0x00,                               // data length 512, high byte first
    };
    EXPECT_EQ(header, expected);
    EXPECT_EQ(packet[18], 10);
    EXPECT_EQ(packet[19], 20);
    EXPECT_EQ(packet[20], 30);
    // Three values were given, yet the length field says 512, so the rest must be zeros.
    for (std::size_t i = 21; i < packet.size(); ++i) ASSERT_EQ(packet[i], 0) << "byte " << i;
}

struct UniverseRow {
    std::string name;
    std::int64_t universe;
    std::uint8_t subUni;
    std::uint8_t net;
};

// Named in test listings by its row name rather than a dump of its bytes.
void PrintTo(const UniverseRow& row, std::ostream* out) { *out << row.name; }

class ArtDmxUniverse : public testing::TestWithParam<UniverseRow> {};

TEST_P(ArtDmxUniverse, SplitsIntoSubUniAndNet) {
    const UniverseRow& row = GetParam();
    ArtDmxPacket packet{};
    encodeArtDmx(packet, 1, row.universe, {});
    EXPECT_EQ(packet[14], row.subUni);
    EXPECT_EQ(packet[15], row.net);
}

// 0x1234 puts 0x34 in SubUni and 0x12 in Net. 0xFF01 has 0xFF as its second byte, of which Net
// keeps the low seven bits: 0xFF & 0x7F = 0x7F.
INSTANTIATE_TEST_SUITE_P(Rows, ArtDmxUniverse,
                         testing::Values(UniverseRow{"Zero", 0, 0x00, 0x00}, UniverseRow{"Three", 3, 0x03, 0x00},
                                         UniverseRow{"Fifteen", 15, 0x0F, 0x00},
                                         UniverseRow{"PortAddress0x1234", 0x1234, 0x34, 0x12},
                                         UniverseRow{"NetHighBitMasked", 0xFF01, 0x01, 0x7F}),
                         [](const testing::TestParamInfo<UniverseRow>& info) { return info.param.name; });

TEST(ArtDmxPacket, LongDataContributesOnlyItsFirst512Bytes) {
    std::vector<std::uint8_t> data(600, 0x11);
    data[511] = 0x22;
    data[512] = 0x33;
    ArtDmxPacket packet{};
    encodeArtDmx(packet, 1, 0, data);
    EXPECT_EQ(packet[18], 0x11);
    // data[511] is the 512th and last value taken, at 18 + 511 = 529.
    EXPECT_EQ(packet[529], 0x22);
}

TEST(ArtDmxPacket, SequenceRunsOneTo255AndSkipsZero) {
    EXPECT_EQ(nextArtDmxSequence(1), 2);
    EXPECT_EQ(nextArtDmxSequence(254), 255);
    EXPECT_EQ(nextArtDmxSequence(255), 1);
    std::uint8_t sequence = 1;
    // Zero tells an Art-Net receiver that sequencing is off, so it must not turn up in a running
    // stream. 600 steps go round the cycle of 255 values more than twice.
    for (int packet = 0; packet < 600; ++packet) {
        sequence = nextArtDmxSequence(sequence);
        ASSERT_NE(sequence, 0);
    }
}

}  // namespace
}  // namespace klv
