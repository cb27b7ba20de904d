#include "support/HostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/TestSupport.h"

extern char** environ;

namespace klv::test {

HostProcess::HostProcess(std::vector<std::string> command, std::map<std::string, std::string> environment,
                         std::filesystem::path workingDir) {
    char pattern[] = "/tmp/klv-host-output-XXXXXX";
    int outputFd = ::mkstemp(pattern);
    outputFile = pattern;

    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> environmentText;
    for (auto& [name, value] : merged) environmentText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : environmentText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(outputFd, STDOUT_FILENO);
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputFd);
}

HostProcess::~HostProcess() {
    if (pid_ > 0 && !exitStatus) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(outputFile, ignored);
}

void HostProcess::signal(int number) {
    if (pid_ > 0 && !exitStatus) ::kill(pid_, number);
}

std::optional<int> HostProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exitStatus) return exitStatus;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string HostProcess::output() const { return readFile(outputFile); }

std::set<std::string> socketInodes(pid_t process) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        std::error_code unreadable;
        std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

std::map<std::string, std::uint16_t> HostProcess::listeningSockets() const {
    const std::set<std::string> held = socketInodes(pid_);
    std::map<std::string, std::uint16_t> sockets;
    // The table of the process's own network namespace.
    std::ifstream table("/proc/" + std::to_string(pid_) + "/net/tcp");
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state != "0A" || !held.contains(inode)) continue;  // 0A: listening
        sockets[inode] = static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return sockets;
}

std::vector<std::uint16_t> HostProcess::listeningPorts() const {
    std::vector<std::uint16_t> ports;
    for (const auto& [inode, port] : listeningSockets()) ports.push_back(port);
    // Lowest first: the loopback listener's candidates come before the LAN listener's.
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::vector<pid_t> HostProcess::childProcesses() const { return childrenOf(pid_); }

std::vector<pid_t> HostProcess::descendantProcesses() const {
    std::vector<pid_t> found = childrenOf(pid_);
    for (std::size_t next = 0; next < found.size(); ++next) {
        for (pid_t child : childrenOf(found[next])) found.push_back(child);
    }
    return found;
}

std::vector<pid_t> childrenOf(pid_t process) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::istringstream list(readFile(task.path() / "children"));
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

std::string processName(pid_t process) {
    std::string name = readFile("/proc/" + std::to_string(process) + "/comm");
    if (name.ends_with('\n')) name.pop_back();
    return name;
}

bool waitForProcessesToEnd(const std::vector<pid_t>& processes, std::chrono::milliseconds timeout) {
    const auto running = [](pid_t process) {
        // The state letter follows the command name, which is in parentheses.
        const std::string stat = readFile("/proc/" + std::to_string(process) + "/stat");
        const auto nameEnd = stat.rfind(')');
        return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'Z';
    };
    return waitFor([&] { return std::none_of(processes.begin(), processes.end(), running); }, timeout);
}

std::filesystem::path HostProcess::installWithWebRoot(const std::filesystem::path& directory,
                                                     const std::filesystem::path& webRoot) {
    const auto bin = directory / "bin";
    std::filesystem::create_directories(bin);
    const auto binary = bin / "klv-varar";
    std::error_code linked;
    std::filesystem::create_hard_link(KLV_VARAR_BINARY, binary, linked);
    if (linked) std::filesystem::copy_file(KLV_VARAR_BINARY, binary);
    std::filesystem::create_directory_symlink(std::filesystem::absolute(webRoot), bin / "web");
    return binary;
}

std::vector<std::string> HostProcess::hostCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KLV_VARAR_BINARY);
    return arguments;
}

}  // namespace klv::test
