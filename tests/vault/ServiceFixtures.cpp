/*
 * Gives the vault tests local servers, certificates and a fixture that drives a vault's service
 * calls to their answers. ServiceStub runs a Python HTTP server as a child process and learns
 * about it through files in its own sandbox: the port file shows that it has started, the log
 * shows what was requested. SilentListener and HoldingListener are sockets inside the test process
 * for connections that get no answer. In VaultServiceTest, the base of a started service goes to
 * openVault, and helpers such as checkUpdate start a call, wait for its callback and return the
 * value.
 */
#include "vault/ServiceFixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program. spawn passes it on, so a child sees the
// environment of the test process.
extern char** environ;

// No leak check at exit, as for the tests that start GTK or WebKit: the
// dynamic thread-local storage of the modules GIO loads for libsoup (its
// proxy and TLS modules, GnuTLS) in GIO's pool threads makes this compiler's
// LeakSanitizer crash while it walks them ("Tracer caught signal 11", about
// one run in two under load). AddressSanitizer's other checks stay.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace klv::test {
namespace {

// Starts `command`; a quiet one writes its output to /dev/null.
pid_t spawn(std::vector<std::string> command, bool quiet = false) {
    // These pointers borrow the characters of the strings in `command`, which is a copy owned by
    // this function and must not change until the child is started. The closing null pointer ends
    // the list.
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno. Unlike posix_spawnp it does
    // not search PATH, so the first word of a command must be the program's path.
    const int failure = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) throw std::runtime_error("cannot start " + command[0]);
    return pid;
}

// Reaps the child, waiting again when a signal interrupts the call. A child that was ended by a
// signal gives -1, so a caller that compares with 0 counts it as failed.
int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A TCP socket listening on 127.0.0.1 on a port the system chooses.
int listenOnLoopback(int& port) {
    // The port in `address` stays 0, which asks the kernel to pick a free one. getsockname then
    // writes the chosen port back into `address`, in network byte order. Close-on-exec keeps the
    // servers started by spawn from inheriting the listener.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// GIO makes GNOME's proxy resolver to ask whether it applies, and that opens
// the desktop's settings through dconf, with threads of its own on the session
// bus. These tests read no desktop setting (the proxy test keeps GNOME's
// resolver out), so GLib's settings stay in memory, before GIO first looks.
const bool settingsInMemory = ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

}  // namespace

TestCertificate::TestCertificate(const std::filesystem::path& directory)
    : authority(directory / "authority.pem"), certificate(directory / "cert.pem"), key(directory / "key.pem") {
    const std::filesystem::path authorityKey = directory / "authority-key.pem";
    const std::vector<std::vector<std::string>> steps = {
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "1", "-subj", "/CN=KLV Varar test authority", "-keyout", authorityKey.string(), "-out",
         authority.string()},
        {"/usr/bin/openssl", "req", "-x509", "-CA", authority.string(), "-CAkey", authorityKey.string(), "-newkey",
         "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:FALSE", "-keyout",
         key.string(), "-out", certificate.string()},
    };
    for (const std::vector<std::string>& step : steps) {
        if (waitForExit(spawn(step, /*quiet=*/true)) != 0) {
            throw std::runtime_error("openssl could not make a test certificate");
        }
    }
}

ServiceStub::ServiceStub(Options options) {
    std::filesystem::path root = options.root;
    if (!options.servedInPlace) {
        // The copy is made once, here, so files written to options.root after this constructor are
        // not served. The root must already exist, or the copy throws.
        root = sandbox.path() / "root";
        std::filesystem::copy(options.root, root, std::filesystem::copy_options::recursive);
    }
    const std::filesystem::path portFile = sandbox.path() / "port";
    std::vector<std::string> command{"/usr/bin/python3", KLV_SOURCE_DIR "/tests/vault/service_stub.py",
                                     "--root", root.string(), "--port-file", portFile.string(),
                                     "--log", (sandbox.path() / "requests.log").string()};
    for (const std::string& status : options.statuses) {
        command.push_back("--status");
        command.push_back(status);
    }
    for (const std::string& behaviour : options.behaviours) {
        command.push_back("--behave");
        command.push_back(behaviour);
    }
    if (options.tls != nullptr) {
        command.insert(command.end(), {"--cert", options.tls->certificate.string(), "--key", options.tls->key.string()});
    }
    pid = spawn(std::move(command));
    // The port file is the sign that the server has its port. The base cannot be built before it
    // is there.
    if (!waitFor([&] { return std::filesystem::exists(portFile); })) {
        throw std::runtime_error("the service stub did not start");
    }
    base_ = std::string(options.tls != nullptr ? "https" : "http") + "://127.0.0.1:" + readFile(portFile) + "/";
}

ServiceStub::~ServiceStub() {
    ::kill(pid, SIGTERM);
    // The process has to be gone before the sandbox is removed, which happens after this body,
    // when the members are destroyed.
    waitForExit(pid);
}

std::vector<std::pair<std::string, std::string>> ServiceStub::requests() const {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream log(readFile(sandbox.path() / "requests.log"));
    std::string method, path, userAgent;
    while (log >> method >> path && std::getline(log, userAgent)) {
        lines.emplace_back(path, userAgent.empty() ? userAgent : userAgent.substr(1));
    }
    return lines;
}

std::vector<std::string> ServiceStub::requestedPaths() const {
    std::vector<std::string> paths;
    for (auto& [path, userAgent] : requests()) paths.push_back(path);
    return paths;
}

std::vector<std::string> ServiceStub::userAgents() const {
    std::vector<std::string> agents;
    for (auto& [path, userAgent] : requests()) agents.push_back(userAgent);
    return agents;
}

// port is declared before fd, so its initial 0 is in place before listenOnLoopback stores the real
// port in it. With the two members swapped, that 0 would overwrite the port.
SilentListener::SilentListener() : fd(listenOnLoopback(port)) {}

SilentListener::~SilentListener() { ::close(fd); }

// acceptor is the last member, so the thread starts only when the mutex, the list and the counters
// it uses exist.
HoldingListener::HoldingListener() : fd(listenOnLoopback(port)), acceptor([this] { acceptLoop(); }) {}

HoldingListener::~HoldingListener() {
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown makes the blocked accept4 fail, which ends acceptLoop; closing the descriptor
    // alone would not reliably wake it. Once the thread has joined, `held` needs no lock.
    acceptor.join();
    ::close(fd);
    for (int connection : held) ::close(connection);
}

// The wait in accept4 happens outside the lock, so the counters and dropOne stay usable while no
// connection comes in.
void HoldingListener::acceptLoop() {
    while (true) {
        const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::lock_guard lock(mutex);
        held.push_back(connection);
        ++accepted;
        // Three connections accepted, one dropped and one more accepted leave accepted at 4 and
        // mostHeld at 3, since mostHeld does not fall when a connection is dropped.
        mostHeld = std::max(mostHeld, static_cast<int>(held.size()));
    }
}

int HoldingListener::acceptedCount() const {
    std::lock_guard lock(mutex);
    return accepted;
}

int HoldingListener::mostHeldAtOnce() const {
    std::lock_guard lock(mutex);
    return mostHeld;
}

// New connections are appended, so the front is the oldest. With nothing held the call does
// nothing.
void HoldingListener::dropOne() {
    std::lock_guard lock(mutex);
    if (held.empty()) return;
    ::close(held.front());
    held.erase(held.begin());
}

// Files to be served must be in serviceRoot() before this call, because the stub copies them. The
// reference is good until the next call replaces the service or the fixture ends.
ServiceStub& VaultServiceTest::startService(std::vector<std::string> statuses, std::vector<std::string> behaviours) {
    std::filesystem::create_directories(serviceRoot());
    service = std::make_unique<ServiceStub>(
        ServiceStub::Options{.root = serviceRoot(), .statuses = std::move(statuses), .behaviours = std::move(behaviours)});
    return *service;
}

// Creates the web root as well. A test that needs other options, such as an authority file, builds
// its vault itself and has to create that directory first.
std::unique_ptr<VararVault> VaultServiceTest::openVault(std::string base, VararVault::ServiceTimeouts timeouts,
                                                        VararVault::ServiceBodyLimits bodyLimits) {
    std::filesystem::create_directories(webRoot());
    return std::make_unique<VararVault>(VararVault::Options{.webRoot = webRoot(),
                                                            .vaultRoot = vaultRoot(),
                                                            .productionBase = std::move(base),
                                                            .serviceTimeouts = timeouts,
                                                            .serviceBodyLimits = bodyLimits});
}

// The optional tells an answer from none. If the wait runs out, the expectation fails the test,
// and an empty crate is returned so that no empty optional is read.
VaultServiceTest::Crate VaultServiceTest::checkCrate(VararVault& vault) {
    std::optional<Crate> crate;
    vault.service().checkCloudCrate([&](std::vector<Dict> shows, bool fromService) { crate = Crate{std::move(shows), fromService}; });
    EXPECT_TRUE(waitFor([&] { return crate.has_value(); })) << "no crate";
    return crate.value_or(Crate{});
}

std::optional<std::string> VaultServiceTest::pull(VararVault& vault, const std::string& id) {
    // The outer optional says that the callback ran, the inner one whether it brought a show. A
    // callback with nullopt still fills the outer one, so the wait ends and pull returns nullopt
    // without a failure.
    std::optional<std::optional<std::string>> show;
    vault.service().pullCloudShow(id, [&](std::optional<std::string> json) { show = std::move(json); });
    EXPECT_TRUE(waitFor([&] { return show.has_value(); })) << "no show answer";
    return show.value_or(std::nullopt);
}

Dict VaultServiceTest::checkUpdate(VararVault& vault, const std::string& currentVersion) {
    std::optional<Dict> result;
    vault.service().checkAppUpdate(currentVersion, [&](Dict answer) { result = std::move(answer); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); })) << "no update answer";
    return result.value_or(Dict());
}

// Directory iteration has no fixed order, so sorting is what lets a test compare the names with a
// written list. Subdirectories are named but not entered.
std::vector<std::string> VaultServiceTest::filesIn(const std::filesystem::path& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace klv::test
