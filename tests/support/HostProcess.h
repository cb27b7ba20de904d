#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klv::test {

// Where a child process's standard error goes.
enum class ErrorStream {
    inherited,  // the caller's, so that sanitizer reports reach the test log
    captured,   // a file, read back with errors()
};

// The real klv-varar binary (or any command) run as a child process, its
// standard output captured in a file and its standard input a pipe. The clock
// starts just before the spawn and stops when the kernel reports the exit, so
// that two programs are timed alike.
class HostProcess {
public:
    // `environment` entries are added to (or replace) the inherited ones.
    HostProcess(std::vector<std::string> command, std::map<std::string, std::string> environment,
                std::filesystem::path workingDir = {}, ErrorStream errorStream = ErrorStream::inherited);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number);
    // The exit status once the process has ended, or nothing when it is still
    // running after `timeout`. A process killed by a signal gives 128 + signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // Ends the process with `number`, and kills it when it outlives `grace`.
    void stop(int number, std::chrono::milliseconds grace);
    // From the spawn to the exit; valid once waitForExit has returned a status.
    std::chrono::nanoseconds wallTime() const { return exitedAt - startedAt; }
    bool writeLine(const std::string& line);
    std::string output() const;
    // Standard error, when captured.
    std::string errors() const;
    // The TCP ports this process is listening on, read from /proc.
    std::vector<std::uint16_t> listeningPorts() const;
    // The same sockets by inode, each with its port.
    std::map<std::string, std::uint16_t> listeningSockets() const;
    // The processes this process has started and that still run (the web
    // engine's helpers, for the host), read from /proc.
    std::vector<pid_t> childProcesses() const;
    // Those and every process they started in turn.
    std::vector<pid_t> descendantProcesses() const;

    static std::vector<std::string> hostCommand(std::vector<std::string> arguments = {});
    // The environment of a host that lives in `home` with its vault in
    // `vault`, and without a session bus: it runs on its own instead of
    // handing over to another instance, and keeps off the desktop's bus.
    static std::map<std::string, std::string> aloneEnvironment(const std::filesystem::path& home,
                                                               const std::filesystem::path& vault);
    // A link to the host binary in `directory`/bin whose web root is `webRoot`
    // (the build-tree layout: <exe dir>/web); returns the link's path.
    static std::filesystem::path installWithWebRoot(const std::filesystem::path& directory,
                                                    const std::filesystem::path& webRoot);

private:
    pid_t pid_ = -1;
    int pidFd = -1;
    int inputFd = -1;
    std::optional<int> exitStatus;
    std::chrono::steady_clock::time_point startedAt;
    std::chrono::steady_clock::time_point exitedAt;
    std::filesystem::path outputFile;
    std::filesystem::path errorFile;
};

// One line of a /proc TCP table: addresses "HEXADDR:HEXPORT", the state code
// ("0A" listening), the queues "tx:rx", the socket's inode.
struct TcpTableRow {
    std::string local, remote, state, queues, inode;
};
std::vector<TcpTableRow> readTcpTable(const std::filesystem::path& table);

// The inodes of the sockets `process` holds descriptors for.
std::set<std::string> socketInodes(pid_t process);
std::vector<pid_t> childrenOf(pid_t process);
// The process's command name, cut to 15 characters by the kernel.
std::string processName(pid_t process);

// Whether `process` still runs: it exists and is not only left to be reaped.
bool isProcessRunning(pid_t process);
// Whether every one of `processes` has ended (or is only left to be reaped)
// within `timeout`.
bool waitForProcessesToEnd(const std::vector<pid_t>& processes, std::chrono::milliseconds timeout);

}  // namespace klv::test
