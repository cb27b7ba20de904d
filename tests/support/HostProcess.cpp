/*
 * Starts a command as a child process and gathers what a test needs to know about it from files, a
 * pipe, a pidfd and /proc. The constructor spawns the child and opens its pidfd, and waitForExit
 * polls that descriptor, reaps the child and stores the exit status. That stored status is shared
 * state: once it is set, signal and the destructor no longer touch the pid. The /proc readers are
 * free functions taking a pid or a table path, and the port and process-tree methods combine them
 * for the child's own pid.
 */
#include "support/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "support/TestSupport.h"

extern char** environ;

namespace klv::test {
namespace {

// mkstemp fills in the X's in place and creates the file, which reserves the name. The descriptor
// is closed at once because the child opens the file by path.
std::filesystem::path uniqueFile(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    return pattern;
}

}  // namespace

HostProcess::HostProcess(std::vector<std::string> command, std::map<std::string, std::string> environment,
                         std::filesystem::path workingDir, ErrorStream errorStream)
    : outputFile(uniqueFile("klv-host-output")) {
    // Keyed by name, so a variable the caller passes replaces the inherited one instead of
    // appearing twice.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> environmentText;
    for (auto& [name, value] : merged) environmentText.push_back(name + "=" + value);
    // These pointers point into the strings of environmentText, which must not grow or change from
    // here until the spawn.
    std::vector<char*> envp;
    for (std::string& entry : environmentText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // A test that dies before its destructors run must not leave the process
    // behind: a leftover holding the test's output keeps the test runner
    // waiting until its time-out.
    command.insert(command.begin(), {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"});
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Both ends are close-on-exec, so the child keeps only the copy made on its standard input. If
    // it also held the write end, it would never see end of file there. When no pipe can be made,
    // pid_ stays -1 and signal and waitForExit do nothing.
    int input[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    inputFd = input[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_TRUNC, 0);
    if (errorStream == ErrorStream::captured) {
        errorFile = uniqueFile("klv-host-errors");
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_TRUNC, 0);
    }
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    startedAt = std::chrono::steady_clock::now();
    // posix_spawn returns an error number instead of setting errno. Success only means that
    // setpriv started: it then replaces itself with the command under the same pid, and a command
    // it cannot run shows up as a failing exit status.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // The child is not reaped before this, so the descriptor names it.
    if (pid_ > 0) pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

HostProcess::~HostProcess() {
    // Only the process itself is killed: what it started ends on its own
    // once it is gone, and cleans up as it goes (a bus's accessibility
    // launcher takes back the bus address it published on the display).
    if (pid_ > 0 && !exitStatus) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (pidFd >= 0) ::close(pidFd);
    if (inputFd >= 0) ::close(inputFd);
    // The error_code overloads keep a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(outputFile, ignored);
    if (!errorFile.empty()) std::filesystem::remove(errorFile, ignored);
}

// After reaping, the kernel may give the pid to another process, so no signal is sent once a
// status is stored.
void HostProcess::signal(int number) {
    if (pid_ > 0 && !exitStatus) ::kill(pid_, number);
}

std::optional<int> HostProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exitStatus || pid_ <= 0) return exitStatus;
    // A pidfd becomes readable when its process ends, so this waits without a SIGCHLD handler or a
    // sleep loop. A timeout of 0 only checks.
    pollfd readable{.fd = pidFd, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    // Taken before the reaping, so that waitpid does not count in wallTime. A process that ended
    // before this call gets the time of the call, so a timed run has to be waited for while it
    // runs.
    exitedAt = std::chrono::steady_clock::now();
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus;
}

void HostProcess::stop(int number, std::chrono::milliseconds grace) {
    signal(number);
    if (!waitForExit(grace)) {
        signal(SIGKILL);
        // This second wait reaps the killed process and stores its status; in all, stop can take
        // twice the grace time.
        waitForExit(grace);
    }
}

// Goes straight to the pipe with no buffer to flush; a partial write counts as failure.
bool HostProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(inputFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string HostProcess::output() const { return readFile(outputFile); }

std::string HostProcess::errors() const { return errorFile.empty() ? std::string() : readFile(errorFile); }

std::set<std::string> socketInodes(pid_t process) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        std::error_code unreadable;
        std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        // For "socket:[12345]", 14 characters long, this takes 14 - 9 = 5 characters from position
        // 8: "12345". A descriptor closed in the meantime gives an empty target and is skipped.
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

std::vector<TcpTableRow> readTcpTable(const std::filesystem::path& table) {
    std::vector<TcpTableRow> rows;
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, timer, retransmits, uid, timeout;
        TcpTableRow row;
        fields >> slot >> row.local >> row.remote >> row.state >> row.queues >> timer >> retransmits >> uid >> timeout >>
            row.inode;
        // A line with too few fields leaves the stream failed and is dropped.
        if (fields) rows.push_back(std::move(row));
    }
    return rows;
}

// The table covers the whole network namespace, so its rows are matched by inode against the
// sockets this process holds.
std::map<std::string, std::uint16_t> HostProcess::listeningSockets() const {
    const std::set<std::string> held = socketInodes(pid_);
    std::map<std::string, std::uint16_t> sockets;
    // The table of the process's own network namespace.
    for (const TcpTableRow& row : readTcpTable("/proc/" + std::to_string(pid_) + "/net/tcp")) {
        if (row.state != "0A" || !held.contains(row.inode)) continue;  // 0A: listening
        // The port is hexadecimal: "0100007F:1F90" gives 1F90, which is 8080.
        sockets[row.inode] =
            static_cast<std::uint16_t>(std::stoul(row.local.substr(row.local.find(':') + 1), nullptr, 16));
    }
    return sockets;
}

// The map is ordered by inode text, hence the sort. Two sockets listening on the same port give it
// twice.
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
    // Goes by index because found grows inside the loop; each process added is later searched for
    // children of its own.
    for (std::size_t next = 0; next < found.size(); ++next) {
        for (pid_t child : childrenOf(found[next])) found.push_back(child);
    }
    return found;
}

std::vector<pid_t> childrenOf(pid_t process) {
    std::vector<pid_t> children;
    std::error_code error;
    // The kernel lists children under the thread that started them, so every thread's list is
    // read.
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

bool isProcessRunning(pid_t process) {
    // The state letter follows the command name, which is in parentheses.
    const std::string stat = readFile("/proc/" + std::to_string(process) + "/stat");
    // The name may itself contain a parenthesis, so the last one counts: in "12 (a)b) S 1" it is
    // at 7, and the state S at 9.
    const auto nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'Z';
}

bool waitForProcessesToEnd(const std::vector<pid_t>& processes, std::chrono::milliseconds timeout) {
    // Holds at once for an empty list.
    return waitFor([&] { return std::none_of(processes.begin(), processes.end(), isProcessRunning); }, timeout);
}

std::filesystem::path HostProcess::installWithWebRoot(const std::filesystem::path& directory,
                                                     const std::filesystem::path& webRoot) {
    const auto bin = directory / "bin";
    std::filesystem::create_directories(bin);
    const auto binary = bin / "klv-varar";
    // A hard link shares the page cache with the built binary.
    std::error_code linked;
    std::filesystem::create_hard_link(KLV_VARAR_BINARY, binary, linked);
    // A hard link cannot cross file systems; the binary is then copied.
    if (linked) std::filesystem::copy_file(KLV_VARAR_BINARY, binary);
    // Made absolute because a relative link target would be resolved from bin, not from the
    // current directory.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(webRoot), bin / "web");
    return binary;
}

std::map<std::string, std::string> HostProcess::aloneEnvironment(const std::filesystem::path& home,
                                                                 const std::filesystem::path& vault) {
    // These entries can replace inherited variables but not remove them, so the XDG directories
    // are set along with HOME, and the bus address names a path in home instead of being left out.
    return {{"KLV_VARAR_VAULT_DIR", vault.string()},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
            {"NO_AT_BRIDGE", "1"}};
}

std::vector<std::string> HostProcess::hostCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KLV_VARAR_BINARY);
    return arguments;
}

}  // namespace klv::test
