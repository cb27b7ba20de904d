#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klv::test {

// The real klv-varar binary (or any command) run as a child process, its
// standard output captured in a file.
class HostProcess {
public:
    // `environment` entries are added to (or replace) the inherited ones.
    HostProcess(std::vector<std::string> command, std::map<std::string, std::string> environment,
                std::filesystem::path workingDir = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number);
    // The exit status once the process has ended, or nothing when it is still
    // running after `timeout`. A process killed by a signal gives 128 + signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    std::string output() const;
    // The TCP ports this process is listening on, read from /proc.
    std::vector<std::uint16_t> listeningPorts() const;
    // The processes this process has started and that still run (the web
    // engine's helpers, for the host), read from /proc.
    std::vector<pid_t> childProcesses() const;

    static std::vector<std::string> hostCommand(std::vector<std::string> arguments = {});
    // A copy of the host binary in `directory`/bin whose web root is `webRoot`
    // (the build-tree layout: <exe dir>/web); returns the copy's path.
    static std::filesystem::path installWithWebRoot(const std::filesystem::path& directory,
                                                    const std::filesystem::path& webRoot);

private:
    pid_t pid_ = -1;
    std::optional<int> exitStatus;
    std::filesystem::path outputFile;
};

// Whether every one of `processes` has ended (or is only left to be reaped)
// within `timeout`.
bool waitForProcessesToEnd(const std::vector<pid_t>& processes, std::chrono::milliseconds timeout);

}  // namespace klv::test
