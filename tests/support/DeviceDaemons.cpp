#include "support/DeviceDaemons.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace klv::test {
namespace {

using namespace std::chrono_literals;

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a daemon with its output (both streams) kept off the test's own.
std::unique_ptr<HostProcess> startQuietly(const std::vector<std::string>& command,
                                          std::map<std::string, std::string> environment) {
    std::string line = "exec";
    for (const std::string& part : command) line += " " + shellQuoted(part);
    line += " >/dev/null 2>&1";
    return std::make_unique<HostProcess>(std::vector<std::string>{"/bin/sh", "-c", line}, std::move(environment));
}

bool runsSuccessfully(const std::vector<std::string>& command, std::map<std::string, std::string> environment) {
    std::unique_ptr<HostProcess> process = startQuietly(command, std::move(environment));
    return process->waitForExit(5s) == 0;
}

// Polls a readiness check a bounded number of times.
bool pollUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Asks the daemon to end, and kills it only when it has not ended in time.
void stop(std::unique_ptr<HostProcess>& process, std::chrono::milliseconds timeout = 3s) {
    if (!process) return;
    process->signal(SIGTERM);
    process->waitForExit(timeout);
    process.reset();
}

constexpr int jackServerSlots = 4;
// Beyond the client time-out the server is started with: a killed jackd
// would leave its registry entry behind.
constexpr auto jackServerStopTimeout = 20s;

}  // namespace

JackServer::JackServer() {
    for (int slot = 0; slot < jackServerSlots && !running; ++slot) running = startInSlot(slot);
    if (running) ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

bool JackServer::startInSlot(int slot) {
    const std::string number = std::to_string(slot);
    const std::string lockPath = "/tmp/klvtest-jack-" + number + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    name_ = "klvtest-" + number;
    // A server that outlived the test that started it still answers to the
    // name; this slot is then left to it.
    const bool started = ::flock(lock, LOCK_EX | LOCK_NB) == 0 &&
                         !runsSuccessfully({"/usr/bin/jack_lsp"}, environment()) && startJackd();
    if (started) {
        slotLock = lock;
    } else {
        ::close(lock);
    }
    return started;
}

bool JackServer::startJackd() {
    // Synchronous, with a long client time-out: on a busy test machine a
    // period waits for a late client instead of running the graph without it,
    // which would drop that period's MIDI events.
    process = startQuietly({"/usr/bin/jackd", "--no-realtime", "--sync", "-t", "10000", "-n", name_, "-d", "dummy",
                            "-r", "48000", "-p", "256"},
                           {{"JACK_NO_AUDIO_RESERVATION", "1"}});
    bool answers = false;
    pollUntil(
        [&] {
            answers = runsSuccessfully({"/usr/bin/jack_lsp"}, environment());
            return answers || process->waitForExit(0ms).has_value();
        },
        10s);
    if (!answers) stop(process, jackServerStopTimeout);
    return answers;
}

void JackServer::kill() {
    if (!process) return;
    process->signal(SIGKILL);
    process->waitForExit(5s);
    process.reset();
    running = false;
}

bool JackServer::restart() {
    if (slotLock < 0 || process) return false;
    running = startJackd();
    return running;
}

JackServer::~JackServer() {
    stop(process, jackServerStopTimeout);
    if (slotLock >= 0) {
        ::close(slotLock);
        ::unsetenv("JACK_DEFAULT_SERVER");
    }
}

std::map<std::string, std::string> JackServer::environment() const {
    return {{"JACK_DEFAULT_SERVER", name_}, {"JACK_NO_START_SERVER", "1"}, {"JACK_NO_AUDIO_RESERVATION", "1"}};
}

PulseServer::PulseServer(const std::vector<std::string>& modules) {
    const std::filesystem::path socket = directory.path() / "pa.sock";
    server = "unix:" + socket.string();
    command = {"/usr/bin/pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit",
               "--use-pid-file=no",
               "--load=module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1"};
    for (const std::string& module : modules) command.push_back("--load=" + module);
    for (const char* sub : {"home", "runtime", "config"}) std::filesystem::create_directories(directory.path() / sub);
    std::filesystem::permissions(directory.path() / "runtime", std::filesystem::perms::owner_all);
    running = start();
    ::setenv("PULSE_SERVER", server.c_str(), 1);
}

bool PulseServer::start() {
    // Off the session bus: every server takes the bus name org.PulseAudio1,
    // so a second one on the bus of another test that runs at once exits.
    process = startQuietly(command, {{"HOME", (directory.path() / "home").string()},
                                     {"XDG_RUNTIME_DIR", (directory.path() / "runtime").string()},
                                     {"XDG_CONFIG_HOME", (directory.path() / "config").string()},
                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (directory.path() / "no-bus").string()}});
    return pollUntil([this] { return pactl({"info"}); }, 10s);
}

void PulseServer::kill() {
    if (!process) return;
    process->signal(SIGKILL);
    process->waitForExit(5s);
    process.reset();
    running = false;
}

bool PulseServer::restart() {
    kill();
    running = start();
    return running;
}

PulseServer::~PulseServer() {
    stop(process);
    ::unsetenv("PULSE_SERVER");
}

bool PulseServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"/usr/bin/pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runsSuccessfully(command, {{"PULSE_SERVER", server}});
}

SessionBus::SessionBus() {
    const std::filesystem::path socket = directory.path() / "bus.sock";
    address_ = "unix:path=" + socket.string();
    // Services the bus starts get a runtime directory of their own: the
    // accessibility bus names its socket after the display, in the runtime
    // directory, and removes it when it ends; in a shared one it would remove
    // the socket of the accessibility bus that other tests on the same
    // display use.
    const std::filesystem::path runtime = directory.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    process = startQuietly({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_},
                           {{"XDG_RUNTIME_DIR", runtime.string()}});
    running = pollUntil([&socket] { return std::filesystem::exists(socket); }, 10s);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SessionBus::~SessionBus() { stop(process); }

RecordingService::RecordingService(const SessionBus& bus, const std::string& script,
                                   const std::vector<std::string>& arguments) {
    const std::filesystem::path ready = directory.path() / "ready";
    std::vector<std::string> command{"/usr/bin/python3", KLV_SOURCE_DIR "/tests/support/" + script,
                                     (directory.path() / "calls.log").string(), ready.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    process = startQuietly(command, bus.environment());
    running = pollUntil([&ready] { return std::filesystem::exists(ready); }, 10s);
}

RecordingService::~RecordingService() { stop(process); }

std::vector<std::string> RecordingService::calls() const {
    std::vector<std::string> lines;
    std::istringstream log(readFile(directory.path() / "calls.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

FakePortal::FakePortal(const SessionBus& bus, const std::optional<std::filesystem::path>& chosenFile)
    : RecordingService(bus, "fake_portal.py",
                       chosenFile ? std::vector<std::string>{"--choose", chosenFile->string()}
                                  : std::vector<std::string>{}) {}

}  // namespace klv::test
