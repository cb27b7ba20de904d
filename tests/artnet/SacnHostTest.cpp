/*
 * Runs the real host against two local sockets and a packet capture, and checks the multicast sACN
 * stream from its first frame to its end. The sockets count what arrives and time the
 * announcements; the capture, decoded after the host has quit, supplies contents and order across
 * both protocols. The two counts must agree before packets are compared by index. The network, the
 * capture and the sockets have to be ready before the host starts, or its first packets would be
 * missed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "artnet/ArtNetReceiver.h"
#include "artnet/E131Packet.h"
#include "artnet/TsharkCapture.h"
#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::CapturedDatagram;

// Written to the vault before the start, expected in each data packet, and looked for in the vault
// again after quit.
constexpr const char* storedCid = "6fa459ea-ee8a-3ca4-894e-db77e160355e";

// Reads the mask of caught signals from /proc, a hexadecimal number in which signal n has bit n -
// 1: SIGTERM is 15, so bit 14, or 0x4000, must be set. A process that is gone has no such file,
// and the answer is false.
bool catchesSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// The default destination, the universe's multicast group, inside a network
// namespace of the test's own whose loopback device carries multicast: the
// page's frames go out both ways, the host announces the universe every 10 s
// and, at quit, ends the stream after Art-Net's dark frame.
TEST(SacnHost, MulticastStreamIsAnnouncedAndEndsAtQuit) {
    if (geteuid() != 0) KLV_SKIP_OR_FAIL("a network namespace of the test's own needs root");
    if (!test::enterPrivateNetwork()) KLV_SKIP_OR_FAIL("no network namespace can be made here");
    std::string ipTool;
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (ipTool.empty() && std::filesystem::exists(candidate)) ipTool = candidate;
    }
    // Without a route to the groups every multicast send is unreachable.
    const std::string route = ipTool + " link set lo multicast on && " + ipTool + " route add 224.0.0.0/4 dev lo";
    if (ipTool.empty() || std::system(route.c_str()) != 0) {
        KLV_SKIP_OR_FAIL("the ip tool (iproute2) cannot route multicast over lo");
    }
    test::TemporaryDirectory home;
    test::TsharkCapture capture(home.path(), "udp port 5568 or udp port 6454");
    if (!capture.capturing()) KLV_SKIP_OR_FAIL("tshark (package tshark) cannot capture on lo here");
    test::ArtNetReceiver artNetNode;
    test::ArtNetReceiver groups("0.0.0.0", 5568);
    ASSERT_TRUE(artNetNode.bound() && groups.bound());
    // The first group carries the announcements. The second is the stream's own, whose last two
    // octets are the universe's high and low bytes: universe 5 gives 0.5.
    ASSERT_TRUE(groups.join("239.255.250.214") && groups.join("239.255.0.5"));

    const auto vault = home.path() / "vault";
    test::writeFile(vault / "settings.json",
                    R"({"artNetConfig":{"enabled":true,"host":"127.0.0.1","universe":2},
                        "sacnConfig":{"enabled":true,"universe":5,"priority":150,"sourceName":"Booth"},
                        "sacnCid":")" + std::string(storedCid) + R"("})");
    test::HostProcess host({KLV_VARAR_BINARY}, test::HostProcess::aloneEnvironment(home.path(), vault));
    ASSERT_GT(host.pid(), 0);

    // Two announcements, 10 s apart, between the frames the page sends.
    std::vector<std::chrono::steady_clock::time_point> announced;
    std::size_t sacnReceived = 0, artNetReceived = 0;
    // Both sockets are read as the frames come, so that a machine's small
    // receive buffers drop none of them.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (announced.size() < 2 && std::chrono::steady_clock::now() < giveUp) {
        while (artNetNode.hasPending() && artNetNode.receive()) ++artNetReceived;
        // The short wait brings the loop back to the Art-Net socket and to the time limit even
        // when no sACN arrives.
        std::optional<Bytes> datagram = groups.receive(100ms);
        if (!datagram) continue;
        ++sacnReceived;
        // Announcements are told from data packets by their size, 122 bytes against 638.
        if (datagram->size() == e131DiscoveryPacketSize) announced.push_back(std::chrono::steady_clock::now());
    }
    ASSERT_EQ(announced.size(), 2u) << "two announcements within a minute";
    const double interval = std::chrono::duration<double>(announced[1] - announced[0]).count();
    // The bounds leave room around the 10 s period for a busy machine, since the times are taken
    // at receipt rather than at sending.
    EXPECT_GT(interval, 8.0);
    EXPECT_LT(interval, 14.0);
    // Until the host has its handler in place, SIGTERM would kill it by default and no closing
    // packets would be sent.
    ASSERT_TRUE(test::waitFor([&] { return catchesSigterm(host.pid()); }));

    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(20s), 0);
    // The host has ended: all it sent is waiting in the sockets.
    while (groups.hasPending() && groups.receive()) ++sacnReceived;
    while (artNetNode.hasPending() && artNetNode.receive()) ++artNetReceived;

    std::vector<CapturedDatagram> artNet, sacnData, discovery;
    for (CapturedDatagram& datagram : capture.stopAndDecode(sacnReceived + artNetReceived)) {
        if (datagram.port == 6454) artNet.push_back(datagram);
        // A decoded universe marks a data packet; announcements on the same port come without one.
        if (datagram.port == 5568 && datagram.universe) sacnData.push_back(datagram);
        if (datagram.port == 5568 && !datagram.universe) discovery.push_back(datagram);
    }
    // A datagram missing from the capture would shift the indices used below, so the counts must
    // match first.
    ASSERT_EQ(artNet.size() + sacnData.size() + discovery.size(), sacnReceived + artNetReceived);
    // The stream's end alone takes four packets, one dark and three terminated; with fewer, the
    // subtraction below would wrap around.
    ASSERT_GE(sacnData.size(), 4u);
    // Each frame went both ways, and Art-Net's dark frame came last.
    const std::size_t frames = sacnData.size() - 4;
    // With 14 sACN packets, 10 are live frames, and Art-Net must have 11: the same 10 and its dark
    // frame.
    ASSERT_EQ(artNet.size(), frames + 1);
    EXPECT_EQ(test::dmxData(artNet.back().payload), Bytes(512, 0));
    const E131Cid cid = e131CidFromUuid(storedCid);
    for (std::size_t index = 0; index < sacnData.size(); ++index) {
        SCOPED_TRACE("sACN packet " + std::to_string(index) + " of " + std::to_string(sacnData.size()));
        const CapturedDatagram& packet = sacnData[index];
        EXPECT_EQ(packet.destination, "239.255.0.5");
        EXPECT_EQ(packet.universe, 5);
        EXPECT_EQ(packet.priority, 150);
        // The sequence is one byte, so packet 256 carries 0 again.
        EXPECT_EQ(packet.sequence, static_cast<int>(index % 256)) << "rising by one from the stream's start";
        // The CID fills the 16 bytes from offset 22, after the preamble, identifier, length and
        // root vector.
        EXPECT_EQ(Bytes(packet.payload.begin() + 22, packet.payload.begin() + 38), Bytes(cid.begin(), cid.end()));
        if (index < frames) {
            EXPECT_EQ(packet.options, 0);
            // Both outputs send each frame once and in the same order, so equal indices are the
            // same frame.
            EXPECT_EQ(packet.slots, test::dmxData(artNet[index].payload));
        } else {
            EXPECT_EQ(packet.options, index == frames ? 0 : 0x40) << "dark, then three terminations";
            EXPECT_EQ(packet.slots, Bytes(512, 0));
            // The capture's frame numbers give one order over both protocols, which the separate
            // sockets could not.
            EXPECT_GT(packet.frame, artNet.back().frame) << "after Art-Net's dark frame";
        }
    }
    ASSERT_GE(discovery.size(), 2u);
    EXPECT_EQ(discovery[0].destination, "239.255.250.214");
    // The universe list starts at byte 120 and runs to the end, so this also demands that universe
    // 5 is the sole entry.
    EXPECT_EQ(Bytes(discovery[0].payload.begin() + 120, discovery[0].payload.end()), (Bytes{0x00, 0x05}));
    EXPECT_EQ(Dict::parse(test::readFile(vault / "settings.json")).value("sacnCid", ""), storedCid)
        << "the CID is kept";
}

}  // namespace
}  // namespace klv
