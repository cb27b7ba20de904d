/*
 * Turns one ALSA sequencer event into MIDI 1.0 words by a switch over the event type. Most cases
 * add one word; the 14-bit and parameter-number controllers add a run whose order matters to the
 * receiver. Each word goes through add, which appends to the fixed array in the result, so the
 * words come out in the order of the calls. The code keeps no state between events.
 */
#include "devices/AlsaEventWords.h"

#include "devices/MidiWords.h"

namespace klv {
namespace {

std::uint8_t low7(int value) { return static_cast<std::uint8_t>(value & 0x7F); }

void add(SequencerEventWords& out, std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
    // There is no bounds check: a case may add at most four words, the size of the array, and the
    // parameter-number case uses all four.
    out.words[out.count++] = midiWord(status, data1, data2);
}

std::uint8_t channelStatus(std::uint8_t kind, unsigned char channel) {
    // The kind fills the high four bits and the channel the low four: 0x90 on channel 3 gives
    // 0x93.
    return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}

}  // namespace

SequencerEventWords sequencerEventWords(const snd_seq_event_t& event) {
    SequencerEventWords out;
    // Both references name parts of the same union, so each case may read only the one that
    // belongs to its event type.
    const snd_seq_ev_note_t& note = event.data.note;
    const snd_seq_ev_ctrl_t& control = event.data.control;
    switch (event.type) {
        case SND_SEQ_EVENT_NOTEON:
            add(out, channelStatus(0x90, note.channel), note.note, note.velocity);
            break;
        case SND_SEQ_EVENT_NOTEOFF:
            add(out, channelStatus(0x80, note.channel), note.note, note.velocity);
            break;
        case SND_SEQ_EVENT_KEYPRESS:
            add(out, channelStatus(0xA0, note.channel), note.note, note.velocity);
            break;
        case SND_SEQ_EVENT_CONTROLLER:
            add(out, channelStatus(0xB0, control.channel), low7(static_cast<int>(control.param)), low7(control.value));
            break;
        case SND_SEQ_EVENT_PGMCHANGE:
            add(out, channelStatus(0xC0, control.channel), low7(control.value));
            break;
        case SND_SEQ_EVENT_CHANPRESS:
            add(out, channelStatus(0xD0, control.channel), low7(control.value));
            break;
        case SND_SEQ_EVENT_PITCHBEND: {
            // ALSA centres the bend on 0 (-8192 to 8191), while MIDI sends 0 to 16383 with the low
            // seven bits first. A bend of 0 becomes 8192, sent as 0 and 64.
            const int bend = control.value + 8192;
            add(out, channelStatus(0xE0, control.channel), low7(bend), low7(bend >> 7));
            break;
        }
        case SND_SEQ_EVENT_CONTROL14: {
            const auto number = static_cast<int>(control.param);
            const std::uint8_t status = channelStatus(0xB0, control.channel);
            // Controllers 0 to 31 have their low half at the number plus 32. Controller 7 with
            // value 300 becomes controller 7 with 2 and controller 39 with 44, as 2 * 128 + 44 =
            // 300. Higher numbers have no such partner and send just the low seven bits.
            if (number < 32) {
                add(out, status, low7(number), low7(control.value >> 7));
                add(out, status, low7(number + 32), low7(control.value));
            } else {
                add(out, status, low7(number), low7(control.value));
            }
            break;
        }
        case SND_SEQ_EVENT_NONREGPARAM:
        case SND_SEQ_EVENT_REGPARAM: {
            const bool registered = event.type == SND_SEQ_EVENT_REGPARAM;
            const auto number = static_cast<int>(control.param);
            const std::uint8_t status = channelStatus(0xB0, control.channel);
            // The two words selecting the parameter must come before the data, because a receiver
            // applies data entry (6 and 38) to the parameter selected last. Parameter 300 is
            // selected with 2 and then 44.
            add(out, status, registered ? 101 : 99, low7(number >> 7));
            add(out, status, registered ? 100 : 98, low7(number));
            add(out, status, 6, low7(control.value >> 7));
            add(out, status, 38, low7(control.value));
            break;
        }
        case SND_SEQ_EVENT_SONGPOS:
            // The low seven bits go first, unlike the controller pairs above: position 300 is sent
            // as 44 and 2.
            add(out, 0xF2, low7(control.value), low7(control.value >> 7));
            break;
        case SND_SEQ_EVENT_SONGSEL:
            add(out, 0xF3, low7(control.value));
            break;
        case SND_SEQ_EVENT_QFRAME:
            add(out, 0xF1, low7(control.value));
            break;
        case SND_SEQ_EVENT_TUNE_REQUEST: add(out, 0xF6); break;
        case SND_SEQ_EVENT_CLOCK: add(out, 0xF8); break;
        case SND_SEQ_EVENT_START: add(out, 0xFA); break;
        case SND_SEQ_EVENT_CONTINUE: add(out, 0xFB); break;
        case SND_SEQ_EVENT_STOP: add(out, 0xFC); break;
        case SND_SEQ_EVENT_SENSING: add(out, 0xFE); break;
        case SND_SEQ_EVENT_RESET: add(out, 0xFF); break;
        default:
            // The count stays 0, which tells the caller that there is nothing to deliver.
            break;
    }
    return out;
}

}  // namespace klv
