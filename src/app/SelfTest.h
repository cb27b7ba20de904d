#pragma once

#include <cstdint>
#include <memory>

#include "common/Dict.h"

namespace klv {

class ArtNetDMX;
class ConsoleWindow;
class HealthRequest;
class LocalVararServer;
class RigState;

// The headless self-test: from its start a watchdog ends the process after
// 14 s; once the console page is ready, the page is probed until its globals
// are up, the loopback server's health is asked over HTTP, and one JSON line
// reports the result before the process exits.
class SelfTest {
public:
    SelfTest(ConsoleWindow& console, const RigState& rig, ArtNetDMX& artNet, LocalVararServer& server,
             std::uint16_t serverPort);
    ~SelfTest();
    SelfTest(const SelfTest&) = delete;
    SelfTest& operator=(const SelfTest&) = delete;

    void probe() { runProbe(0); }

private:
    void runProbe(int attempt);
    void verifyHealthAndExit(const Dict& jsReport);

    ConsoleWindow& console;
    const RigState& rig;
    ArtNetDMX& artNet;
    LocalVararServer& server;
    const std::uint16_t serverPort;
    std::unique_ptr<HealthRequest> healthRequest;
};

}  // namespace klv
