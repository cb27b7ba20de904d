/*
 * Tries the ALSA opener, then the JACK one, unless an environment variable names one of them.
 */
#include <cstdlib>
#include <string_view>

#include "devices/MidiService.h"

namespace klv {

std::unique_ptr<MidiService> openSystemMidiService(MidiService::Callbacks callbacks, const MidiBackends& backends) {
    const char* forced = std::getenv("KLV_VARAR_MIDI");
    const std::string_view choice = forced != nullptr ? forced : "";
    if (choice == "alsa") return backends.alsa(std::move(callbacks));
    if (choice == "jack") return backends.jack(std::move(callbacks));
    // Copies the callbacks, since the JACK opener still needs them when ALSA gives nothing.
    if (std::unique_ptr<MidiService> alsa = backends.alsa(callbacks)) return alsa;
    return backends.jack(std::move(callbacks));
}

}  // namespace klv
