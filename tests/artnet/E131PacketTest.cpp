#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "artnet/E131Packet.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;

const E131Cid cid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Root layer up to the CID, for a packet of `rootVector` whose root PDU is
// `length` bytes long.
Bytes rootLayer(std::uint8_t lengthHigh, std::uint8_t lengthLow, std::uint8_t rootVector) {
    Bytes bytes{
        0x00, 0x10,                                                  // preamble size
        0x00, 0x00,                                                  // post-amble size
        'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0x00, 0x00, 0x00,  // ACN packet identifier
        lengthHigh, lengthLow,                                       // flags 0x7, root PDU length
        0x00, 0x00, 0x00, rootVector,                                // root vector
    };
    bytes.insert(bytes.end(), cid.begin(), cid.end());  // CID
    return bytes;
}

// The 64-byte source name field.
Bytes nameField(const std::string& name) {
    Bytes bytes(name.begin(), name.end());
    bytes.resize(64, 0);
    return bytes;
}

TEST(E131Packet, DataPacketBytes) {
    E131DataPacket packet;
    packet.fill(0xEE);
    const Bytes data{10, 20, 30};
    encodeE131Data(packet, E131Source{cid, "Stage"}, 150, 7, e131StreamTerminated, 0x1234, data);

    Bytes expected = rootLayer(0x72, 0x6E, 0x04);  // 622 bytes from offset 16; VECTOR_ROOT_E131_DATA
    const Bytes framing{
        0x72, 0x58,              // flags, framing PDU length 600
        0x00, 0x00, 0x00, 0x02,  // VECTOR_E131_DATA_PACKET
    };
    expected.insert(expected.end(), framing.begin(), framing.end());
    const Bytes name = nameField("Stage");
    expected.insert(expected.end(), name.begin(), name.end());
    const Bytes rest{
        150,         // priority
        0x00, 0x00,  // synchronisation address
        0x07,        // sequence number
        0x40,        // options: Stream_Terminated
        0x12, 0x34,  // universe
        0x72, 0x0B,  // flags, DMP PDU length 523
        0x02,        // VECTOR_DMP_SET_PROPERTY
        0xA1,        // address type and data type
        0x00, 0x00,  // first property address
        0x00, 0x01,  // address increment
        0x02, 0x01,  // property value count 513
        0x00,        // start code
        10, 20, 30,  // the first slots
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected.resize(e131DataPacketSize, 0);  // the remaining slots dark
    EXPECT_EQ(Bytes(packet.begin(), packet.end()), expected);
}

TEST(E131Packet, DiscoveryPacketBytes) {
    E131DiscoveryPacket packet;
    packet.fill(0xEE);
    encodeE131Discovery(packet, E131Source{cid, "Stage"}, 0x0102);

    Bytes expected = rootLayer(0x70, 0x6A, 0x08);  // 106 bytes from offset 16; VECTOR_ROOT_E131_EXTENDED
    const Bytes framing{
        0x70, 0x54,              // flags, framing PDU length 84
        0x00, 0x00, 0x00, 0x02,  // VECTOR_E131_EXTENDED_DISCOVERY
    };
    expected.insert(expected.end(), framing.begin(), framing.end());
    const Bytes name = nameField("Stage");
    expected.insert(expected.end(), name.begin(), name.end());
    const Bytes rest{
        0x00, 0x00, 0x00, 0x00,  // reserved
        0x70, 0x0A,              // flags, discovery PDU length 10
        0x00, 0x00, 0x00, 0x01,  // VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST
        0x00,                    // page
        0x00,                    // last page
        0x01, 0x02,              // the one universe
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Bytes(packet.begin(), packet.end()), expected);
}

struct NameRow {
    const char* name;
    std::string sourceName;
    Bytes field;
};

TEST(E131Packet, SourceNameKeepsATerminatingZero) {
    const std::string long64(64, 'x');
    Bytes cut(63, 'x');
    cut.push_back(0);
    const NameRow rows[] = {
        {"empty", "", Bytes(64, 0)},
        {"short", "Rig", nameField("Rig")},
        {"64 bytes cut to 63", long64, cut},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        E131DataPacket packet;
        packet.fill(0xEE);
        encodeE131Data(packet, E131Source{cid, row.sourceName}, 100, 0, 0, 1, {});
        EXPECT_EQ(Bytes(packet.begin() + 44, packet.begin() + 108), row.field);
    }
}

TEST(E131Packet, LongDataGivesItsFirst512Slots) {
    Bytes data(600, 0);
    data[511] = 9;
    data[512] = 8;
    E131DataPacket packet;
    encodeE131Data(packet, E131Source{cid, "Stage"}, 100, 0, 0, 1, data);
    EXPECT_EQ(packet[e131DataPacketSize - 1], 9);
}

TEST(E131Packet, CidFromUuidText) {
    EXPECT_EQ(e131CidFromUuid("00112233-4455-6677-8899-aAbBcCdDeEfF"), cid);
}

}  // namespace
}  // namespace klv
