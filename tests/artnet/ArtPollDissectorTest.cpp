// Our ArtPoll and the reply rows' reference bytes, read by tshark's Art-Net
// dissector, which nobody here wrote: the field offsets agree with its.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>

#include "artnet/ArtPollPacket.h"
#include "artnet/ArtPollReplyBytes.h"
#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// The fields tshark reads from `payload` sent as UDP from and to port 6454,
// separated by "|".
std::string dissect(std::span<const std::uint8_t> payload, const std::vector<std::string>& fields) {
    test::TemporaryDirectory scratch;
    std::string dump;
    // Builds the hex dump text2pcap reads: a six-digit hex offset, then up to 16 bytes per line.
    // The 18-byte ArtPoll becomes two lines, the second starting with 000010 and holding the last
    // two bytes.
    for (std::size_t at = 0; at < payload.size(); ++at) {
        char cell[32];
        if (at % 16 == 0) {
            std::snprintf(cell, sizeof cell, "%s%06zx", at == 0 ? "" : "\n", at);
            dump += cell;
        }
        std::snprintf(cell, sizeof cell, " %02x", payload[at]);
        dump += cell;
    }
    test::writeFile(scratch.path() / "packet.txt", dump + "\n");
    // -u puts made-up IP and UDP headers in front of the payload. Port 6454 on both sides is what
    // leads tshark to its Art-Net dissector.
    test::HostProcess wrap({"text2pcap", "-q", "-u", "6454,6454", (scratch.path() / "packet.txt").string(),
                            (scratch.path() / "packet.pcap").string()},
                           {}, scratch.path(), test::ErrorStream::captured);
    // A tool failure is returned as the result, so the caller's comparison fails and prints the
    // tool's own error text.
    if (wrap.waitForExit(30s) != 0) return "text2pcap failed: " + wrap.errors();
    std::vector<std::string> command{"tshark", "-r", (scratch.path() / "packet.pcap").string(), "-T", "fields",
                                     "-E", "separator=|"};
    // tshark prints the columns in the order of the -e options, so the expected strings follow the
    // order of `fields`.
    for (const std::string& field : fields) {
        command.push_back("-e");
        command.push_back(field);
    }
    // tshark looks for personal preferences under HOME; the scratch directory keeps a user's
    // settings from changing the output.
    test::HostProcess tshark(command, {{"HOME", scratch.path().string()}}, scratch.path(),
                             test::ErrorStream::captured);
    if (tshark.waitForExit(60s) != 0) return "tshark failed: " + tshark.errors();
    // The capture holds one packet, so one line remains once the trailing newline is gone.
    std::string fieldsRead = tshark.output();
    while (!fieldsRead.empty() && fieldsRead.back() == '\n') fieldsRead.pop_back();
    return fieldsRead;
}

// Looks only in /usr/bin: tools installed elsewhere count as absent, even when they are on the
// PATH.
bool haveTools() {
    return std::filesystem::exists("/usr/bin/tshark") && std::filesystem::exists("/usr/bin/text2pcap");
}

TEST(ArtPollDissector, ReadsOurPollAsAnArtNet4Poll) {
    if (!haveTools()) KLV_SKIP_OR_FAIL("tshark and text2pcap are not installed (Debian package tshark)");
    const ArtPollPacket poll = encodeArtPoll();
    // The opcode bytes 00 20 must read as 0x2000, low byte first, while the target port bytes 7F
    // FF must read as 32767, high byte first. A swapped pair would show up here as another number.
    EXPECT_EQ(dissect(poll, {"artnet.header.id", "artnet.header.opcode", "artnet.header.protver",
                             "artnet.poll.talktome", "artnet.poll.diag_priority", "artnet.poll.target_port_top",
                             "artnet.poll.target_port_bottom"}),
              "Art-Net|0x2000|14|0x00|0|32767|0");
}

TEST(ArtPollDissector, ReadsTheReferenceReplyAsTheParserDoes) {
    if (!haveTools()) KLV_SKIP_OR_FAIL("tshark and text2pcap are not installed (Debian package tshark)");
    // swin_2 and swout_3 are the switches of different ports: port 2 takes input on 5 and port 3
    // outputs on 6. Reading them one by one pins the start of each four-byte array as well as its
    // order.
    EXPECT_EQ(dissect(test::stageBarReply(),
                      {"artnet.header.opcode", "artnet.poll_reply.ip_address", "artnet.poll_reply.port_nr",
                       "artnet.poll_reply.netswitch", "artnet.poll_reply.subswitch", "artnet.poll_reply.short_name",
                       "artnet.poll_reply.long_name", "artnet.poll_reply.num_ports",
                       "artnet.poll_reply.port_types_1", "artnet.poll_reply.swin_2", "artnet.poll_reply.swout_3",
                       "artnet.poll_reply.mac"}),
              "0x2100|10.0.0.7|6454|0x01|0x02|Stage bar|Stage bar dimmer rack|3|0x80|0x05|0x06|02:42:ac:11:00:07");
}

}  // namespace
}  // namespace klv
