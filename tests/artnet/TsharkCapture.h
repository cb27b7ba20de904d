#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/HostProcess.h"

namespace klv::test {

// One UDP datagram of a capture as tshark reads it: the raw payload, and the
// fields of its E1.31 data layer when tshark's sACN dissector took it.
struct CapturedDatagram {
    int frame = 0;
    std::string destination;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> payload;
    std::optional<int> universe, priority, sequence, options;
    // The 512 slots as the dissector lists them; empty when it did not.
    std::vector<std::uint8_t> slots;
};

// tshark capturing UDP on the calling thread's loopback device into a file,
// decoded once stopped. Start it in the network namespace the traffic is in.
class TsharkCapture {
public:
    TsharkCapture(const std::filesystem::path& directory, const std::string& captureFilter);

    // Whether tshark is installed and has started capturing.
    bool capturing() const { return capturing_; }

    // Stops the capture once it holds `expected` packets (or after 20 s), and
    // decodes it.
    std::vector<CapturedDatagram> stopAndDecode(std::size_t expected);

private:
    std::filesystem::path file;
    std::unique_ptr<HostProcess> process;
    bool capturing_ = false;
};

// The slots of tshark's DMX listing ("001-016: 0A 14 ... | ..., 016-032: ...").
std::vector<std::uint8_t> parseDmxListing(const std::string& listing);

}  // namespace klv::test
