// The framing of OSC packets, written out byte by byte: which messages a
// packet holds, in order, and which packets are malformed as a whole.
#include <gtest/gtest.h>

#include <string>

#include "osc/OscPacket.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Messages of 8 bytes each: the address (4 bytes with its padding) and ",\0\0\0".
const Bytes next = bytes(std::string("/n\0\0,\0\0\0", 8));
const Bytes prev = bytes(std::string("/p\0\0,\0\0\0", 8));
const Bytes tap = bytes(std::string("/t\0\0,\0\0\0", 8));
// "#bundle\0" and a time tag of "immediately".
const Bytes bundleHead = bytes(std::string("#bundle\0", 8)) + Bytes{0, 0, 0, 0, 0, 0, 0, 1};

Bytes sized(const Bytes& element) {
    const auto size = static_cast<std::uint32_t>(element.size());
    return Bytes{std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)} +
           element;
}

Bytes nested(int depth, const Bytes& inner) {
    Bytes packet = inner;
    for (int level = 0; level < depth; ++level) packet = bundleHead + sized(packet);
    return packet;
}

struct PacketRow {
    const char* name;
    Bytes packet;
    bool wellFormed;
    std::vector<std::string> messages;  // each by its address's first letter
};

TEST(OscPacketTest, MessagesInOrderOrNothingForAMalformedPacket) {
    const std::vector<PacketRow> rows{
        {"a message alone", next, true, {"n"}},
        {"a bundle", bundleHead + sized(next) + sized(prev) + sized(tap), true, {"n", "p", "t"}},
        {"an empty bundle", bundleHead, true, {}},
        {"a nested bundle, then a sibling, each once",
         bundleHead + sized(bundleHead + sized(next) + sized(prev)) + sized(tap), true, {"n", "p", "t"}},
        {"nested to the deepest allowed", nested(maxOscBundleDepth, next), true, {"n"}},
        {"nested one deeper", nested(maxOscBundleDepth + 1, next), false, {}},
        {"an element past the end", bundleHead + sized(next) + Bytes{0, 0, 0, 12} + prev, false, {}},
        {"an element size that is no multiple of 4", bundleHead + Bytes{0, 0, 0, 7} + next, false, {}},
        {"an element of size 0", bundleHead + Bytes{0, 0, 0, 0} + sized(next), false, {}},
        {"a size of 2^32 - 4", bundleHead + Bytes{0xff, 0xff, 0xff, 0xfc} + next, false, {}},
        {"three bytes left over", bundleHead + sized(next) + Bytes{0, 0, 0}, false, {}},
        {"a bundle without its time tag", bytes(std::string("#bundle\0", 8)), false, {}},
        {"an element that is neither", bundleHead + sized(bytes("abcd")), false, {}},
        {"a message of 5 bytes", bytes(std::string("/n\0\0,", 5)), false, {}},
        {"empty", {}, false, {}},
        {"garbage", bytes("not an OSC packet"), false, {}},
    };
    for (const PacketRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> visited;
        const bool wellFormed = forEachOscMessage(row.packet, [&](OscElement message) {
            visited.emplace_back(1, static_cast<char>(message[1]));
        });
        EXPECT_EQ(wellFormed, row.wellFormed);
        EXPECT_EQ(visited, row.messages);
    }
}

}  // namespace
}  // namespace klv
