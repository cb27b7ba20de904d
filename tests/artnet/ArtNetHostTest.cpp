#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "artnet/ArtNetReceiver.h"
#include "support/TestSupport.h"

extern char** environ;

namespace klv {
namespace {

using namespace std::chrono_literals;

// The host process started by a test, ended by its id.
class HostProcess {
public:
    HostProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& overrides) {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const auto equals = text.find('=');
            if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [key, value] : overrides) environment[key] = value;
        std::vector<std::string> environmentLines;
        for (const auto& [key, value] : environment) environmentLines.push_back(key + "=" + value);

        std::vector<char*> argv;
        std::vector<std::string> argumentCopies = arguments;
        for (std::string& argument : argumentCopies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& line : environmentLines) envp.push_back(line.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    }

    ~HostProcess() {
        if (pid > 0 && !exitStatus) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }

    // Whether the process has installed its own SIGTERM handler, so that a
    // SIGTERM now goes through the host's orderly termination.
    bool catchesSigterm() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0) {
                const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                return (caught >> (SIGTERM - 1)) & 1;
            }
        }
        return false;
    }

    void terminate() const { ::kill(pid, SIGTERM); }

    // The exit status once the process has ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        test::waitFor(
            [this] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) exitStatus = status;
                return exitStatus.has_value();
            },
            timeout);
        if (!exitStatus) return std::nullopt;
        return WIFEXITED(*exitStatus) ? WEXITSTATUS(*exitStatus) : 128 + WTERMSIG(*exitStatus);
    }

private:
    pid_t pid = -1;
    std::optional<int> exitStatus;
};

TEST(ArtNetHost, QuittingWithOutputOnLeavesTheRigDark) {
    test::ArtNetReceiver receiver;
    ASSERT_TRUE(receiver.bound()) << "127.0.0.1:6454 is taken";
    test::TemporaryDirectory home;
    const auto vault = home.path() / "vault";
    test::writeFile(vault / "settings.json",
                    R"({"artNetConfig":{"enabled":true,"host":"127.0.0.1","universe":2,"mode":"par6"}})");

    // No session bus: the host runs on its own instead of handing over to
    // another instance, and keeps off the desktop's bus.
    HostProcess host({KLV_VARAR_BINARY},
                     {{"KLV_VARAR_VAULT_DIR", vault.string()},
                      {"HOME", home.path().string()},
                      {"XDG_DATA_HOME", (home.path() / "data").string()},
                      {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                      {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()},
                      {"NO_AT_BRIDGE", "1"}});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(test::waitFor([&] { return host.catchesSigterm(); }));
    EXPECT_FALSE(receiver.hasPending()) << "launching sends nothing";

    host.terminate();
    std::optional<std::vector<std::uint8_t>> packet = receiver.receive(10s);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->size(), 530u);
    EXPECT_EQ((*packet)[12], 1);  // sequence: the first packet of this sender
    EXPECT_EQ((*packet)[14], 2);  // SubUni: the stored universe
    EXPECT_EQ(test::dmxData(*packet), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(host.waitForExit(10s), 0);
    EXPECT_FALSE(receiver.hasPending()) << "one blackout packet, nothing after it";
}

}  // namespace
}  // namespace klv
