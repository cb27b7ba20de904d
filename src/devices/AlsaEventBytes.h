#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>
#include <span>

namespace klv {

// The MIDI bytes of sequencer events, by ALSA's own decoder, every message
// with its status byte (no running status), so each event's bytes stand
// alone. Used on the sequencer's reading thread only.
class SequencerEventDecoder {
public:
    SequencerEventDecoder();
    ~SequencerEventDecoder();
    SequencerEventDecoder(const SequencerEventDecoder&) = delete;
    SequencerEventDecoder& operator=(const SequencerEventDecoder&) = delete;

    // The event's bytes; none for system exclusive and for events that are no
    // MIDI message. Valid until the next call.
    std::span<const std::uint8_t> bytesOf(const snd_seq_event_t& event);

private:
    snd_midi_event_t* decoder = nullptr;
    // The longest event: a parameter number, four controller messages.
    std::array<std::uint8_t, 16> buffer{};
};

}  // namespace klv
