/*
 * Offers the ALSA sequencer as a MidiService: one input port to which sources are connected, and a
 * thread that reads what arrives there. openAlsaSequencer opens the client, creates the port and
 * subscribes it to the system's announcements before the reading thread starts. That thread splits
 * the events into setup changes, which go to onSetupChanged, and MIDI messages, which are decoded
 * and gathered in a MidiInputStream for onMessages. Both callbacks therefore run on the reading
 * thread, and the destructor stops it through an eventfd before it closes the sequencer.
 */
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "devices/AlsaEventBytes.h"
#include "devices/MidiBytes.h"
#include "devices/MidiService.h"

namespace klv {
namespace {

void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Sources are named by client and port in one handle; client 0 (the system)
// is never a source, so a handle is never 0.
std::uint32_t sourceHandle(int client, int port) {
    // Client 128, port 1 gives 128 * 256 + 1 = 32769; clientOf and portOf take it apart again. The
    // port keeps only its low 8 bits.
    return static_cast<std::uint32_t>(client) << 8 | static_cast<std::uint32_t>(port & 0xFF);
}
int clientOf(std::uint32_t source) { return static_cast<int>(source >> 8); }
int portOf(std::uint32_t source) { return static_cast<int>(source & 0xFF); }

// The announce port also reports subscriptions; they are not counted here, so connectSource does
// not itself cause another round of setup changes.
bool isSetupChange(snd_seq_event_type_t type) {
    switch (type) {
        case SND_SEQ_EVENT_CLIENT_START: case SND_SEQ_EVENT_CLIENT_EXIT: case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START: case SND_SEQ_EVENT_PORT_EXIT: case SND_SEQ_EVENT_PORT_CHANGE:
            return true;
        default:
            return false;
    }
}

class AlsaSequencer final : public MidiService {
public:
    AlsaSequencer(snd_seq_t* sequencer, int port, MidiService::Callbacks callbacks)
        : sequencer(sequencer), inputPort(port), callbacks(std::move(callbacks)) {
        ownClient = snd_seq_client_id(sequencer);
        stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started last, because the thread uses the sequencer, the callbacks and stopEvent.
        reader = std::thread([this] { readEvents(); });
    }

    ~AlsaSequencer() override {
        const std::uint64_t one = 1;
        // Wakes the reader out of its endless poll; only after the join may the descriptor and the
        // sequencer it uses be closed.
        [[maybe_unused]] const ssize_t written = write(stopEvent, &one, sizeof one);
        reader.join();
        close(stopEvent);
        snd_seq_close(sequencer);
    }

    std::vector<std::uint32_t> sources() override {
        std::vector<std::uint32_t> found;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // ALSA's queries return the next number above the one set, so -1 starts before client 0,
        // and likewise for the ports below.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(sequencer, client) >= 0) {
            const int clientId = snd_seq_client_info_get_client(client);
            if (clientId == SND_SEQ_CLIENT_SYSTEM || clientId == ownClient) continue;
            snd_seq_port_info_set_client(port, clientId);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(sequencer, port) >= 0) {
                // A source must be readable and also open to subscription, as connectSource works
                // by subscribing to it.
                constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                if ((snd_seq_port_info_get_capability(port) & readable) != readable) continue;
                found.push_back(sourceHandle(clientId, snd_seq_port_info_get_port(port)));
            }
        }
        return found;
    }

    bool connectSource(std::uint32_t source) override {
        return snd_seq_connect_from(sequencer, inputPort, clientOf(source), portOf(source)) == 0;
    }

    void disconnectSource(std::uint32_t source) override {
        snd_seq_disconnect_from(sequencer, inputPort, clientOf(source), portOf(source));
    }

    std::optional<std::string> displayName(std::uint32_t source) override {
        snd_seq_port_info_t* port = nullptr;
        snd_seq_port_info_alloca(&port);
        if (snd_seq_get_any_port_info(sequencer, clientOf(source), portOf(source), port) < 0) return std::nullopt;
        const char* name = snd_seq_port_info_get_name(port);
        if (name == nullptr || *name == '\0') return std::nullopt;
        return std::string(name);
    }

private:
    void readEvents() {
        const int count = snd_seq_poll_descriptors_count(sequencer, POLLIN);
        // One more entry than ALSA needs: the last is stopEvent, so one poll waits for both.
        std::vector<pollfd> descriptors(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(sequencer, descriptors.data(), static_cast<unsigned>(count), POLLIN);
        SequencerEventDecoder decoder;
        MidiInputStream input;
        const auto deliver = [this](std::span<const std::uint8_t> batch) {
            if (callbacks.onMessages) callbacks.onMessages(batch);
        };
        descriptors[static_cast<std::size_t>(count)] = pollfd{stopEvent, POLLIN, 0};
        while (true) {
            if (poll(descriptors.data(), descriptors.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before any input, so that a stop wins over events still waiting.
            if (descriptors.back().revents != 0) return;
            snd_seq_event_t* event = nullptr;
            // The sequencer is non-blocking: this reads until nothing is waiting, when the call
            // returns a negative value and control goes back to poll.
            while (snd_seq_event_input(sequencer, &event) >= 0 && event != nullptr) {
                if (isSetupChange(static_cast<snd_seq_event_type_t>(event->type))) {
                    if (callbacks.onSetupChanged) callbacks.onSetupChanged();
                    continue;
                }
                input.feed(decoder.bytesOf(*event), deliver);
            }
            // The events that came together go on together.
            input.flush(deliver);
        }
    }

    snd_seq_t* sequencer;
    const int inputPort;
    const MidiService::Callbacks callbacks;
    int ownClient = -1;
    int stopEvent = -1;
    std::thread reader;
};

// The sequencer's whole configuration. Opening through the global one would
// first read and parse ALSA's configuration files and load their plugins,
// tens of milliseconds on the way to the first page, only to learn that the
// default sequencer is the kernel's, as it always is.
snd_config_t* sequencerConfig() {
    // Parsed once, on first use, and kept for the life of the process; null if ALSA cannot parse
    // the text.
    static snd_config_t* const config = [] {
        constexpr std::string_view text = "seq.default { type hw }";
        snd_config_t* loaded = nullptr;
        return snd_config_load_string(&loaded, text.data(), text.size()) == 0 ? loaded : nullptr;
    }();
    return config;
}

}  // namespace

std::unique_ptr<MidiService> openAlsaSequencer(MidiService::Callbacks callbacks) {
    // Process-wide: ALSA's own error messages are dropped from here on, and a failed opening shows
    // in the null result.
    snd_lib_error_set_handler(quietAlsaError);
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open_lconf(&sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK, sequencerConfig()) < 0) {
        return nullptr;
    }
    snd_seq_set_client_name(sequencer, "KLVVararMIDI");
    // Write capabilities, because seen from other clients this port is the one written to.
    const int port = snd_seq_create_simple_port(sequencer, "KLVVararInput",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        snd_seq_close(sequencer);
        return nullptr;
    }
    // Hot-plug: the system announce port reports clients and ports coming and going.
    snd_seq_connect_from(sequencer, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    return std::make_unique<AlsaSequencer>(sequencer, port, std::move(callbacks));
}

}  // namespace klv
