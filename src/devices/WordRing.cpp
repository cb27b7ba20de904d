/*
 * Moves words between two threads through a fixed array. The indexes only count up and are masked
 * when a slot is touched, so their difference is the number of waiting words. Each side publishes
 * its index with a release store after touching the slots, and the other side's acquire load makes
 * those slots ready to read or reuse.
 */
#include "devices/WordRing.h"

namespace klv {

static_assert((WordRing::capacity & (WordRing::capacity - 1)) == 0, "indexes wrap by masking");

bool WordRing::push(std::span<const std::uint32_t> words) {
    const std::size_t write = writeIndex.load(std::memory_order_relaxed);
    const std::size_t read = readIndex.load(std::memory_order_acquire);
    // With 16380 words waiting, 4 slots are free: a batch of 5 is refused whole and adds 5 to
    // dropped.
    if (capacity - (write - read) < words.size()) {
        dropped.fetch_add(words.size(), std::memory_order_relaxed);
        return false;
    }
    for (std::size_t at = 0; at < words.size(); ++at) slots[(write + at) & (capacity - 1)] = words[at];
    writeIndex.store(write + words.size(), std::memory_order_release);
    return true;
}

void WordRing::drainInto(std::vector<std::uint32_t>& out) {
    const std::size_t read = readIndex.load(std::memory_order_relaxed);
    const std::size_t write = writeIndex.load(std::memory_order_acquire);
    for (std::size_t at = read; at != write; ++at) out.push_back(slots[at & (capacity - 1)]);
    readIndex.store(write, std::memory_order_release);
}

}  // namespace klv
