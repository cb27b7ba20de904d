#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "devices/MidiService.h"
#include "devices/MidiWords.h"

namespace klv {
namespace {

void quietJackMessage(const char*) {}

class JackMidi final : public MidiService {
public:
    JackMidi(jack_client_t* client, jack_port_t* input, MidiService::Callbacks callbacks)
        : client(client), input(input), callbacks(std::move(callbacks)) {}

    ~JackMidi() override {
        jack_deactivate(client);
        jack_client_close(client);
    }

    bool activate() {
        jack_set_process_callback(client, onProcess, this);
        jack_set_port_registration_callback(client, onPortRegistration, this);
        jack_on_shutdown(client, onServerShutdown, this);
        return jack_activate(client) == 0;
    }

    std::vector<std::uint32_t> sources() override {
        std::vector<std::uint32_t> found;
        if (serverGone) return found;
        const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        if (ports == nullptr) return found;
        std::lock_guard lock(namesLock);
        for (const char** name = ports; *name != nullptr; ++name) {
            if (departed.contains(*name)) continue;
            jack_port_t* port = jack_port_by_name(client, *name);
            if (port == nullptr || jack_port_is_mine(client, port)) continue;
            auto [entry, added] = handles.try_emplace(*name, nextHandle);
            if (added) ++nextHandle;
            found.push_back(entry->second);
        }
        jack_free(ports);
        return found;
    }

    bool connectSource(std::uint32_t source) override {
        const std::optional<std::string> name = displayName(source);
        if (!name) return false;
        const int result = jack_connect(client, name->c_str(), jack_port_name(input));
        return result == 0 || result == EEXIST;
    }

    void disconnectSource(std::uint32_t source) override {
        if (serverGone) return;
        if (const std::optional<std::string> name = displayName(source)) {
            jack_disconnect(client, name->c_str(), jack_port_name(input));
        }
    }

    std::optional<std::string> displayName(std::uint32_t source) override {
        std::lock_guard lock(namesLock);
        for (const auto& [name, handle] : handles) {
            if (handle == source) return name;
        }
        return std::nullopt;
    }

private:
    // Realtime thread: no allocation, no lock, no wait.
    static int onProcess(jack_nframes_t frames, void* self) {
        auto& midi = *static_cast<JackMidi*>(self);
        void* buffer = jack_port_get_buffer(midi.input, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        std::size_t used = 0;
        for (jack_nframes_t index = 0; index < count; ++index) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, index) != 0) continue;
            for (std::size_t at = 0; at < event.size; ++at) {
                if (!midi.parser.feed(event.buffer[at], midi.cycleWords[used])) continue;
                if (++used == midi.cycleWords.size()) {
                    midi.callbacks.onWords(std::span<const std::uint32_t>(midi.cycleWords.data(), used));
                    used = 0;
                }
            }
        }
        if (used > 0) midi.callbacks.onWords(std::span<const std::uint32_t>(midi.cycleWords.data(), used));
        return 0;
    }

    // A port of a cleanly closing client is still listed by jack_get_ports
    // when its unregistration arrives, so it is remembered as departed until
    // a port of that name registers again. Each registration also gets a new
    // handle, so a source that went and came back is connected anew.
    static void onPortRegistration(jack_port_id_t id, int registered, void* self) {
        auto& midi = *static_cast<JackMidi*>(self);
        jack_port_t* port = jack_port_by_id(midi.client, id);
        if (port != nullptr) {
            std::lock_guard lock(midi.namesLock);
            const std::string name = jack_port_name(port);
            midi.handles.erase(name);
            if (registered != 0) {
                midi.departed.erase(name);
            } else {
                midi.departed.insert(name);
            }
        }
        midi.callbacks.onSetupChanged();
    }

    static void onServerShutdown(void* self) {
        auto& midi = *static_cast<JackMidi*>(self);
        midi.serverGone = true;
        midi.callbacks.onSetupChanged();
    }

    jack_client_t* const client;
    jack_port_t* const input;
    const MidiService::Callbacks callbacks;
    MidiByteParser parser;
    std::array<std::uint32_t, 512> cycleWords{};
    std::atomic<bool> serverGone{false};
    std::mutex namesLock;
    std::map<std::string, std::uint32_t> handles;
    std::set<std::string> departed;
    std::uint32_t nextHandle = 1;
};

}  // namespace

std::unique_ptr<MidiService> openJackMidi(MidiService::Callbacks callbacks) {
    jack_set_error_function(quietJackMessage);
    jack_set_info_function(quietJackMessage);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("KLVVararMIDI", JackNoStartServer, &status);
    if (client == nullptr) return nullptr;
    jack_port_t* input = jack_port_register(client, "KLVVararInput", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (input == nullptr) {
        jack_client_close(client);
        return nullptr;
    }
    auto midi = std::make_unique<JackMidi>(client, input, std::move(callbacks));
    if (!midi->activate()) return nullptr;
    return midi;
}

}  // namespace klv
