#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/DeviceDaemons.h"
#include "support/TestSupport.h"

namespace klv::test {

// A PulseAudio server with an output and four inputs, loaded in this order
// so the server lists them in it. The default ("Zulu") sorts last by name,
// "Bravo"/"bravo" differ only in case with the capital one first, and the
// output's monitor is no input. The console lists them as
// {"Zulu", "alpha", "Bravo", "bravo"}.
inline std::unique_ptr<PulseServer> startServerWithInputs() {
    auto server = std::make_unique<PulseServer>(std::vector<std::string>{
        "module-null-sink sink_name=speakers channels=2 sink_properties=device.description=Speakers",
        "module-null-source source_name=zulu channels=1 description=Zulu",
        "module-null-source source_name=bravo_upper channels=2 description=Bravo",
        "module-null-source source_name=alpha channels=6 description=alpha",
        "module-null-source source_name=bravo_lower channels=2 description=bravo",
    });
    if (server->isRunning()) server->pactl({"set-default-source", "zulu"});
    return server;
}

// A unix socket that takes connections and never answers, like a hung sound
// server. The connections wait in its backlog until acceptWaiting() takes
// them, so a test can count them.
class SilentServer {
public:
    SilentServer() {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        (directory.path() / "silent.sock").string().copy(address.sun_path, sizeof address.sun_path - 1);
        listening = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(listener, 64) == 0;
    }
    ~SilentServer() {
        for (int connection : connections) ::close(connection);
        ::close(listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool isListening() const { return listening; }
    std::string address() const { return "unix:" + (directory.path() / "silent.sock").string(); }
    // An address in the same directory where nothing listens.
    std::string missingAddress() const { return "unix:" + (directory.path() / "none.sock").string(); }
    // Takes the connections waiting now and holds them open; returns how
    // many it has taken so far.
    std::size_t acceptWaiting() {
        for (int connection; (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            connections.push_back(connection);
        }
        return connections.size();
    }

private:
    TemporaryDirectory directory;
    int listener = -1;
    bool listening = false;
    std::vector<int> connections;
};

}  // namespace klv::test
