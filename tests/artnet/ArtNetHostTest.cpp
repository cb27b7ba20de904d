/*
 * Runs the real host program on a stored Art-Net configuration and checks that SIGTERM makes it
 * send a single all-zero DMX frame and then exit with 0. The receiver is bound before the host
 * starts, because a frame sent to an unbound port would be lost. The signal is held back until
 * /proc shows a handler for it, since the default action would end the process with no frame sent.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "artnet/ArtNetReceiver.h"
#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Whether the process has installed its own SIGTERM handler, so that a
// SIGTERM now goes through the host's orderly termination.
bool catchesSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM is 15, so a mask of
            // 4000 shifted right by 14 gives 1. stoull skips the tab after the colon.
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return (caught >> (SIGTERM - 1)) & 1;
        }
    }
    // Also reached when the process is gone and its status file cannot be opened.
    return false;
}

TEST(ArtNetHost, QuittingWithOutputOnLeavesTheRigDark) {
    test::ArtNetReceiver receiver;
    ASSERT_TRUE(receiver.bound()) << "127.0.0.1:6454 is taken";
    test::TemporaryDirectory home;
    const auto vault = home.path() / "vault";
    test::writeFile(vault / "settings.json",
                    R"({"artNetConfig":{"enabled":true,"host":"127.0.0.1","universe":2,"mode":"par6"}})");

    test::HostProcess host({KLV_VARAR_BINARY}, test::HostProcess::aloneEnvironment(home.path(), vault));
    ASSERT_GT(host.pid(), 0);
    ASSERT_TRUE(test::waitFor([&] { return catchesSigterm(host.pid()); }));
    EXPECT_FALSE(receiver.hasPending()) << "launching sends nothing";

    host.signal(SIGTERM);
    std::optional<std::vector<std::uint8_t>> packet = receiver.receive(10s);
    ASSERT_TRUE(packet);
    // 18 header bytes and 512 channel bytes.
    ASSERT_EQ(packet->size(), 530u);
    EXPECT_EQ((*packet)[12], 1);  // sequence: the first packet of this sender
    EXPECT_EQ((*packet)[14], 2);  // SubUni: the stored universe
    EXPECT_EQ(test::dmxData(*packet), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(host.waitForExit(10s), 0);
    EXPECT_FALSE(receiver.hasPending()) << "one blackout packet, nothing after it";
}

}  // namespace
}  // namespace klv
