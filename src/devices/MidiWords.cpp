#include "devices/MidiWords.h"

namespace klv {
namespace {

// Words in a packet by message type (the top four bits of its first word).
std::size_t packetWords(std::uint32_t type) {
    static constexpr std::size_t lengths[16] = {1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
    return lengths[type & 0xF];
}

void appendMessage(std::vector<MidiMessage>& messages, std::uint32_t word) {
    const std::uint32_t type = word >> 28;
    const auto status = static_cast<std::uint8_t>(word >> 16);
    const auto data1 = static_cast<std::uint8_t>(word >> 8);
    const auto data2 = static_cast<std::uint8_t>(word);
    if (type == 0x2) {
        if (status >= 0xC0 && status <= 0xDF) {
            messages.push_back({status, data1});
        } else {
            messages.push_back({status, data1, data2});
        }
        return;
    }
    if (type != 0x1) return;
    switch (status) {
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
            messages.push_back({status});
            return;
        case 0xF1: case 0xF3:
            messages.push_back({status, data1});
            return;
        case 0xF2:
            messages.push_back({status, data1, data2});
            return;
        default:
            return;
    }
}

// Data bytes that follow a status byte; 0 for those that carry none.
std::uint8_t dataBytesAfter(std::uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
    switch (status) {
        case 0xF1: case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
    }
}

}  // namespace

std::vector<MidiMessage> midiMessagesFromWords(std::span<const std::uint32_t> words) {
    std::vector<MidiMessage> messages;
    for (std::size_t at = 0; at < words.size(); at += packetWords(words[at] >> 28)) {
        appendMessage(messages, words[at]);
    }
    return messages;
}

bool MidiByteParser::feed(std::uint8_t byte, std::uint32_t& word) {
    if (byte >= 0xF8) {
        // Real time: may fall anywhere, even inside another message.
        word = midiWord(byte);
        return true;
    }
    if (byte == 0xF0) {
        inSystemExclusive = true;
        status = 0;
        return false;
    }
    if (byte >= 0x80) {
        inSystemExclusive = false;
        status = byte == 0xF7 ? 0 : byte;
        dataCount = 0;
        dataNeeded = status == 0 ? 0 : dataBytesAfter(status);
        if (status >= 0xF0 && dataNeeded == 0) {
            // Tune request and the undefined system common bytes stand alone.
            word = midiWord(status);
            status = 0;
            return true;
        }
        return false;
    }
    if (inSystemExclusive || status == 0) return false;
    data[dataCount++] = byte;
    if (dataCount < dataNeeded) return false;
    word = midiWord(status, data[0], dataNeeded > 1 ? data[1] : 0);
    dataCount = 0;
    // Running status continues for channel messages only.
    if (status >= 0xF0) status = 0;
    return true;
}

}  // namespace klv
