/*
 * Picks the IPv4 address to offer to other devices by ranking network interfaces by name. The
 * system list is first copied into plain entries, then filtered by flags and address, and the
 * best-scored entry left supplies the address. Choosing works on the copied entries alone, so it
 * can be run on any list without touching the system.
 */
#include "server/InterfaceScore.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

namespace klv {
namespace {

constexpr const char* fallbackAddress = "127.0.0.1";

struct ScoreRow {
    std::string_view name;
    bool isPrefix;
    int score;
};

// Tried from the top; the first row that matches gives the score.
constexpr std::array<ScoreRow, 20> scoreRows{{
    {"en0", false, 100},
    {"en1", false, 90},
    {"en", true, 80},  // also enp…, ens…, eno…
    {"eth", true, 80},
    {"wl", true, 75},
    {"bridge100", false, 70},
    {"bridge", true, 60},
    {"ap", true, 50},
    {"utun", true, 5},
    {"awdl", true, 5},
    {"llw", true, 5},
    {"anpi", true, 5},
    // Links to containers, virtual machines and VPNs, which phones never reach.
    {"docker", true, 5},
    {"br-", true, 5},
    {"virbr", true, 5},
    {"veth", true, 5},
    {"tun", true, 5},
    {"tap", true, 5},
    {"wg", true, 5},
    {"tailscale", true, 5},
}};
// An unknown name ranks below every wired, Wi-Fi and bridge row but above the rows scored 5.
constexpr int otherNameScore = 40;

bool isUsable(const InterfaceEntry& entry) {
    constexpr unsigned mask = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    // The loopback bit is in the mask but not in the expected value, so the comparison demands up
    // and running set and loopback clear in one step.
    if ((entry.flags & mask) != (IFF_UP | IFF_RUNNING) || !entry.isIPv4) return false;
    const std::string& host = entry.numericHost;
    return !host.empty() && !host.starts_with("127.") && !host.starts_with("169.254.");
}

}  // namespace

int interfaceScore(std::string_view name) {
    for (const ScoreRow& row : scoreRows) {
        // Row order matters: "en0" matches its exact row for 100, while "enp3s0" falls through to
        // the "en" prefix for 80. "bridge100" must likewise stand before "bridge", or it would
        // score 60 instead of 70.
        if (row.isPrefix ? name.starts_with(row.name) : name == row.name) return row.score;
    }
    return otherNameScore;
}

std::string bestLocalIPv4(const std::vector<InterfaceEntry>& entries) {
    const InterfaceEntry* best = nullptr;
    int bestScore = -1;
    for (const InterfaceEntry& entry : entries) {
        if (!isUsable(entry)) continue;
        const int score = interfaceScore(entry.name);
        // The strict comparison keeps the earlier of two equal entries, and the start value of -1
        // lets any score in the table win.
        if (score > bestScore) {
            best = &entry;
            bestScore = score;
        }
    }
    return best != nullptr ? best->numericHost : fallbackAddress;
}

std::vector<InterfaceEntry> listInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::vector<InterfaceEntry> entries;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        // The entry is added before its address is examined, so interfaces without IPv4 stay in
        // the list with an empty numericHost and are filtered out later.
        InterfaceEntry& entry = entries.emplace_back();
        entry.name = item->ifa_name != nullptr ? item->ifa_name : "";
        entry.flags = item->ifa_flags;
        entry.isIPv4 = item->ifa_addr != nullptr && item->ifa_addr->sa_family == AF_INET;
        if (!entry.isIPv4) continue;
        std::array<char, 1025> host{};
        if (::getnameinfo(item->ifa_addr, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0,
                          NI_NUMERICHOST) == 0) {
            entry.numericHost = host.data();
        }
    }
    ::freeifaddrs(list);
    return entries;
}

std::string discoverBestLocalIPv4() { return bestLocalIPv4(listInterfaces()); }

}  // namespace klv
