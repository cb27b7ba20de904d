/*
 * Carries length-prefixed MIDI messages from one thread to another through a byte ring. Both
 * indexes only grow and are masked on each slot access, so their difference is the number of
 * unread bytes. Each side stores just its own index, after it has finished with the slots.
 */
#include "devices/MidiMessageRing.h"

namespace klv {

static_assert((MidiMessageRing::capacity & (MidiMessageRing::capacity - 1)) == 0, "indexes wrap by masking");

bool MidiMessageRing::push(std::span<const std::uint8_t> batch) {
    const std::size_t write = writeIndex.load(std::memory_order_relaxed);
    const std::size_t read = readIndex.load(std::memory_order_acquire);
    // With 65530 bytes unread 6 are free, so an 8-byte batch is refused whole and its messages
    // counted by hopping over the length bytes.
    if (capacity - (write - read) < batch.size()) {
        std::uint64_t messages = 0;
        for (std::size_t at = 0; at < batch.size(); at += 1 + batch[at]) ++messages;
        dropped.fetch_add(messages, std::memory_order_relaxed);
        return false;
    }
    for (std::size_t at = 0; at < batch.size(); ++at) slots[(write + at) & (capacity - 1)] = batch[at];
    // Pairs with the acquire load in drainInto: the reader sees the filled slots before the index
    // that covers them.
    writeIndex.store(write + batch.size(), std::memory_order_release);
    return true;
}

void MidiMessageRing::drainInto(std::vector<MidiMessage>& out) {
    const std::size_t read = readIndex.load(std::memory_order_relaxed);
    const std::size_t write = writeIndex.load(std::memory_order_acquire);
    for (std::size_t at = read; at != write;) {
        const std::size_t length = slots[at++ & (capacity - 1)];
        MidiMessage& message = out.emplace_back(length);
        for (std::size_t index = 0; index < length; ++index) message[index] = slots[at++ & (capacity - 1)];
    }
    // Stored after the copying, or push could overwrite bytes still being read.
    readIndex.store(write, std::memory_order_release);
}

}  // namespace klv
