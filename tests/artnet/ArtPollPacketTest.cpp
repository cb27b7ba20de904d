/*
 * Pins the bytes of the ArtPoll we send and the rules by which an ArtPollReply is accepted. The
 * reply test is a table: each row edits a fresh copy of one well-formed 239-byte reply and names
 * the parsed result, or none when the datagram must be ignored. Edits address bytes by absolute
 * offset, so they depend on the exact field layout of stageBarReply().
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "artnet/ArtPollPacket.h"
#include "artnet/ArtPollReplyBytes.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ArtPollPacket, IsTheArtNet4PollWithoutTargetingOrDiagnostics) {
    const ArtPollPacket expected{
        'A', 'r', 't', '-', 'N', 'e', 't', 0,  // ID
        0x00, 0x20,                            // OpPoll, low byte first
        0x00, 0x0E,                            // ProtVer 14, high byte first
        0x00,                                  // Flags
        0x00,                                  // DiagPriority
        0x7F, 0xFF,                            // TargetPortAddressTop, high byte first
        0x00, 0x00,                            // TargetPortAddressBottom
    };
    // Compares the whole packet, so a change of length fails as well as a change of value.
    EXPECT_EQ(encodeArtPoll(), expected);
}

// What the unedited reference reply parses to. A universe is net, subnet and switch packed as 7, 4
// and 4 bits: net 1, subnet 2, switch 1 gives 0x121. Outputs come before inputs, so port 3's 0x126
// precedes port 2's 0x125, and 0x126 is listed once although port 3 both outputs and inputs it.
ArtPollReply stageBar() {
    return ArtPollReply{"10.0.0.7", "Stage bar", "Stage bar dimmer rack", {0x121, 0x126, 0x125}, "02:42:ac:11:00:07"};
}

// One case of the table: `edit` changes the reference datagram in place, and `name` labels a
// failure.
struct ReplyRow {
    const char* name;
    std::function<void(Bytes&)> edit;
    // Nothing: the datagram is ignored.
    std::optional<ArtPollReply> expected;
};

// Overwrites a fixed-size text field at offset `at`. Zeroing it first removes the tail of a longer
// old name. `name` must be shorter than `size` to keep a closing NUL; a longer one would run into
// the next field.
void setName(Bytes& bytes, std::size_t at, std::size_t size, const std::string& name) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), size, 0);
    std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(ArtPollReplyParser, ReadsWellFormedRepliesAndIgnoresEveryOtherDatagram) {
    // Expected results are the reference reply with one change, so a row states only what its edit
    // should affect.
    const auto with = [](std::function<void(ArtPollReply&)> change) {
        ArtPollReply reply = stageBar();
        change(reply);
        return std::optional(reply);
    };
    // Offsets used below: short name 26, long name 44, NumPorts 172 and 173, output switches from
    // 190, MAC 201 to 206. That is why 207 bytes still parse and 206 do not. With four ports, the
    // fourth's switch 8 adds 0x128 after the other outputs and ahead of the input 0x125.
    const std::vector<ReplyRow> rows{
        {"Art-Net 4 reply", [](Bytes&) {}, stageBar()},
        {"cut after the MAC (207 bytes)", [](Bytes& b) { b.resize(207); }, stageBar()},
        {"longer than Art-Net 4", [](Bytes& b) { b.resize(600, 0xEE); }, stageBar()},
        {"cut inside the MAC (206 bytes)", [](Bytes& b) { b.resize(206); }, std::nullopt},
        {"header only", [](Bytes& b) { b.resize(10); }, std::nullopt},
        {"empty", [](Bytes& b) { b.clear(); }, std::nullopt},
        {"another ID", [](Bytes& b) { b[3] = '_'; }, std::nullopt},
        {"ID without its NUL", [](Bytes& b) { b[7] = ' '; }, std::nullopt},
        {"an ArtPoll's OpCode (0x2000)", [](Bytes& b) { b[9] = 0x20; }, std::nullopt},
        {"OpCode high byte first", [](Bytes& b) { b[8] = 0x21, b[9] = 0x00; }, std::nullopt},
        {"port field 6455", [](Bytes& b) { b[14] = 0x37; }, std::nullopt},
        {"port field high byte first", [](Bytes& b) { b[14] = 0x19, b[15] = 0x36; }, std::nullopt},
        {"five ports", [](Bytes& b) { b[173] = 5; }, std::nullopt},
        {"NumPorts high byte set", [](Bytes& b) { b[172] = 1; }, std::nullopt},
        {"no ports", [](Bytes& b) { b[173] = 0; }, with([](ArtPollReply& r) { r.universes.clear(); })},
        {"four ports: the fourth outputs switch 8", [](Bytes& b) { b[173] = 4; },
         with([](ArtPollReply& r) { r.universes = {0x121, 0x126, 0x128, 0x125}; })},
        {"short name filling its 18 bytes, no NUL", [](Bytes& b) { std::fill_n(b.begin() + 26, 18, 'A'); },
         std::nullopt},
        {"long name filling its 64 bytes, no NUL", [](Bytes& b) { std::fill_n(b.begin() + 44, 64, 'B'); },
         std::nullopt},
        {"short name of 17 bytes and its NUL",
         [](Bytes& b) { setName(b, 26, 18, std::string(17, 'S')); },
         with([](ArtPollReply& r) { r.shortName = std::string(17, 'S'); })},
        {"line feed in the long name", [](Bytes& b) { b[47] = '\n'; }, std::nullopt},
        {"DEL in the short name", [](Bytes& b) { b[28] = 0x7F; }, std::nullopt},
        {"Latin-1 short name", [](Bytes& b) { setName(b, 26, 18, "B\xFChne"); },
         with([](ArtPollReply& r) { r.shortName = "B\xC3\xBChne"; })},
        {"bytes after the long name's NUL are not read", [](Bytes& b) { b[44 + 30] = 0x01; }, stageBar()},
        {"net and subnet keep their low 7 and 4 bits",
         [](Bytes& b) { b[18] = 0xFF, b[19] = 0xF3; },
         with([](ArtPollReply& r) { r.universes = {0x7F31, 0x7F36, 0x7F35}; })},
        {"switches keep their low 4 bits", [](Bytes& b) { b[190] = 0xF1; }, stageBar()},
        {"another IP and MAC",
         [](Bytes& b) {
             b[10] = 192, b[11] = 168, b[12] = 1, b[13] = 254;
             // Only the first and last MAC bytes change; 0x0A must come out as "0a", in lower case
             // with its leading zero.
             b[201] = 0xFF, b[206] = 0x0A;
         },
         with([](ArtPollReply& r) { r.ip = "192.168.1.254", r.mac = "ff:42:ac:11:00:0a"; })},
    };
    for (const ReplyRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so no edit carries over into the next.
        Bytes datagram = test::stageBarReply();
        // Guards the offsets in the rows: a reference reply of another size stops the test before
        // an edit is applied.
        ASSERT_EQ(datagram.size(), 239u);
        row.edit(datagram);
        EXPECT_EQ(parseArtPollReply(datagram), row.expected);
    }
}

}  // namespace
}  // namespace klv
