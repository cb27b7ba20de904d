// Which address the LAN remote's link names: the interface table over lists
// of made-up interfaces, and the live lookup on this machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include "server/InterfaceScore.h"

namespace klv {
namespace {

// Both flags are needed for an interface to count; the down_or_not_running_skipped row gives one
// entry each flag alone and expects neither to win.
constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;

// The third field marks the entry as IPv4. An empty address stands for one that could not be
// turned into text.
InterfaceEntry ipv4(std::string name, std::string address, unsigned flags = upRunning) {
    return InterfaceEntry{std::move(name), flags, true, std::move(address)};
}

struct DiscoveryRow {
    std::string name;
    std::vector<InterfaceEntry> entries;
    std::string expected;
};
// GoogleTest finds this through the argument's namespace, so a failing row is shown by its name
// instead of as raw bytes.
void PrintTo(const DiscoveryRow& row, std::ostream* out) { *out << row.name; }

class BestLocalIPv4Test : public ::testing::TestWithParam<DiscoveryRow> {};

TEST_P(BestLocalIPv4Test, PicksTheAddressPhonesReach) {
    EXPECT_EQ(bestLocalIPv4(GetParam().entries), GetParam().expected);
}

// Where a higher score must win, the winner stands after its rivals, so simply taking the first
// entry would fail: en1 (90) comes before en0 (100), and en0's address is expected. On a tie the
// earlier entry stays, as with eth0 and enp3s0, both 80. When no entry is usable the answer falls
// back to 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, BestLocalIPv4Test,
    ::testing::Values(
        DiscoveryRow{"en0_beats_tunnel", {ipv4("utun3", "10.8.0.2"), ipv4("en0", "192.168.1.20")}, "192.168.1.20"},
        DiscoveryRow{"bridge100_beats_other_name", {ipv4("foo0", "10.1.1.1"), ipv4("bridge100", "10.2.2.2")},
                     "10.2.2.2"},
        DiscoveryRow{"en1_below_en0", {ipv4("en1", "10.0.0.1"), ipv4("en0", "10.0.0.2")}, "10.0.0.2"},
        DiscoveryRow{"wired_beats_wifi", {ipv4("wlp2s0", "192.168.1.30"), ipv4("enp3s0", "192.168.1.31")},
                     "192.168.1.31"},
        DiscoveryRow{"eth_scores_like_en", {ipv4("eth0", "10.0.0.5"), ipv4("enp3s0", "10.0.0.6")}, "10.0.0.5"},
        DiscoveryRow{"wifi_beats_bridge", {ipv4("bridge0", "10.3.0.1"), ipv4("wlan0", "192.168.8.4")}, "192.168.8.4"},
        DiscoveryRow{"wifi_beats_docker_and_vpn",
                     {ipv4("docker0", "172.17.0.1"), ipv4("br-4f2a", "172.18.0.1"), ipv4("virbr0", "192.168.122.1"),
                      ipv4("veth12ab", "10.9.0.1"), ipv4("tun0", "10.8.0.1"), ipv4("tap0", "10.7.0.1"),
                      ipv4("wg0", "10.6.0.1"), ipv4("tailscale0", "100.64.0.1"), ipv4("wlp0s20f3", "192.168.0.42")},
                     "192.168.0.42"},
        DiscoveryRow{"other_name_beats_virtual", {ipv4("docker0", "172.17.0.1"), ipv4("usb0", "10.42.0.1")},
                     "10.42.0.1"},
        DiscoveryRow{"virtual_only_still_used", {ipv4("docker0", "172.17.0.1")}, "172.17.0.1"},
        DiscoveryRow{"equal_score_keeps_first", {ipv4("enp1s0", "10.0.0.1"), ipv4("enp2s0", "10.0.0.2")}, "10.0.0.1"},
        DiscoveryRow{"loopback_and_link_local_never",
                     {ipv4("lo", "127.0.0.1", upRunning | IFF_LOOPBACK), ipv4("en0", "169.254.3.4"),
                      ipv4("en1", "127.0.0.2")},
                     "127.0.0.1"},
        DiscoveryRow{"down_or_not_running_skipped",
                     {ipv4("en0", "10.0.0.1", IFF_UP), ipv4("en1", "10.0.0.2", IFF_RUNNING),
                      ipv4("wlan0", "10.0.0.3")},
                     "10.0.0.3"},
        DiscoveryRow{"ipv6_and_unformatted_skipped",
                     {InterfaceEntry{"en0", upRunning, false, "fe80::1"}, ipv4("en1", ""), ipv4("eth1", "10.1.0.9")},
                     "10.1.0.9"},
        DiscoveryRow{"empty_list", {}, "127.0.0.1"}),
    [](const ::testing::TestParamInfo<DiscoveryRow>& info) { return info.param.name; });

// The score depends on the name alone. That is why "lo" gets the 40 of any unknown name here,
// although bestLocalIPv4 must never choose a loopback interface by it.
TEST(InterfaceScoreTest, RowsFromTheTop) {
    struct Row {
        std::string name;
        int score;
    };
    // Exact names outrank their family: en0 gets 100 and en1 90, while en2 and enp3s0 share 80,
    // and bridge100 gets 70 against 60 for bridge0. Matching is case-sensitive, so "EN0" falls to
    // 40, as does the empty name.
    const std::vector<Row> rows = {
        {"en0", 100},     {"en1", 90},     {"en2", 80},       {"enp3s0", 80},    {"eno1", 80},   {"ens33", 80},
        {"eth0", 80},     {"wlan0", 75},   {"wlp2s0", 75},    {"bridge100", 70}, {"bridge0", 60}, {"ap1", 50},
        {"utun0", 5},     {"awdl0", 5},    {"llw0", 5},       {"anpi0", 5},      {"docker0", 5}, {"br-4f2a", 5},
        {"virbr0", 5},    {"veth9", 5},    {"tun0", 5},       {"tap3", 5},       {"wg0", 5},     {"tailscale0", 5},
        {"usb0", 40},     {"lo", 40},      {"", 40},          {"EN0", 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(interfaceScore(row.name), row.score);
    }
}

// Only that this machine's answer is a usable dotted quad: no traffic goes to it.
TEST(InterfaceScoreTest, LiveDiscoveryGivesAUsableAddress) {
    const std::string address = discoverBestLocalIPv4();
    in_addr parsed{};
    // Fatal on purpose: the prefix checks below mean nothing for text that is not an address.
    ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    EXPECT_FALSE(address.starts_with("169.254.")) << address;
    if (address.starts_with("127.")) {
        EXPECT_EQ(address, "127.0.0.1");
    }
    // The fallback address counts as listed from the start, because a machine with no usable
    // network has no interface entry to back it up. Any other answer has to appear in the table,
    // which is read afresh here.
    bool listed = address == "127.0.0.1";
    for (const InterfaceEntry& entry : listInterfaces()) listed = listed || entry.numericHost == address;
    EXPECT_TRUE(listed) << address;
}

}  // namespace
}  // namespace klv
