#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace klv {

// The MIDI 1.0 words of one sequencer event: none for system exclusive and
// non-MIDI events, several for the sequencer's 14-bit and parameter-number
// controllers, which stand for a run of controller messages.
struct SequencerEventWords {
    std::array<std::uint32_t, 4> words{};
    std::size_t count = 0;
};

SequencerEventWords sequencerEventWords(const snd_seq_event_t& event);

}  // namespace klv
