// Discovery on real sockets in network namespaces of the test's own: the
// poller in "console", the nodes (olad, or a sender of the test's) in "node",
// joined by a veth pair. Nothing leaves the pair.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "artnet/ArtNetDiscovery.h"
#include "artnet/ArtPollReplyBytes.h"
#include "support/NetworkNamespaces.h"
#include "support/OlaDaemon.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::LightingNetwork;
using test::NamespacePair;

// A UDP socket on port 6454 of the calling thread's namespace; -1 when the
// bind fails.
int bind6454(bool reuseAddress) {
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int enable = 1;
    if (reuseAddress) ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    ::setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(6454);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
}

// One discovery run in the calling thread's namespace, and how long it took.
struct Discovered {
    ArtNetDiscovery::Outcome outcome;
    std::chrono::steady_clock::duration took{};
};
Discovered discoverHere(const std::string& configuredHost, std::chrono::milliseconds timeout) {
    ArtNetDiscovery discovery;
    std::promise<ArtNetDiscovery::Outcome> answered;
    const auto start = std::chrono::steady_clock::now();
    discovery.discover(configuredHost, timeout,
                       [&](const ArtNetDiscovery::Outcome& outcome) { answered.set_value(outcome); });
    auto future = answered.get_future();
    if (future.wait_for(timeout + 30s) != std::future_status::ready) {
        ADD_FAILURE() << "discovery never answered";
        return {};
    }
    return Discovered{future.get(), std::chrono::steady_clock::now() - start};
}

Discovered discoverIn(const std::string& netns, const std::string& configuredHost, std::chrono::milliseconds timeout) {
    Discovered run;
    NamespacePair::runIn(netns, [&] { run = discoverHere(configuredHost, timeout); });
    return run;
}

// The namespaces, or a skip (a failure under KLV_REQUIRE_ALL) without them.
#define MAKE_LIGHTING_NETWORK(network)                                                          \
    if (geteuid() != 0) KLV_SKIP_OR_FAIL("making network namespaces needs root");              \
    if (LightingNetwork::ipTool().empty()) KLV_SKIP_OR_FAIL("the ip tool (iproute2) is missing"); \
    LightingNetwork network;                                                                    \
    if (!network.ready()) KLV_SKIP_OR_FAIL("network namespaces or veth links cannot be made here")

// A node of the test's own in namespace `netns`: it answers the first ArtPoll
// that reaches it with `replies`, each sent to the console's address, paced
// so that the poller's receive buffer never overflows.
class ScriptedNode {
public:
    ScriptedNode(const std::string& netns, std::vector<std::vector<std::uint8_t>> replies)
        : replies(std::move(replies)) {
        std::promise<void> bound;
        thread = std::thread([this, netns, &bound] { NamespacePair::runIn(netns, [&] { answer(bound); }); });
        bound.get_future().wait();
    }
    ~ScriptedNode() {
        if (thread.joinable()) thread.join();
    }
    // Waits for the node to finish; whether a poll reached it.
    bool polled() {
        if (thread.joinable()) thread.join();
        return gotPoll;
    }

private:
    void answer(std::promise<void>& bound) {
        const int handle = bind6454(true);
        bound.set_value();
        if (handle < 0) return;
        timeval wait{10, 0};
        ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::uint8_t poll[64];
        gotPoll = ::recv(handle, poll, sizeof poll, 0) == 18;
        sockaddr_in console{};
        console.sin_family = AF_INET;
        console.sin_port = htons(6454);
        ::inet_pton(AF_INET, LightingNetwork::consoleAddress, &console.sin_addr);
        for (std::size_t index = 0; gotPoll && index < replies.size(); ++index) {
            ::sendto(handle, replies[index].data(), replies[index].size(), 0, reinterpret_cast<sockaddr*>(&console),
                     sizeof console);
            if (index % 16 == 15) std::this_thread::sleep_for(2ms);
        }
        ::close(handle);
    }

    const std::vector<std::vector<std::uint8_t>> replies;
    bool gotPoll = false;
    std::thread thread;
};

std::vector<std::uint8_t> replyFrom(std::uint8_t ipLow, std::uint8_t macLow, std::uint8_t outputSwitch) {
    std::vector<std::uint8_t> reply = test::stageBarReply();
    reply[13] = ipLow;
    reply[206] = macLow;
    reply[190] = outputSwitch;
    return reply;
}

TEST(ArtNetDiscovery, FindsOlad) {
    MAKE_LIGHTING_NETWORK(network);
    if (auto missing = test::OlaDaemon::missingPrerequisite()) KLV_SKIP_OR_FAIL(*missing);
    // With an sACN universe patched as well: the Art-Net node answers alone.
    test::OlaDaemon olad(network.node, LightingNetwork::nodeAddress, {.artNet = 3, .sacn = 7});
    ASSERT_EQ(olad.failure(), "");
    const Discovered run = discoverIn(network.console, "255.255.255.255", 1500ms);
    ASSERT_EQ(run.outcome.error, "");
    ASSERT_EQ(run.outcome.nodes.size(), 1u);
    const ArtPollReply& node = run.outcome.nodes[0];
    EXPECT_EQ(node.ip, LightingNetwork::nodeAddress);
    EXPECT_EQ(node.shortName, "OLA - ArtNet node");
    EXPECT_EQ(node.longName, "OLA - ArtNet node");
    EXPECT_EQ(node.mac, network.nodeMac());
    ASSERT_FALSE(node.universes.empty());
    EXPECT_EQ(node.universes.front(), 3) << testing::PrintToString(node.universes);
}

TEST(ArtNetDiscovery, AFloodOfRepliesGivesBoundedRowsOnePerNodeAndAddress) {
    MAKE_LIGHTING_NETWORK(network);
    // 300 distinct nodes (250 addresses, the first 50 of them with a second
    // MAC), each followed by junk: a short reply, a malformed one, another
    // controller's poll, and a duplicate naming another output switch.
    std::vector<std::vector<std::uint8_t>> flood;
    for (int index = 0; index < 300; ++index) {
        const auto ipLow = static_cast<std::uint8_t>(index % 250);
        const auto macLow = static_cast<std::uint8_t>(index / 250);
        flood.push_back(replyFrom(ipLow, macLow, 1));
        std::vector<std::uint8_t> shortReply = replyFrom(ipLow, 0xEE, 2);
        shortReply.resize(206);
        flood.push_back(shortReply);
        std::vector<std::uint8_t> malformed = replyFrom(ipLow, 0xEF, 3);
        malformed[173] = 9;  // nine ports
        flood.push_back(malformed);
        flood.push_back({'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0x00, 0x0E, 0, 0, 0x7F, 0xFF, 0, 0});
        flood.push_back(replyFrom(ipLow, macLow, 4));
    }
    ScriptedNode node(network.node, flood);
    const Discovered run = discoverIn(network.console, "255.255.255.255", 4000ms);
    ASSERT_TRUE(node.polled());
    ASSERT_EQ(run.outcome.error, "");
    EXPECT_LT(run.took, 4000ms + 10s);
    ASSERT_EQ(run.outcome.nodes.size(), ArtNetDiscovery::maxNodes);
    std::set<std::pair<std::string, std::string>> rows;
    for (const ArtPollReply& row : run.outcome.nodes) {
        SCOPED_TRACE(row.ip + " " + row.mac);
        EXPECT_TRUE(rows.insert({row.ip, row.mac}).second);
        // Output switches 1 and 4 merged into one row; port 2 inputs
        // switch 5, port 3 does switch 6 both ways.
        EXPECT_EQ(row.universes, (std::vector<std::int64_t>{0x121, 0x126, 0x125, 0x124}));
    }
    EXPECT_EQ(ArtNetDiscovery::replyDict(run.outcome)["nodes"].size(), ArtNetDiscovery::maxNodes);

    // The next run starts clean.
    ScriptedNode quiet(network.node, {replyFrom(9, 9, 1)});
    const Discovered next = discoverIn(network.console, "255.255.255.255", 1000ms);
    ASSERT_TRUE(quiet.polled());
    EXPECT_EQ(ArtNetDiscovery::replyDict(next.outcome),
              Dict::parse(R"({"nodes": [{"protocol": "artnet", "ip": "10.0.0.9", "shortName": "Stage bar",
                              "longName": "Stage bar dimmer rack", "universes": [289, 294, 293],
                              "mac": "02:42:ac:11:00:09"}]})"));
}

TEST(ArtNetDiscovery, EndsAtTheDatagramCapWithoutWaitingForTheTimeOut) {
    MAKE_LIGHTING_NETWORK(network);
    ScriptedNode node(network.node, std::vector<std::vector<std::uint8_t>>(ArtNetDiscovery::maxDatagrams + 200,
                                                                           std::vector<std::uint8_t>(40, 'A')));
    // Longer than the whole test may take: only the cap ends the run in time.
    const Discovered run = discoverIn(network.console, "255.255.255.255", 200s);
    ASSERT_TRUE(node.polled());
    // The flood takes well under a second.
    EXPECT_LT(run.took, 60s);
    EXPECT_EQ(run.outcome.error, "");
    EXPECT_TRUE(run.outcome.nodes.empty());
}

TEST(ArtNetDiscovery, APortHeldByAnotherProgramIsAnErrorAndASharedOneIsNot) {
    MAKE_LIGHTING_NETWORK(network);
    NamespacePair::runIn(network.console, [&] {
        const int holder = bind6454(false);
        ASSERT_GE(holder, 0);
        const Discovered held = discoverHere("255.255.255.255", 300ms);
        EXPECT_EQ(ArtNetDiscovery::replyDict(held.outcome),
                  Dict({{"error", "UDP port 6454 is held by another program: close it to find Art-Net nodes."}}));
        ::close(holder);

        // A program that shares the port (address reuse, as an Art-Net
        // visualiser may bind it) leaves room for discovery.
        const int sharer = bind6454(true);
        ASSERT_GE(sharer, 0);
        const Discovered shared = discoverHere("255.255.255.255", 300ms);
        EXPECT_EQ(ArtNetDiscovery::replyDict(shared.outcome), Dict({{"nodes", Dict::array()}}));
        ::close(sharer);
    });
}

TEST(ArtNetDiscovery, HoldsThePortOnlyWhileItRuns) {
    MAKE_LIGHTING_NETWORK(network);
    NamespacePair::runIn(network.console, [&] {
        ArtNetDiscovery discovery;
        const int before = bind6454(false);
        EXPECT_GE(before, 0) << "a discovery that has not run holds nothing";
        if (before >= 0) ::close(before);
        std::promise<void> answered;
        discovery.discover("255.255.255.255", 3000ms, [&](const ArtNetDiscovery::Outcome&) { answered.set_value(); });
        // While it runs, a program binding the port alone finds it taken.
        EXPECT_TRUE(test::waitFor(
            [] {
                const int during = bind6454(false);
                if (during >= 0) ::close(during);
                return during < 0;
            },
            2s));
        answered.get_future().wait();
        const int after = bind6454(false);
        EXPECT_GE(after, 0) << "the run let go of the port";
        if (after >= 0) ::close(after);
    });
}

// In a namespace of loopback only, the limited broadcast has no route.
TEST(ArtNetDiscovery, SaysWhenNoPollCouldBeSentAndPollsTheConfiguredAddress) {
    if (geteuid() != 0) KLV_SKIP_OR_FAIL("making network namespaces needs root");
    std::thread isolated([] {
        ASSERT_TRUE(test::enterPrivateNetwork());
        EXPECT_EQ(ArtNetDiscovery::replyDict(discoverHere("255.255.255.255", 300ms).outcome),
                  Dict({{"error", "The ArtPoll could not be sent: Network is unreachable"}}));

        // A node on 127.0.0.2 hears the poll sent to the configured address.
        const int node = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int enable = 1;
        ::setsockopt(node, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(6454);
        ::inet_pton(AF_INET, "127.0.0.2", &own.sin_addr);
        ASSERT_EQ(::bind(node, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
        std::thread answer([node] {
            std::uint8_t poll[64];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            timeval wait{10, 0};
            ::setsockopt(node, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (::recvfrom(node, poll, sizeof poll, 0, reinterpret_cast<sockaddr*>(&from), &size) != 18) return;
            const std::vector<std::uint8_t> reply = replyFrom(2, 2, 1);
            ::sendto(node, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        });
        const Discovered configured = discoverHere("127.0.0.2", 1000ms);
        answer.join();
        ::close(node);
        EXPECT_EQ(configured.outcome.error, "");
        ASSERT_EQ(configured.outcome.nodes.size(), 1u);
        EXPECT_EQ(configured.outcome.nodes[0].ip, "10.0.0.2");
    });
    isolated.join();
}

}  // namespace
}  // namespace klv
