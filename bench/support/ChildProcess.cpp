/*
 * Starts a program with its output going to files, waits for its end through a process descriptor,
 * and reads what it printed or which ports it listens on; it also lays out temporary directories
 * for runs. The constructor spawns the child and waitForExit reaps it and stores the status. From
 * then on no signal is sent, because the kernel may give the pid to another process. The output
 * files last only as long as the object.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace klv::bench {
namespace {

// mkstemp creates the file and writes its unique name into the pattern, so several children can
// share one directory.
std::filesystem::path uniqueFile(const std::filesystem::path& directory, const char* stem) {
    std::string pattern = (directory / (std::string(stem) + "-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot create " + pattern);
    ::close(fd);
    return pattern;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& outputDirectory)
    : outputFile(uniqueFile(outputDirectory, "stdout")), errorFile(uniqueFile(outputDirectory, "stderr")) {
    // Keyed by name, so an entry of `environment` replaces an inherited one instead of appearing
    // twice.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> environmentText;
    for (const auto& [name, value] : merged) environmentText.push_back(name + "=" + value);
    // Pointers are taken only once environmentText is complete, since a growing vector would move
    // its strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : environmentText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int input[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting the write end, which would stop it from ever
    // seeing end of file on its input. The copy made by dup2 stays open.
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    inputFd = input[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // uniqueFile has already created both files, so O_CREAT is not needed and the mode of 0 is
    // unused.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_TRUNC, 0);
    startedAt = std::chrono::steady_clock::now();
    // posix_spawn does not search PATH, so command[0] must be a path. On failure pid stays -1,
    // which makes started() false and turns signal and waitForExit into no-ops.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // The child is not reaped before this, so the descriptor names it.
    if (pid > 0) pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ChildProcess::~ChildProcess() {
    // A child not yet reaped is killed and waited for, so neither a running program nor a zombie
    // is left behind.
    if (pid > 0 && !exitStatus) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (pidFd >= 0) ::close(pidFd);
    ::close(inputFd);
    std::error_code ignored;
    std::filesystem::remove(outputFile, ignored);
    std::filesystem::remove(errorFile, ignored);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls return the stored status.
    if (exitStatus || pid <= 0) return exitStatus;
    // A process descriptor becomes readable when its process ends, so poll wakes at the exit or at
    // the timeout.
    pollfd readable{.fd = pidFd, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    // Taken before waitpid, so the time spent reaping is not counted.
    exitedAt = std::chrono::steady_clock::now();
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    // For example, exit(3) gives 3, and death by SIGKILL (9) gives 137.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus;
}

bool ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(inputFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::signal(int number) {
    if (pid > 0 && !exitStatus) ::kill(pid, number);
}

void ChildProcess::stop(int number, std::chrono::milliseconds grace) {
    signal(number);
    if (!waitForExit(grace)) {
        signal(SIGKILL);
        waitForExit(grace);
    }
}

std::string ChildProcess::output() const { return readWholeText(outputFile); }

std::string ChildProcess::errors() const { return readWholeText(errorFile); }

std::vector<std::uint16_t> ChildProcess::listeningPorts() const {
    std::set<std::string> socketInodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // For "socket:[12345]", 14 characters long, this skips 8 and keeps 14 - 9 = 5, giving
        // "12345".
        if (target.starts_with("socket:[")) socketInodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::uint16_t> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The table lists the IPv4 sockets of other processes too; the inode ties a row to this
        // child.
        if (state != "0A" || !socketInodes.contains(inode)) continue;  // 0A: listening
        // The local field is address:port in hexadecimal: "0100007F:1F90" gives port 8080.
        ports.push_back(static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
    }
    return ports;
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path installHostWithWebRoot(const std::filesystem::path& hostBinary,
                                             const std::filesystem::path& directory,
                                             const std::filesystem::path& webRoot) {
    const auto bin = directory / "bin";
    std::filesystem::create_directories(bin);
    const auto binary = bin / "klv-varar";
    // A hard link shares the page cache with the built binary.
    std::error_code linked;
    std::filesystem::create_hard_link(hostBinary, binary, linked);
    // A hard link cannot cross file systems, so a copy takes its place there.
    if (linked) std::filesystem::copy_file(hostBinary, binary);
    // A relative target would be resolved from bin, not from the working directory, hence the
    // absolute path.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(webRoot), bin / "web");
    return binary;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readWholeText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace klv::bench
