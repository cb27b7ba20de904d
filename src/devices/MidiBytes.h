#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace klv {

using MidiMessage = std::vector<std::uint8_t>;

// Splits one source's raw MIDI 1.0 byte stream into the messages the console
// takes: channel voice, system common and system real time, each whole with
// its status byte. Running status is expanded, a real-time byte passes
// wherever it falls, and system exclusive, undefined status bytes, data
// without a status and messages cut short are dropped. Holds no heap memory,
// so it runs on a realtime thread.
class MidiByteFilter {
public:
    // Feeds one byte; true when it completes a message, which message() then
    // holds until the next call.
    bool feed(std::uint8_t byte);
    std::span<const std::uint8_t> message() const { return std::span(completed.data(), completedLength); }

private:
    std::uint8_t status = 0;
    std::uint8_t data[2] = {0, 0};
    std::uint8_t dataCount = 0;
    std::uint8_t dataNeeded = 0;
    bool inSystemExclusive = false;
    std::array<std::uint8_t, 3> completed{};
    std::size_t completedLength = 0;
};

// Whole messages gathered on a device thread for the ring to the main
// thread: each one length byte, then its bytes. Fixed size, no heap memory.
class MidiMessageBatch {
public:
    static constexpr std::size_t capacity = 2048;

    // False, adding nothing, when the message does not fit any more.
    bool add(std::span<const std::uint8_t> message);
    std::span<const std::uint8_t> bytes() const { return std::span(buffer.data(), used); }
    bool empty() const { return used == 0; }
    void clear() { used = 0; }

private:
    std::array<std::uint8_t, capacity> buffer{};
    std::size_t used = 0;
};

// One source stream on its device thread: raw bytes in, batches of whole
// messages out. `Deliver` takes the batch's bytes; it is called when a batch
// fills and by flush().
class MidiInputStream {
public:
    template <typename Deliver>
    void feed(std::span<const std::uint8_t> bytes, const Deliver& deliver) {
        for (std::uint8_t byte : bytes) {
            if (!filter.feed(byte) || batch.add(filter.message())) continue;
            flush(deliver);
            batch.add(filter.message());
        }
    }

    template <typename Deliver>
    void flush(const Deliver& deliver) {
        if (batch.empty()) return;
        deliver(batch.bytes());
        batch.clear();
    }

private:
    MidiByteFilter filter;
    MidiMessageBatch batch;
};

}  // namespace klv
