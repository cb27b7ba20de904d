#include <cstdlib>
#include <string_view>

#include "devices/MidiService.h"

namespace klv {

std::unique_ptr<MidiService> openSystemMidiService(MidiService::Callbacks callbacks) {
    const char* forced = std::getenv("KLV_VARAR_MIDI");
    const std::string_view choice = forced != nullptr ? forced : "";
    if (choice == "alsa") return openAlsaSequencer(std::move(callbacks));
    if (choice == "jack") return openJackMidi(std::move(callbacks));
    if (std::unique_ptr<MidiService> alsa = openAlsaSequencer(callbacks)) return alsa;
    return openJackMidi(std::move(callbacks));
}

}  // namespace klv
