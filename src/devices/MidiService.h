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
        // Messages received, whole and filtered, in a MidiMessageBatch's
        // layout; called on the service's (possibly realtime) thread, which
        // must not be blocked.
        std::function<void(std::span<const std::uint8_t> batch)> onMessages;
    };

    virtual ~MidiService() = default;

    // Handles of the current sources in the service's order, never 0.
    virtual std::vector<std::uint32_t> sources() = 0;
    virtual bool connectSource(std::uint32_t source) = 0;
    virtual void disconnectSource(std::uint32_t source) = 0;
    virtual std::optional<std::string> displayName(std::uint32_t source) = 0;
};

using MidiServiceOpener = std::function<std::unique_ptr<MidiService>(MidiService::Callbacks)>;

// Each opens the client "KLVVararMIDI" with its input port "KLVVararInput",
// or gives nothing when its system does not answer; library messages are
// kept off standard error either way. The JACK service never starts a server;
// when its server goes, it lists no sources until a server of the same name
// answers again.
std::unique_ptr<MidiService> openAlsaSequencer(MidiService::Callbacks callbacks);
std::unique_ptr<MidiService> openJackMidi(MidiService::Callbacks callbacks);

// The services openSystemMidiService chooses from; a test replaces one to
// reach a case this machine does not offer (a sequencer, or none).
struct MidiBackends {
    MidiServiceOpener alsa = openAlsaSequencer;
    MidiServiceOpener jack = openJackMidi;
};

// The ALSA sequencer when it opens, else a running JACK server.
// KLV_VARAR_MIDI=alsa or =jack allows only that one. Nothing when neither
// answers.
std::unique_ptr<MidiService> openSystemMidiService(MidiService::Callbacks callbacks,
                                                   const MidiBackends& backends = {});

}  // namespace klv
