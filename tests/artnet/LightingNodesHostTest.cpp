// The real host in a network namespace of the test's own, with Art-Net output
// to OLA's olad in a second one: olad receives the page's look, and
// discovery through the bridge finds olad's node. A local receiver on UDP
// 6454 (a visualiser on the same machine) binds the port alone while the
// host runs, makes discovery answer with an error while it holds it, and
// binds it again after discovery. With sACN output on, olad's E1.31
// universe receives the same look, alone or beside Art-Net.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "artnet/ArtNetConfig.h"
#include "artnet/ArtNetFrame.h"
#include "artnet/ArtNetReceiver.h"
#include "artnet/ChannelMapping.h"
#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/NetworkNamespaces.h"
#include "support/OlaDaemon.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::LightingNetwork;
using test::NamespacePair;

std::string bodyOf(const std::string& answer) {
    const auto start = answer.find("\r\n\r\n");
    return start == std::string::npos ? "" : answer.substr(start + 4);
}

// The page's remote state, read from the host's loopback server inside the
// host's namespace.
Dict pageReport(const std::string& netns, std::uint16_t port) {
    std::string answer;
    NamespacePair::runIn(netns, [&] {
        test::RawClient client("127.0.0.1", port);
        if (!client.connected() || !client.send("GET /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return;
        client.shutdownWrite();
        answer = client.readUntilClosed().value_or("");
    });
    return Dict::parse(bodyOf(answer), nullptr, false);
}

// A receiver bound to 0.0.0.0:6454 alone (no address reuse) in `netns`, or
// null when the port is taken there.
std::unique_ptr<test::ArtNetReceiver> bindLocalReceiver(const std::string& netns) {
    std::unique_ptr<test::ArtNetReceiver> receiver;
    NamespacePair::runIn(netns, [&] { receiver = std::make_unique<test::ArtNetReceiver>("0.0.0.0"); });
    if (!receiver->bound()) receiver.reset();
    return receiver;
}

// olad patches OLA universe 3 to its Art-Net input and 7 to its E1.31 one.
constexpr int artNetUniverse = 3;
constexpr int sacnUniverse = 7;

// The rig the console drives: Art-Net to olad's address, on or off.
std::string artNetConfigJson(bool enabled) {
    return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"host":")" +
           LightingNetwork::nodeAddress + R"(","universe":)" + std::to_string(artNetUniverse) +
           R"(,"mode":"single","masterDimmer":1})";
}

// The look the test page sends, mapped by the rig as the channel values a
// receiver holds once the sender's smoothing has settled.
std::vector<std::uint8_t> pageLook(const std::string& artNetConfig) {
    const Dict stored = Dict::parse(artNetConfig);
    const ArtNetConfig rig = ArtNetConfig::fromDict(&stored, ArtNetConfig::defaultConfig);
    const ChannelTargets targets =
        computeTargetChannels(ArtNetFrame::fromDict(Dict::parse(R"({"r1":255,"g1":96,"b1":10,"intensity":1})")), rig);
    std::vector<std::uint8_t> look;
    for (double target : targets) look.push_back(static_cast<std::uint8_t>(std::lround(target)));
    return look;
}

// Whether olad's last three frames on `universe` are `look`: a frame on the
// way as the look eases in can match by chance, three in a row cannot.
bool holdsLook(const test::OlaDaemon& olad, int universe, const std::vector<std::uint8_t>& look) {
    const auto frames = olad.framesReceived(universe);
    return frames.size() >= 3 &&
           std::all_of(frames.end() - 3, frames.end(), [&](const auto& frame) { return frame == look; });
}

// For a failure message: how many frames olad has on `universe`, and how the
// last one and the look begin.
std::string framesAgainstLook(const test::OlaDaemon& olad, int universe, const std::vector<std::uint8_t>& look) {
    const auto frames = olad.framesReceived(universe);
    const auto start = [](const std::vector<std::uint8_t>& values) {
        std::string text;
        for (std::size_t index = 0; index < std::min<std::size_t>(values.size(), 8); ++index) {
            text += " " + std::to_string(values[index]);
        }
        return text;
    };
    return std::to_string(frames.size()) + " frames on universe " + std::to_string(universe) +
           (frames.empty() ? "" : "; the last starts" + start(frames.back())) + "; the look starts" + start(look);
}

// The real host with the test page and `settings` in its vault, in the
// console's namespace, up once its loopback server listens.
std::unique_ptr<test::HostProcess> startHost(const LightingNetwork& network, const test::TemporaryDirectory& sandbox,
                                             const std::string& settings) {
    const auto vault = sandbox.path() / "vault";
    test::writeFile(vault / "settings.json", settings);
    const auto binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_LIGHTING_WEBROOT);
    auto host = std::make_unique<test::HostProcess>(
        std::vector<std::string>{LightingNetwork::ipTool(), "netns", "exec", network.console, binary.string()},
        std::map<std::string, std::string>{{"KLV_VARAR_VAULT_DIR", vault.string()},
                                           {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                                           {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_TRUE(test::waitFor([&] { return !host->listeningPorts().empty(); }, 30s)) << host->output();
    return host;
}

TEST(LightingNodesHost, OladReceivesTheLookAndDiscoveryFindsItsNode) {
    if (auto missing = test::OlaDaemon::missingPrerequisite()) KLV_SKIP_OR_FAIL(*missing);
    LightingNetwork network;
    if (!network.ready()) KLV_SKIP_OR_FAIL("network namespaces or veth links cannot be made here");
    test::OlaDaemon olad(network.node, LightingNetwork::nodeAddress, {.artNet = artNetUniverse, .sacn = std::nullopt});
    ASSERT_EQ(olad.failure(), "");

    test::TemporaryDirectory sandbox;
    const std::string configJson = artNetConfigJson(true);
    const auto started = startHost(network, sandbox, R"({"artNetConfig":)" + configJson + "}");
    test::HostProcess& host = *started;
    ASSERT_FALSE(host.listeningPorts().empty());
    const std::uint16_t loopback = host.listeningPorts().front();

    // The look the page sends, eased in by the sender's smoothing, arrives
    // at olad as these channel values, frame after frame.
    const std::vector<std::uint8_t> look = pageLook(configJson);
    ASSERT_NE(look, std::vector<std::uint8_t>(512, 0));
    EXPECT_TRUE(test::waitFor([&] { return holdsLook(olad, artNetUniverse, look); }, 30s))
        << framesAgainstLook(olad, artNetUniverse, look);

    // The host does not hold 6454 while its output runs: a receiver binds it
    // alone, and holds it until discovery has told the page so.
    std::unique_ptr<test::ArtNetReceiver> receiver;
    ASSERT_TRUE(test::waitFor([&] { return (receiver = bindLocalReceiver(network.console)) != nullptr; }, 30s));
    const std::string heldError = "UDP port 6454 is held by another program: close it to find Art-Net nodes.";
    Dict report;
    const auto sawHeld = [&] {
        report = pageReport(network.console, loopback);
        for (const Dict& reply : report.value("discoveries", Dict::array())) {
            if (reply.value("error", "") == heldError) return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitFor(sawHeld, 60s)) << report.dump();
    receiver.reset();

    ASSERT_TRUE(test::waitFor([&] { return (report = pageReport(network.console, loopback)).value("done", false); },
                              60s)) << report.dump();
    const Dict found = report["discoveries"].back();
    ASSERT_TRUE(found.contains("nodes")) << found.dump();
    ASSERT_EQ(found["nodes"].size(), 1u) << found.dump();
    const Dict node = found["nodes"][0];
    EXPECT_EQ(node["protocol"], "artnet");
    EXPECT_EQ(node["ip"], LightingNetwork::nodeAddress);
    EXPECT_EQ(node["shortName"], "OLA - ArtNet node");
    EXPECT_EQ(node["longName"], "OLA - ArtNet node");
    EXPECT_EQ(node["mac"], network.nodeMac());
    ASSERT_TRUE(node["universes"].is_array() && !node["universes"].empty()) << node.dump();
    EXPECT_EQ(node["universes"][0], 3);
    // Time-outs are held to 200 ms to 5 s: a run asked for 1 ms still
    // listens 200 ms (and finds olad), one asked for ten minutes ends after 5 s.
    EXPECT_EQ(report["clamped"], found) << report["clamped"].dump();
    EXPECT_GE(report.value("clampedMs", 0), 195);
    EXPECT_LT(report.value("cappedMs", 600000), 30000);
    EXPECT_EQ(report["retargeted"].value("host", ""), "127.0.0.1") << report["retargeted"].dump();

    // After discovery the port is free again, and the host's output, now
    // pointed at this machine, reaches the receiver.
    receiver = bindLocalReceiver(network.console);
    ASSERT_TRUE(receiver) << "discovery kept UDP 6454";
    std::optional<std::vector<std::uint8_t>> packet = receiver->receive(10s);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->size(), 530u);
    EXPECT_EQ((*packet)[14], 3);  // SubUni: universe 3
    EXPECT_EQ(test::dmxData(*packet), look);

    host.signal(SIGTERM);
    EXPECT_TRUE(host.waitForExit(20s).has_value());
}

struct SacnRow {
    const char* name;
    // sACN's receiver: olad's address, or empty for universe 7's group.
    const char* sacnHost;
    bool artNet;
};

void PrintTo(const SacnRow& row, std::ostream* out) { *out << row.name; }

class LightingNodesSacnHost : public testing::TestWithParam<SacnRow> {};

// olad hears sACN universe 7 on its E1.31 input and Art-Net universe 3 on
// its Art-Net one: each universe holds the page's look only if that output
// sent it, and with both on, both hold the same values.
TEST_P(LightingNodesSacnHost, OladReceivesTheLookOnItsE131Universe) {
    const SacnRow& row = GetParam();
    if (auto missing = test::OlaDaemon::missingPrerequisite()) KLV_SKIP_OR_FAIL(*missing);
    LightingNetwork network;
    if (!network.ready()) KLV_SKIP_OR_FAIL("network namespaces or veth links cannot be made here");
    test::OlaDaemon olad(network.node, LightingNetwork::nodeAddress, {.artNet = artNetUniverse, .sacn = sacnUniverse});
    ASSERT_EQ(olad.failure(), "");

    test::TemporaryDirectory sandbox;
    const std::string artNetConfig = artNetConfigJson(row.artNet);
    const auto host = startHost(network, sandbox,
                                R"({"artNetConfig":)" + artNetConfig + R"(,"sacnConfig":{"enabled":true,"universe":)" +
                                    std::to_string(sacnUniverse) + R"(,"host":")" + row.sacnHost + R"("}})");
    ASSERT_FALSE(host->listeningPorts().empty());

    const std::vector<std::uint8_t> look = pageLook(artNetConfig);
    ASSERT_NE(look, std::vector<std::uint8_t>(512, 0));
    EXPECT_TRUE(test::waitFor([&] { return holdsLook(olad, sacnUniverse, look); }, 30s))
        << framesAgainstLook(olad, sacnUniverse, look);
    if (row.artNet) {
        EXPECT_TRUE(test::waitFor([&] { return holdsLook(olad, artNetUniverse, look); }, 30s))
            << framesAgainstLook(olad, artNetUniverse, look);
    } else {
        EXPECT_EQ(olad.framesReceived(artNetUniverse).size(), 0u) << "Art-Net is off";
    }

    host->signal(SIGTERM);
    EXPECT_TRUE(host->waitForExit(20s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Outputs, LightingNodesSacnHost,
                         testing::Values(SacnRow{"SacnUnicast", LightingNetwork::nodeAddress, false},
                                         SacnRow{"SacnMulticast", "", false},
                                         SacnRow{"ArtNetAndSacnUnicast", LightingNetwork::nodeAddress, true}),
                         [](const testing::TestParamInfo<SacnRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace klv
