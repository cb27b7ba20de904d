#include <jack/jack.h>
#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "devices/MidiService.h"
#include "devices/MidiBytes.h"

namespace klv {
namespace {

void quietJackMessage(const char*) {}

// While no server answers, a new client is tried this often: a failed try
// costs a few milliseconds, and a server that comes back is found well within
// two seconds.
constexpr int reconnectIntervalMs = 500;

class JackMidi;

// One client of one server run and what its JACK threads use. Its callbacks
// reach only this object, so the client of a server that died can be left
// behind while a new client serves.
struct JackSession {
    JackSession(JackMidi& owner, jack_client_t* client, jack_port_t* input)
        : owner(owner), client(client), input(input) {}
    JackSession(const JackSession&) = delete;
    JackSession& operator=(const JackSession&) = delete;

    JackMidi& owner;
    jack_client_t* const client;
    jack_port_t* const input;
    MidiInputStream stream;
    std::atomic<bool> serverGone{false};
    std::mutex namesLock;
    std::map<std::string, std::uint32_t> handles;
    std::set<std::string> departed;
};

class JackMidi final : public MidiService {
public:
    explicit JackMidi(MidiService::Callbacks callbacks)
        : callbacks(std::move(callbacks)), wakeEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~JackMidi() override {
        stopping = true;
        wake();
        if (watcher.joinable()) watcher.join();
        // The client of a server that died is never closed: closing it can
        // wait forever for its threads, which wait for the gone server, and
        // JACK's library frees it itself at the next client open.
        if (session && !session->serverGone) {
            jack_deactivate(session->client);
            jack_client_close(session->client);
        }
        if (wakeEvent >= 0) close(wakeEvent);
    }

    JackMidi(const JackMidi&) = delete;
    JackMidi& operator=(const JackMidi&) = delete;

    // Opens the first client; false when no server answers.
    bool start() {
        if (wakeEvent < 0) return false;
        session = openSession();
        if (!session) return false;
        watcher = std::thread([this] { watchServer(); });
        return true;
    }

    std::vector<std::uint32_t> sources() override {
        std::vector<std::uint32_t> found;
        std::lock_guard lock(sessionLock);
        if (session->serverGone) return found;
        const char** ports = jack_get_ports(session->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        if (ports == nullptr) return found;
        std::lock_guard names(session->namesLock);
        for (const char** name = ports; *name != nullptr; ++name) {
            if (session->departed.contains(*name)) continue;
            jack_port_t* port = jack_port_by_name(session->client, *name);
            if (port == nullptr || jack_port_is_mine(session->client, port)) continue;
            auto [entry, added] = session->handles.try_emplace(*name, nextHandle);
            if (added) ++nextHandle;
            found.push_back(entry->second);
        }
        jack_free(ports);
        return found;
    }

    bool connectSource(std::uint32_t source) override {
        std::lock_guard lock(sessionLock);
        if (session->serverGone) return false;
        const std::optional<std::string> name = nameOf(source);
        if (!name) return false;
        const int result = jack_connect(session->client, name->c_str(), jack_port_name(session->input));
        return result == 0 || result == EEXIST;
    }

    void disconnectSource(std::uint32_t source) override {
        std::lock_guard lock(sessionLock);
        if (session->serverGone) return;
        if (const std::optional<std::string> name = nameOf(source)) {
            jack_disconnect(session->client, name->c_str(), jack_port_name(session->input));
        }
    }

    std::optional<std::string> displayName(std::uint32_t source) override {
        std::lock_guard lock(sessionLock);
        return nameOf(source);
    }

private:
    std::unique_ptr<JackSession> openSession() {
        jack_status_t status{};
        jack_client_t* client = jack_client_open("KLVVararMIDI", JackNoStartServer, &status);
        if (client == nullptr) return nullptr;
        jack_port_t* input = jack_port_register(client, "KLVVararInput", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (input == nullptr) {
            jack_client_close(client);
            return nullptr;
        }
        auto opened = std::make_unique<JackSession>(*this, client, input);
        jack_set_process_callback(client, onProcess, opened.get());
        jack_set_port_registration_callback(client, onPortRegistration, opened.get());
        jack_on_info_shutdown(client, onServerShutdown, opened.get());
        if (jack_activate(client) != 0) {
            jack_client_close(client);
            return nullptr;
        }
        return opened;
    }

    // Under sessionLock.
    std::optional<std::string> nameOf(std::uint32_t source) {
        std::lock_guard names(session->namesLock);
        for (const auto& [name, handle] : session->handles) {
            if (handle == source) return name;
        }
        return std::nullopt;
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeEvent, &one, sizeof one);
    }

    // Waits for a wake-up or the time-out (-1: none); false once stopping.
    bool sleep(int timeoutMs) {
        pollfd waiting{wakeEvent, POLLIN, 0};
        if (poll(&waiting, 1, timeoutMs) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(wakeEvent, &count, sizeof count);
        }
        return !stopping;
    }

    // Sleeps while the server runs; once it is gone, tries a new client on a
    // timer until one opens, then reports the new sources.
    void watchServer() {
        while (sleep(-1)) {
            bool reopened = false;
            while (!reopened) {
                if (!sleep(reconnectIntervalMs)) return;
                std::lock_guard lock(sessionLock);
                if (!session->serverGone) break;
                // The lock is held through the open: JACK's library frees the
                // dead client inside it, which no other thread may be using.
                if (std::unique_ptr<JackSession> fresh = openSession()) {
                    deadSessions.push_back(std::move(session));
                    session = std::move(fresh);
                    reopened = true;
                }
            }
            if (reopened) callbacks.onSetupChanged();
        }
    }

    // Realtime thread: no allocation, no lock, no wait. JACK's events are
    // MIDI bytes already; a cycle's messages go on in one batch.
    static int onProcess(jack_nframes_t frames, void* self) {
        auto& session = *static_cast<JackSession*>(self);
        const auto& onMessages = session.owner.callbacks.onMessages;
        void* buffer = jack_port_get_buffer(session.input, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t index = 0; index < count; ++index) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, index) != 0) continue;
            session.stream.feed(std::span<const std::uint8_t>(event.buffer, event.size), onMessages);
        }
        session.stream.flush(onMessages);
        return 0;
    }

    // A port of a cleanly closing client is still listed by jack_get_ports
    // when its unregistration arrives, so it is remembered as departed until
    // a port of that name registers again. Each registration also gets a new
    // handle, so a source that went and came back is connected anew.
    static void onPortRegistration(jack_port_id_t id, int registered, void* self) {
        auto& session = *static_cast<JackSession*>(self);
        jack_port_t* port = jack_port_by_id(session.client, id);
        if (port != nullptr) {
            std::lock_guard lock(session.namesLock);
            const std::string name = jack_port_name(port);
            session.handles.erase(name);
            if (registered != 0) {
                session.departed.erase(name);
            } else {
                session.departed.insert(name);
            }
        }
        session.owner.callbacks.onSetupChanged();
    }

    // Both the client's notification thread and its process thread may
    // report the loss. The watcher is woken last: it may then have the library
    // free this client and end this thread.
    static void onServerShutdown(jack_status_t, const char*, void* self) {
        auto& session = *static_cast<JackSession*>(self);
        if (session.serverGone.exchange(true)) return;
        session.owner.callbacks.onSetupChanged();
        session.owner.wake();
    }

    const MidiService::Callbacks callbacks;
    // Guards `session`, which the watcher replaces, and keeps the other
    // threads off a dead client while the library frees it.
    std::mutex sessionLock;
    std::unique_ptr<JackSession> session;
    // Kept to the end: the threads of a dead client may still be returning
    // from their callbacks.
    std::vector<std::unique_ptr<JackSession>> deadSessions;
    // Handles stay unique across sessions, so a source of the new server is
    // never taken for one of the old.
    std::uint32_t nextHandle = 1;
    std::atomic<bool> stopping{false};
    // Wakes the watcher: the server went, or the service ends.
    const int wakeEvent;
    std::thread watcher;
};

}  // namespace

std::unique_ptr<MidiService> openJackMidi(MidiService::Callbacks callbacks) {
    jack_set_error_function(quietJackMessage);
    jack_set_info_function(quietJackMessage);
    auto midi = std::make_unique<JackMidi>(std::move(callbacks));
    if (!midi->start()) return nullptr;
    return midi;
}

}  // namespace klv
