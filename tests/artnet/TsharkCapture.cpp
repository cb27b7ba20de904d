#include "artnet/TsharkCapture.h"

#include <signal.h>

#include <cstring>
#include <sstream>

#include "support/TestSupport.h"

namespace klv::test {
namespace {

using namespace std::chrono_literals;

const char* const tshark = "/usr/bin/tshark";

// tshark 4.0 leaves sACN to a heuristic that is off by default, and lists
// each slot, zeros too, with two hex digits.
const std::vector<std::string> sacnOptions{"--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE",
                                           "-o", "acn.dmx_display_zeros:TRUE", "-o",
                                           "acn.dmx_display_leading_zeros:TRUE"};

std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

std::optional<int> number(const std::string& field) {
    if (field.empty()) return std::nullopt;
    return static_cast<int>(std::stol(field, nullptr, 0));
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

}  // namespace

std::vector<std::uint8_t> parseDmxListing(const std::string& listing) {
    std::vector<std::uint8_t> slots;
    for (const std::string& row : split(listing, ',')) {
        const auto colon = row.find(':');
        // The header row names the columns and has no colon.
        if (colon == std::string::npos) continue;
        std::istringstream values(row.substr(colon + 1));
        for (std::string token; values >> token;) {
            if (token != "|") slots.push_back(static_cast<std::uint8_t>(std::stoi(token, nullptr, 16)));
        }
    }
    return slots;
}

TsharkCapture::TsharkCapture(const std::filesystem::path& directory, const std::string& captureFilter)
    : file(directory / "capture.pcapng") {
    if (!std::filesystem::exists(tshark)) return;
    process = std::make_unique<HostProcess>(
        std::vector<std::string>{tshark, "-i", "lo", "-f", captureFilter, "-w", file.string()},
        std::map<std::string, std::string>{}, directory, ErrorStream::captured);
    // "Capturing on" comes before dumpcap listens; this line once it does.
    capturing_ = waitFor([&] { return process->errors().find("Capture started") != std::string::npos; }, 20s);
}

// The packets in the pcapng file so far: its Enhanced Packet Blocks (type 6),
// in this machine's byte order, which dumpcap writes.
std::size_t capturedPackets(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    std::size_t packets = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint32_t type = 0, length = 0;
        std::memcpy(&type, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (length < 12 || at + length > bytes.size()) break;
        if (type == 6) ++packets;
        at += length;
    }
    return packets;
}

std::vector<CapturedDatagram> TsharkCapture::stopAndDecode(std::size_t expected) {
    if (!process) return {};
    // The kernel hands dumpcap its packets in blocks, and one not yet full
    // is lost at the stop: wait until dumpcap has written what was sent.
    waitFor([&] { return capturedPackets(file) >= expected; }, 20s);
    process->stop(SIGINT, 10s);
    std::vector<std::string> command{tshark, "-r", file.string()};
    command.insert(command.end(), sacnOptions.begin(), sacnOptions.end());
    for (const char* field : {"frame.number", "ip.dst", "udp.dstport", "udp.payload", "acn.dmx.universe",
                              "acn.dmx.priority", "acn.dmx.seq_number", "acn.dmx.options", "acn.dmx.data"}) {
        command.insert(command.end(), {"-e", field});
    }
    command.insert(command.end(), {"-T", "fields", "-E", "separator=;"});
    HostProcess reader(command, {}, file.parent_path(), ErrorStream::captured);
    reader.waitForExit(60s);
    std::vector<CapturedDatagram> datagrams;
    std::istringstream lines(reader.output());
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = split(line, ';');
        if (fields.size() < 9) continue;
        CapturedDatagram datagram;
        datagram.frame = std::stoi(fields[0]);
        datagram.destination = fields[1];
        datagram.port = static_cast<std::uint16_t>(std::stoi(fields[2]));
        datagram.payload = hexBytes(fields[3]);
        datagram.universe = number(fields[4]);
        datagram.priority = number(fields[5]);
        datagram.sequence = number(fields[6]);
        datagram.options = number(fields[7]);
        datagram.slots = parseDmxListing(fields[8]);
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

}  // namespace klv::test
