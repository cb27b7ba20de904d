#include "devices/AlsaEventBytes.h"

namespace klv {

SequencerEventDecoder::SequencerEventDecoder() {
    // Decoding uses no buffer of the decoder's own; its size is for encoding.
    if (snd_midi_event_new(0, &decoder) < 0) {
        decoder = nullptr;
        return;
    }
    snd_midi_event_no_status(decoder, 1);
}

SequencerEventDecoder::~SequencerEventDecoder() {
    if (decoder != nullptr) snd_midi_event_free(decoder);
}

std::span<const std::uint8_t> SequencerEventDecoder::bytesOf(const snd_seq_event_t& event) {
    // A long dump comes as several events, only the first with 0xF0: the data
    // bytes of the others, read alone, would pass for running status.
    if (decoder == nullptr || event.type == SND_SEQ_EVENT_SYSEX) return {};
    const long length = snd_midi_event_decode(decoder, buffer.data(), static_cast<long>(buffer.size()), &event);
    if (length <= 0) return {};
    return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace klv
