#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace klv {

// Single-producer, single-consumer ring of MIDI words: the service's thread
// writes, the main thread reads. Neither side locks, allocates or waits; what
// does not fit is counted and dropped, never waited for.
class WordRing {
public:
    static constexpr std::size_t capacity = 16384;

    // Producer side: all of `words` or none of them, so a batch is never torn.
    bool push(std::span<const std::uint32_t> words);
    // Consumer side: appends every word written so far.
    void drainInto(std::vector<std::uint32_t>& out);
    std::uint64_t droppedWords() const { return dropped.load(std::memory_order_relaxed); }

private:
    std::array<std::uint32_t, capacity> slots{};
    alignas(64) std::atomic<std::size_t> writeIndex{0};
    alignas(64) std::atomic<std::size_t> readIndex{0};
    std::atomic<std::uint64_t> dropped{0};
};

}  // namespace klv
