#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv::test {

// Two network namespaces of the test's own: "console", where the host (or
// the code under test) runs, and "node", where the lighting peer runs, joined
// by a veth pair. Both ends have a /24 with its broadcast address and a
// default route over the link, so limited and directed broadcasts, and
// multicast, go across the pair and nowhere else. Removed at the end; needs
// root and iproute2.
class LightingNetwork {
public:
    static constexpr const char* consoleAddress = "10.214.3.1";
    static constexpr const char* nodeAddress = "10.214.3.2";

    LightingNetwork();
    ~LightingNetwork();
    LightingNetwork(const LightingNetwork&) = delete;
    LightingNetwork& operator=(const LightingNetwork&) = delete;

    bool ready() const { return ready_; }
    // The ip tool's path, or empty when iproute2 is not installed.
    static std::string ipTool();
    // The MAC address of the node end, "aa:bb:cc:dd:ee:ff".
    std::string nodeMac() const;

    const std::string console;
    const std::string node;

private:
    bool ready_ = false;
};

// OLA's olad in network namespace `netns`, a real Art-Net and sACN node that
// nobody here wrote: every plugin but Art-Net and E1.31 off, the requested
// OLA universes patched to each one's first input port before it starts, and
// ola_recorder recording what arrives on them. It runs as its own user
// "olad" (it refuses root) with a configuration directory of its own, and
// stops with the fixture.
class OlaDaemon {
public:
    struct Universes {
        // Hears Art-Net port address (net 0, subnet 0, artNet % 16).
        std::optional<int> artNet;
        // Hears this sACN universe, multicast or unicast to its address.
        std::optional<int> sacn;
    };

    // `address` is the namespace's own, the one olad listens on.
    OlaDaemon(const std::string& netns, const std::string& address, Universes universes);
    ~OlaDaemon();
    OlaDaemon(const OlaDaemon&) = delete;
    OlaDaemon& operator=(const OlaDaemon&) = delete;

    // Why olad is not running with its universes patched and its recorder
    // started; empty when it is.
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return address_; }

    // The channel values of each frame received on OLA universe `universe`
    // so far, oldest first; one row per frame, as long as the sender sent.
    std::vector<std::vector<std::uint8_t>> framesReceived(int universe) const;

    // Whether the olad user and the OLA programs are installed.
    static std::optional<std::string> missingPrerequisite();

private:
    std::vector<std::string> asOlad(std::vector<std::string> command) const;
    std::string run(std::vector<std::string> command) const;

    std::string netns;
    std::string address_;
    std::string failure_;
    TemporaryDirectory sandbox;
    std::unique_ptr<HostProcess> daemon;
    std::unique_ptr<HostProcess> recorder;
};

}  // namespace klv::test
