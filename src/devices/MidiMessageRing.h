#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/MidiBytes.h"

namespace klv {

// Single-producer, single-consumer ring of MIDI messages, each a length byte
// then its bytes (a MidiMessageBatch's layout): the service's thread writes,
// the main thread reads. Neither side locks, allocates or waits; what does not
// fit is counted and dropped, never waited for.
class MidiMessageRing {
public:
    static constexpr std::size_t capacity = 65536;

    // Producer side: the whole batch or none of it, so no message is torn.
    bool push(std::span<const std::uint8_t> batch);
    // Consumer side: appends every message written so far, in order.
    void drainInto(std::vector<MidiMessage>& out);
    std::uint64_t droppedMessages() const { return dropped.load(std::memory_order_relaxed); }

private:
    std::array<std::uint8_t, capacity> slots{};
    alignas(64) std::atomic<std::size_t> writeIndex{0};
    alignas(64) std::atomic<std::size_t> readIndex{0};
    std::atomic<std::uint64_t> dropped{0};
};

}  // namespace klv
