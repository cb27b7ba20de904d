#include "devices/MidiBytes.h"

namespace klv {
namespace {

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

bool MidiByteFilter::feed(std::uint8_t byte) {
    if (byte >= 0xF8) {
        // Real time: may fall anywhere, even inside another message, and
        // leaves it as it was. 0xF9 and 0xFD are undefined.
        if (byte == 0xF9 || byte == 0xFD) return false;
        completed[0] = byte;
        completedLength = 1;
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
            // Tune request stands alone; 0xF4 and 0xF5 are undefined.
            const bool tuneRequest = status == 0xF6;
            status = 0;
            if (!tuneRequest) return false;
            completed[0] = 0xF6;
            completedLength = 1;
            return true;
        }
        return false;
    }
    if (inSystemExclusive || status == 0) return false;
    data[dataCount++] = byte;
    if (dataCount < dataNeeded) return false;
    completed[0] = status;
    completed[1] = data[0];
    completed[2] = data[1];
    completedLength = 1 + dataNeeded;
    dataCount = 0;
    // Running status continues for channel messages only.
    if (status >= 0xF0) status = 0;
    return true;
}

bool MidiMessageBatch::add(std::span<const std::uint8_t> message) {
    if (capacity - used < message.size() + 1) return false;
    buffer[used++] = static_cast<std::uint8_t>(message.size());
    for (std::uint8_t byte : message) buffer[used++] = byte;
    return true;
}

}  // namespace klv
