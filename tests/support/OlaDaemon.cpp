/*
 * Sets up a two-ended test network with the ip tool and runs olad and ola_recorder inside one of
 * its namespaces. LightingNetwork's constructor builds the link step by step and its destructor
 * removes it. OlaDaemon writes a configuration into its sandbox, hands it to the olad user, starts
 * the daemon, waits until the ports are patched, and only then starts the recorder. The recorder's
 * show file in that sandbox is what framesReceived parses, so results reach the test through disk.
 * Setup errors end up in failure_ or ready_ instead of being thrown.
 */
#include "support/OlaDaemon.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace klv::test {
namespace {

using namespace std::chrono_literals;

// True only for exit status 0. The command passes through a shell, so its words are split at
// spaces and must need no quoting.
bool quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The plugins olad 0.10 starts when their configuration does not say
// otherwise; only Art-Net and E1.31 stay on.
constexpr const char* otherPlugins[] = {"dummy",  "espnet",   "ftdidmx", "gpio",   "karate",  "kinet",
                                        "milinst", "opendmx", "openpixelcontrol", "osc", "pathport", "renard",
                                        "sandnet", "shownet", "spi",     "stageprofi", "uartdmx", "usbdmx",
                                        "usbserial"};

}  // namespace

// The first existing candidate wins; callers treat an empty result as a missing tool.
std::string LightingNetwork::ipTool() {
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

// The process id in both names keeps test programs running at the same time apart. The veth names
// can be fixed, because each end is created directly inside its own namespace.
LightingNetwork::LightingNetwork()
    : console("klv-console-" + std::to_string(getpid())), node("klv-node-" + std::to_string(getpid())) {
    const std::string ip = ipTool();
    const std::string c = ip + " -n " + console + " ";
    const std::string n = ip + " -n " + node + " ";
    // The chain stops at the first failing step, and each step relies on earlier ones: the link
    // needs both namespaces, and a default route is refused while its device is down.
    ready_ = geteuid() == 0 && !ip.empty() && quietly(ip + " netns add " + console) &&
             quietly(ip + " netns add " + node) &&
             quietly(c + "link add veth-klv-c type veth peer name veth-klv-n netns " + node) &&
             quietly(c + "addr add " + consoleAddress + "/24 brd + dev veth-klv-c") &&
             quietly(n + "addr add " + nodeAddress + "/24 brd + dev veth-klv-n") &&
             quietly(c + "link set veth-klv-c up") && quietly(n + "link set veth-klv-n up") &&
             quietly(c + "link set lo up") && quietly(n + "link set lo up") &&
             quietly(c + "route add default dev veth-klv-c") && quietly(n + "route add default dev veth-klv-n");
}

// Runs after a partly failed setup too, so failures to delete are ignored. Deleting a namespace
// takes its veth end along, and with it the peer.
LightingNetwork::~LightingNetwork() {
    const std::string ip = ipTool();
    quietly(ip + " netns del " + console);
    quietly(ip + " netns del " + node);
}

std::string LightingNetwork::nodeMac() const {
    std::string listing;
    if (FILE* pipe = ::popen((ipTool() + " -n " + node + " -o link show dev veth-klv-n").c_str(), "r")) {
        char chunk[512];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) listing.append(chunk, got);
        ::pclose(pipe);
    }
    // "link/ether " is 11 characters long and a MAC address 17, so "link/ether aa:bb:cc:dd:ee:ff
    // brd" yields the address alone.
    const auto at = listing.find("link/ether ");
    return at == std::string::npos ? "" : listing.substr(at + 11, 17);
}

std::optional<std::string> OlaDaemon::missingPrerequisite() {
    if (geteuid() != 0) return "starting olad as its own user needs root";
    if (::getpwnam("olad") == nullptr) return "the olad user does not exist (Debian package ola)";
    for (const char* program : {"/usr/bin/olad", "/usr/bin/ola_recorder", "/usr/bin/ola_dev_info"}) {
        if (!std::filesystem::exists(program)) return std::string(program) + " is not installed (Debian package ola)";
    }
    if (LightingNetwork::ipTool().empty()) return "the ip tool (iproute2) is not installed";
    return std::nullopt;
}

// The order of the wrappers matters: entering the namespace needs root, so setpriv drops to olad
// only after that. HOME is set last, since it would otherwise still be the caller's.
std::vector<std::string> OlaDaemon::asOlad(std::vector<std::string> command) const {
    std::vector<std::string> full{LightingNetwork::ipTool(), "netns", "exec", netns, "setpriv", "--reuid=olad",
                                  "--regid=nogroup", "--clear-groups", "env", "HOME=" + sandbox.path().string()};
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

std::string OlaDaemon::run(std::vector<std::string> command) const {
    HostProcess tool(asOlad(std::move(command)), {}, sandbox.path(), ErrorStream::captured);
    // A hung tool is killed after 10 s, and whatever it had printed by then is still returned.
    if (!tool.waitForExit(10s)) tool.stop(SIGKILL, 2s);
    return tool.output();
}

// Each early return leaves failure_ set, except the one for no requested universes, which leaves
// only the recorder unstarted.
OlaDaemon::OlaDaemon(const std::string& netns, const std::string& address, Universes universes)
    : netns(netns), address_(address) {
    if (auto missing = missingPrerequisite()) {
        failure_ = *missing;
        return;
    }
    const auto config = sandbox.path() / "ola";
    for (const char* plugin : otherPlugins) writeFile(config / ("ola-" + std::string(plugin) + ".conf"), "enabled = false\n");
    writeFile(config / "ola-artnet.conf", "enabled = true\nip = " + address + "\n");
    writeFile(config / "ola-e131.conf", "enabled = true\nip = " + address + "\n");
    // Device "2-1" is the Art-Net node, "11-1" the E1.31 one; "I-0" their
    // first input port.
    std::string ports;
    std::string recorded;
    std::vector<int> patched;
    if (universes.artNet) {
        // An artNet value of 5 gives the line "2-1-I-0 = 5".
        ports += "2-1-I-0 = " + std::to_string(*universes.artNet) + "\n";
        patched.push_back(*universes.artNet);
    }
    if (universes.sacn) {
        ports += "11-1-I-0 = " + std::to_string(*universes.sacn) + "\n";
        patched.push_back(*universes.sacn);
    }
    writeFile(config / "ola-port.conf", ports);
    const passwd* olad = ::getpwnam("olad");
    // The sandbox itself changes owner too, because the recorder, running as olad, creates
    // frames.show directly in it.
    for (const auto& path : {sandbox.path(), config}) {
        if (::chown(path.c_str(), olad->pw_uid, olad->pw_gid) != 0) failure_ = "cannot hand " + path.string() + " to olad";
    }
    for (const auto& entry : std::filesystem::directory_iterator(config)) {
        if (::chown(entry.path().c_str(), olad->pw_uid, olad->pw_gid) != 0) failure_ = "cannot hand the config to olad";
    }
    if (!failure_.empty()) return;

    daemon = std::make_unique<HostProcess>(
        asOlad({"olad", "-c", config.string(), "--no-http", "--no-register-with-dns-sd", "-l", "2"}),
        std::map<std::string, std::string>{}, sandbox.path(), ErrorStream::captured);
    // Asks the running daemon afresh on each poll. The Art-Net device must be listed with the
    // requested address even when no universe is to be patched.
    const auto allPatched = [&] {
        const std::string devices = run({"ola_dev_info"});
        for (int universe : patched) {
            if (devices.find("patched to universe " + std::to_string(universe)) == std::string::npos) return false;
        }
        return devices.find("ArtNet [" + address + "]") != std::string::npos;
    };
    if (!waitFor(allPatched, 20s)) {
        failure_ = "olad did not come up with its universes patched: " + daemon->errors();
        return;
    }
    // Universes 1 and 2 become "1,2", the list form ola_recorder takes.
    for (int universe : patched) recorded += (recorded.empty() ? "" : ",") + std::to_string(universe);
    if (recorded.empty()) return;
    recorder = std::make_unique<HostProcess>(
        asOlad({"ola_recorder", "--record", (sandbox.path() / "frames.show").string(), "--universes", recorded}),
        std::map<std::string, std::string>{}, sandbox.path(), ErrorStream::captured);
    // Waiting for this word keeps a test from sending frames before the recorder has announced
    // itself.
    if (!waitFor([&] { return recorder->output().find("Recording") != std::string::npos; }, 10s)) {
        failure_ = "ola_recorder did not start: " + recorder->errors();
    }
}

// The recorder goes first, while the olad it is connected to still runs. Either pointer is null
// after an early return. The sandbox is declared before both, so its directory outlives the
// processes.
OlaDaemon::~OlaDaemon() {
    if (recorder) recorder->stop(SIGINT, 5s);
    if (daemon) daemon->stop(SIGINT, 10s);
}

// The show file holds "OLA Show", then for each frame a line "U v1,v2,..."
// followed by a line with the milliseconds to the next one.
std::vector<std::vector<std::uint8_t>> OlaDaemon::framesReceived(int universe) const {
    std::vector<std::vector<std::uint8_t>> frames;
    std::istringstream show(readFile(sandbox.path() / "frames.show"));
    const std::string prefix = std::to_string(universe) + " ";
    for (std::string line; std::getline(show, line);) {
        // The space in the prefix keeps universe 1 from matching a line such as "12 0,0", and also
        // skips the header and the delay lines, which hold a bare number.
        if (line.rfind(prefix, 0) != 0) continue;
        std::vector<std::uint8_t> values;
        std::istringstream channels(line.substr(prefix.size()));
        // "1 255,0,7" gives the row 255, 0, 7; a line with nothing after the prefix gives an empty
        // row.
        for (std::string value; std::getline(channels, value, ',');) {
            if (!value.empty()) values.push_back(static_cast<std::uint8_t>(std::stoi(value)));
        }
        frames.push_back(std::move(values));
    }
    return frames;
}

}  // namespace klv::test
