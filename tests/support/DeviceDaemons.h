#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv::test {

// A real JACK server on the dummy driver, never shared between tests. Its
// name is one of a few slots, each held by a file lock while the server
// lives: JACK's registry has room for eight servers, and frees the entry of
// one that died without leaving only when a server of the same name starts,
// so a name unique to each run would fill it for good. Sets
// JACK_DEFAULT_SERVER for this process, and environment() gives it to child
// processes.
class JackServer {
public:
    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool isRunning() const { return running; }
    const std::string& name() const { return name_; }
    std::map<std::string, std::string> environment() const;

    // Kills jackd with SIGKILL, as a crash would end it, and waits for it.
    void kill();
    // Starts jackd again under the same name; true once it answers.
    bool restart();

private:
    bool startInSlot(int slot);
    bool startJackd();

    std::string name_;
    int slotLock = -1;
    std::unique_ptr<HostProcess> process;
    bool running = false;
};

// A real PulseAudio daemon of the test's own: its runtime, home and socket
// in a temporary directory, with the sources and sinks loaded at start.
// Sets PULSE_SERVER for this process.
class PulseServer {
public:
    // Each entry is a module line as for --load, e.g. "module-null-source source_name=a".
    explicit PulseServer(const std::vector<std::string>& modules);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool isRunning() const { return running; }
    // The address PULSE_SERVER holds; the same across restarts.
    const std::string& address() const { return server; }
    // Runs pactl against this server; returns whether it exited with 0.
    bool pactl(const std::vector<std::string>& arguments) const;

    // Kills the daemon with SIGKILL, as a crash would end it, and waits for it.
    void kill();
    // Starts it again on the same socket with the modules it started with;
    // true once it answers.
    bool restart();

private:
    bool start();

    TemporaryDirectory directory;
    std::string server;
    std::vector<std::string> command;
    std::unique_ptr<HostProcess> process;
    bool running = false;
};

// A private session bus, its address set as DBUS_SESSION_BUS_ADDRESS for this
// process and given to child processes by environment().
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool isRunning() const { return running; }
    const std::string& address() const { return address_; }
    std::map<std::string, std::string> environment() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }

private:
    TemporaryDirectory directory;
    std::string address_;
    std::unique_ptr<HostProcess> process;
    bool running = false;
};

// A small python3 service on the session bus that records every call it gets,
// one line per call, in a file of its own.
class RecordingService {
public:
    RecordingService(const RecordingService&) = delete;
    RecordingService& operator=(const RecordingService&) = delete;

    bool isRunning() const { return running; }
    // One line per call so far.
    std::vector<std::string> calls() const;

protected:
    // Runs tests/support/`script` with the log and readiness files, then `arguments`.
    RecordingService(const SessionBus& bus, const std::string& script, const std::vector<std::string>& arguments);
    ~RecordingService();

private:
    TemporaryDirectory directory;
    std::unique_ptr<HostProcess> process;
    bool running = false;
};

// The session's org.freedesktop.ScreenSaver (tests/support/fake_screensaver.py).
// Its calls: "Inhibit <application>|<reason> -> <cookie>" or "UnInhibit <cookie>".
class FakeScreenSaver : public RecordingService {
public:
    explicit FakeScreenSaver(const SessionBus& bus) : RecordingService(bus, "fake_screensaver.py", {}) {}
};

// The desktop portal, org.freedesktop.portal.Desktop (tests/support/fake_portal.py),
// with its Inhibit, FileChooser and OpenURI interfaces. Its calls:
// "Inhibit <window>|<flags>|<reason> -> <request path>", "Close <request path>",
// "OpenFile <window kind>|<title>" (answered with `chosenFile`, or cancelled
// without one) and "OpenURI <uri>".
class FakePortal : public RecordingService {
public:
    explicit FakePortal(const SessionBus& bus, const std::optional<std::filesystem::path>& chosenFile = std::nullopt);
};

}  // namespace klv::test
