#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klv::bench {

// A program started for a benchmark run, its standard output and error kept
// in files and its standard input a pipe. The clock starts just before the
// program is spawned and stops when the kernel reports its exit, so two
// programs are timed the same way.
class ChildProcess {
public:
    // `environment` entries are added to (or replace) the inherited ones.
    ChildProcess(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& outputDirectory);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    // The exit status once the program has ended, or nothing when it still
    // runs after `timeout`. A program killed by a signal gives 128 + signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // From spawning to the exit; valid once waitForExit has returned a status.
    std::chrono::nanoseconds wallTime() const { return exitedAt - startedAt; }
    bool writeLine(const std::string& line);
    void signal(int number);
    // Ends the program with `number`, and kills it when it outlives `grace`.
    void stop(int number, std::chrono::milliseconds grace);
    std::string output() const;
    std::string errors() const;
    // The TCP ports this program listens on, read from /proc.
    std::vector<std::uint16_t> listeningPorts() const;

private:
    pid_t pid = -1;
    int pidFd = -1;
    int inputFd = -1;
    std::optional<int> exitStatus;
    std::chrono::steady_clock::time_point startedAt;
    std::chrono::steady_clock::time_point exitedAt;
    std::filesystem::path outputFile;
    std::filesystem::path errorFile;
};

// A fresh directory under the system temporary directory, removed at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A link to the host binary in `directory`/bin beside a link named "web" to
// `webRoot`, the layout in which the host finds its web root; returns the
// binary's path.
std::filesystem::path installHostWithWebRoot(const std::filesystem::path& hostBinary,
                                             const std::filesystem::path& directory,
                                             const std::filesystem::path& webRoot);

std::string readWholeText(const std::filesystem::path& path);

}  // namespace klv::bench
