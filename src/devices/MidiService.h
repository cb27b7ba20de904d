#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace klv {

// The system's MIDI input service as the bridge sees it: a client with one
// input port, a list of sources, and two notifications from its own threads.
class MidiService {
public:
    struct Callbacks {
        // Sources came or went; called on a thread of the service.
        std::function<void()> onSetupChanged;
        // Words received; called on the service's (possibly realtime)
        // thread, which must not be blocked.
        std::function<void(std::span<const std::uint32_t> words)> onWords;
    };

    virtual ~MidiService() = default;

    // Handles of the current sources in the service's order, never 0.
    virtual std::vector<std::uint32_t> sources() = 0;
    virtual bool connectSource(std::uint32_t source) = 0;
    virtual void disconnectSource(std::uint32_t source) = 0;
    virtual std::optional<std::string> displayName(std::uint32_t source) = 0;
};

// Opens the client "KLVVararMIDI" with its input port "KLVVararInput": the
// ALSA sequencer when it opens, else a running JACK server (never one started
// for us). KLV_VARAR_MIDI=alsa or =jack allows only that one. Nothing when
// neither answers; library messages are kept off standard error either way.
std::unique_ptr<MidiService> openSystemMidiService(MidiService::Callbacks callbacks);

std::unique_ptr<MidiService> openAlsaSequencer(MidiService::Callbacks callbacks);
std::unique_ptr<MidiService> openJackMidi(MidiService::Callbacks callbacks);

}  // namespace klv
