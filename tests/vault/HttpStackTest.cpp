/*
 * Exercises the HTTP client against local servers: when its library gets loaded, what a failed
 * transfer reports and how it copes with throwing handlers. A request's handler receives the
 * result and returns a second function, which the client runs as main-thread work. Tests start
 * requests, then wait until that second function has set a flag. The first test inspects the
 * process through /proc, so it depends on Linux and on what ran earlier in the same process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "common/HttpClient.h"
#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

// Far above any body these tests fetch.
constexpr std::size_t bodyCap = 1 << 20;

using namespace std::chrono_literals;

// The maps file lists the files mapped into this process, so this finds the library whether it was
// linked in or loaded at run time.
bool libcurlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libcurl") != std::string::npos) return true;
    }
    return false;
}

// The set also holds the descriptor that the directory listing itself uses, which is closed again
// by the time the function returns.
std::set<int> openDescriptors() {
    std::set<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        descriptors.insert(std::stoi(entry.path().filename().string()));
    }
    return descriptors;
}

// The flag is set after the result, so a test that sees arrived can read a complete result.
struct Answer {
    bool arrived = false;
    HttpResult result;
};

// The outer function only packs the result, and the inner one writes to the Answer during
// main-thread work, which is why no lock is needed. The Answer is held by reference and must
// outlive the request.
HttpClient::AnswerHandler recordInto(Answer& answer) {
    return [&answer](HttpResult result) -> std::function<void()> {
        return [&answer, result = std::move(result)] {
            answer.result = result;
            answer.arrived = true;
        };
    };
}

// The host starts without libcurl and its TLS stack; the first request loads
// them, and every descriptor the client opens is closed on exec.
TEST(HttpStack, LoadsWithTheFirstRequestAndKeepsItsDescriptorsFromChildren) {
    // This holds only while no earlier test in the process has loaded the library. If it were
    // mapped already, the later checks would show nothing about the first request.
    ASSERT_FALSE(libcurlMapped()) << "this test binary must not link libcurl";
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    test::ServiceStub stub({.root = sandbox.path() / "service"});
    // The vault is not used further; it is built so that the next check covers a vault and a
    // client that exist but have made no request.
    VararVault vault(VararVault::Options{.webRoot = sandbox.path() / "web",
                                         .vaultRoot = sandbox.path() / "vault",
                                         .productionBase = stub.base()});
    HttpClient client({.userAgent = VararVault::userAgent()});
    EXPECT_FALSE(libcurlMapped());

    // Taken after the stub, the vault and the client are built, so descriptors those already hold
    // are not counted as opened by the request.
    const std::set<int> before = openDescriptors();
    Answer answer;
    client.get(stub.base() + "hello.txt", 10s, bodyCap, recordInto(answer));
    ASSERT_TRUE(test::waitFor([&] { return answer.arrived; }));
    EXPECT_EQ(answer.result.status, 200);
    EXPECT_EQ(answer.result.body, "hello\n");
    EXPECT_TRUE(answer.result.error.empty());
    EXPECT_TRUE(libcurlMapped());

    for (int fd : openDescriptors()) {
        if (before.contains(fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0) continue;  // the listing's own descriptor, closed by now
        EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd << " -> "
                                         << std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
    }
}

TEST(HttpStack, ATransportFailureCarriesItsDescription) {
    test::SilentListener silent;
    HttpClient client({.userAgent = VararVault::userAgent()});
    Answer refused;
    // Port 1 on the loopback interface: nothing listens there.
    client.get("http://127.0.0.1:1/", 10s, bodyCap, recordInto(refused));
    Answer silentAnswer;
    // The connection is accepted by the kernel but gets no reply, so this request ends through its
    // 300 ms limit, while the one above fails at connecting. Both must leave the status unset and
    // not report some made-up code.
    client.get(silent.base(), 300ms, bodyCap, recordInto(silentAnswer));
    ASSERT_TRUE(test::waitFor([&] { return refused.arrived && silentAnswer.arrived; }));
    for (const Answer* answer : {&refused, &silentAnswer}) {
        EXPECT_EQ(answer->result.status, std::nullopt);
        EXPECT_FALSE(answer->result.error.empty());
    }
}

// An exception from a handler or from its main-thread work ends neither the
// worker nor the main loop: later requests are still answered.
TEST(HttpStack, ExceptionsFromHandlersStayInside) {
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    test::ServiceStub stub({.root = sandbox.path() / "service"});
    // With a single transfer slot, a slot lost to a throwing handler would block the later
    // requests, and the final wait would fail.
    HttpClient client({.userAgent = VararVault::userAgent(), .maxConcurrentTransfers = 1});
    client.get(stub.base() + "hello.txt", 10s, bodyCap,
               [](HttpResult) -> std::function<void()> { throw std::runtime_error("handler"); });
    bool mainThreadThrew = false;
    client.get(stub.base() + "hello.txt", 10s, bodyCap, [&](HttpResult) -> std::function<void()> {
        return [&] {
            mainThreadThrew = true;
            throw std::runtime_error("main-thread work");
        };
    });
    Answer answer;
    client.get(stub.base() + "hello.txt", 10s, bodyCap, recordInto(answer));
    ASSERT_TRUE(test::waitFor([&] { return answer.arrived; }));
    // The single slot also puts the second request before the third, so its main-thread work is
    // expected to have run by now.
    EXPECT_TRUE(mainThreadThrew);
    EXPECT_EQ(answer.result.status, 200);
}

}  // namespace
}  // namespace klv
