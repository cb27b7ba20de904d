#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klv::test {

// A 239-byte Art-Net 4 ArtPollReply, written out field by field, from node
// "Stage bar" at 10.0.0.7 with net 1, subnet 2 and MAC 02:42:ac:11:00:07.
// Port 1 outputs switch 1, port 2 inputs switch 5, port 3 does both on
// switch 6 (in) and 6 (out); NumPorts is 3, so port 4 does not exist.
inline std::vector<std::uint8_t> stageBarReply() {
    std::vector<std::uint8_t> bytes;
    const auto put = [&](std::initializer_list<std::uint8_t> field) { bytes.insert(bytes.end(), field); };
    const auto text = [&](const std::string& value, std::size_t size) {
        std::string field = value;
        field.resize(size, '\0');
        bytes.insert(bytes.end(), field.begin(), field.end());
    };
    put({'A', 'r', 't', '-', 'N', 'e', 't', 0});  // ID
    put({0x00, 0x21});                            // OpPollReply, low byte first
    put({10, 0, 0, 7});                           // IP address
    put({0x36, 0x19});                            // port 6454, low byte first
    put({0x01, 0x02});                            // VersInfo
    put({0x01});                                  // NetSwitch
    put({0x02});                                  // SubSwitch
    put({0x00, 0xFF});                            // Oem
    put({0x00});                                  // Ubea version
    put({0xD0});                                  // Status1
    put({0x7A, 0x70});                            // EstaMan, low byte first
    text("Stage bar", 18);                        // ShortName
    text("Stage bar dimmer rack", 64);            // LongName
    text("#0001 [0001] Power On Tests successful", 64);  // NodeReport
    put({0x00, 0x03});                            // NumPorts, high byte first
    put({0x80, 0x40, 0xC0, 0x80});                // PortTypes: out, in, both, out
    put({0x00, 0x00, 0x00, 0x00});                // GoodInput
    put({0x00, 0x00, 0x00, 0x00});                // GoodOutputA
    put({0x00, 0x05, 0x06, 0x00});                // SwIn
    put({0x01, 0x09, 0x06, 0x08});                // SwOut
    put({0x00, 0x00, 0x00});                      // AcnPriority, SwMacro, SwRemote
    put({0x00, 0x00, 0x00});                      // Spare
    put({0x00});                                  // Style: StNode
    put({0x02, 0x42, 0xAC, 0x11, 0x00, 0x07});    // MAC, high byte first
    put({10, 0, 0, 7});                           // BindIp
    put({0x01});                                  // BindIndex
    put({0x08});                                  // Status2
    put({0x00, 0x00, 0x00, 0x00});                // GoodOutputB
    put({0x00});                                  // Status3
    put({0, 0, 0, 0, 0, 0});                      // DefaultRespUID
    put({0x00, 0x00});                            // User
    put({0x00, 0x00});                            // RefreshRate
    text("", 11);                                 // Filler
    return bytes;
}

}  // namespace klv::test
