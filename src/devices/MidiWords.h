#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace klv {

using MidiMessage = std::vector<std::uint8_t>;

// One 32-bit Universal MIDI Packet word of a MIDI 1.0 message, group 0:
// type 2 for channel voice, type 1 for system common and real time.
constexpr std::uint32_t midiWord(std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
    const std::uint32_t type = status < 0xF0 ? 0x2 : 0x1;
    return type << 28 | std::uint32_t{status} << 16 | std::uint32_t{data1} << 8 | data2;
}

// The classic MIDI 1.0 byte sequences of the words, in order. Only single-word
// messages of types 1 and 2 give bytes; the later words of a longer packet are
// skipped by the length its first word's type gives, so a 64-bit SysEx packet
// never reads as two messages.
std::vector<MidiMessage> midiMessagesFromWords(std::span<const std::uint32_t> words);

// Turns a raw MIDI 1.0 byte stream into words: running status expanded, real
// time bytes passed through wherever they fall, system exclusive data
// dropped. Holds no heap memory, so it runs on a realtime thread.
class MidiByteParser {
public:
    // Feeds one byte; returns true and sets `word` when it completes a message.
    bool feed(std::uint8_t byte, std::uint32_t& word);

private:
    std::uint8_t status = 0;
    std::uint8_t data[2] = {0, 0};
    std::uint8_t dataCount = 0;
    std::uint8_t dataNeeded = 0;
    bool inSystemExclusive = false;
};

}  // namespace klv
