#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "server/LocalVararServer.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

constexpr auto shortHeadTimeout = 400ms;

class ConnectionLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vault = std::make_unique<VararVault>(VararVault::Options{sandbox.path() / "web", sandbox.path() / "vault"});
        server = std::make_unique<LocalVararServer>(
            sandbox.path() / "web", *vault,
            LocalVararServer::Options{.loopbackCandidates = {0}, .loopbackHeadTimeout = shortHeadTimeout});
        port = server->start();
        ASSERT_NE(port, 0);
    }

    test::TemporaryDirectory sandbox;
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<LocalVararServer> server;
    std::uint16_t port = 0;
};

struct StalledRequestRow {
    const char* name;
    const char* sent;
};

class StalledHeadTest : public ConnectionLimitsTest, public ::testing::WithParamInterface<StalledRequestRow> {};

TEST_P(StalledHeadTest, LoopbackConnectionWithoutAWholeHeadIsClosedWithoutAnAnswer) {
    test::RawClient stalled(port);
    ASSERT_TRUE(stalled.connected());
    ASSERT_TRUE(stalled.send(GetParam().sent));
    // Closed (an empty read) well before the client's own patience runs out,
    // and nothing was answered.
    EXPECT_EQ(stalled.readUntilClosed(20s), std::optional<std::string>(""));
    // The server still answers a prompt request.
    EXPECT_EQ(test::parseResponse(test::exchange(port, test::request("GET", "/missing.txt", port))).statusLine,
              "HTTP/1.1 404 Not Found");
}

INSTANTIATE_TEST_SUITE_P(Rows, StalledHeadTest,
                         ::testing::Values(StalledRequestRow{"Silent", ""},
                                           StalledRequestRow{"HalfAHead", "GET /index.html HTTP/1.1\r\nHost: 127"},
                                           StalledRequestRow{"HeadWithoutItsBlankLine",
                                                             "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionLimitsTest, ABodyStillArrivingIsNotCutByTheHeadTimeout) {
    test::RawClient slow(port);
    ASSERT_TRUE(slow.send("POST /missing.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Length: 4\r\n\r\nab"));
    EXPECT_FALSE(slow.readableWithin(shortHeadTimeout * 3));
    ASSERT_TRUE(slow.send("cd"));
    std::optional<std::string> answer = slow.readUntilClosed();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(test::parseResponse(*answer).statusLine.substr(0, 9), "HTTP/1.1 ");
}

std::chrono::microseconds processCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto total = [](const timeval& time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    return total(usage.ru_utime) + total(usage.ru_stime);
}

// Lowers this process's descriptor limit for one test and restores it.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &original);
        rlimit lowered = original;
        lowered.rlim_cur = std::min(soft, original.rlim_max);
        applied = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &original); }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
    bool applied = false;

private:
    rlimit original{};
};

// Holds every free descriptor of the process until released.
class DescriptorHoard {
public:
    DescriptorHoard() {
        while (true) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                exhausted = errno == EMFILE;
                return;
            }
            held.push_back(fd);
        }
    }
    ~DescriptorHoard() { release(held.size()); }
    DescriptorHoard(const DescriptorHoard&) = delete;
    DescriptorHoard& operator=(const DescriptorHoard&) = delete;

    void release(std::size_t count) {
        for (; count > 0 && !held.empty(); --count) {
            ::close(held.back());
            held.pop_back();
        }
    }
    bool exhausted = false;

private:
    std::vector<int> held;
};

TEST_F(ConnectionLimitsTest, ServesAgainOnceDescriptorsAreFree) {
    LoweredDescriptorLimit limit(512);
    if (!limit.applied) KLV_SKIP_OR_FAIL("the descriptor limit cannot be lowered here");
    DescriptorHoard hoard;
    ASSERT_TRUE(hoard.exhausted);
    // Room for the client's own socket only: the server cannot accept it.
    hoard.release(1);
    test::RawClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(test::request("GET", "/missing.txt", port)));
    // While it cannot accept, the server waits between attempts instead of
    // spinning: over a second the whole process stays nearly idle (a spinning
    // worker takes a fair share of a core even on a crowded machine).
    const std::chrono::microseconds cpuBefore = processCpuTime();
    EXPECT_FALSE(client.readableWithin(1s));
    EXPECT_LT(processCpuTime() - cpuBefore, 50ms);

    // No new connection arrives to wake the listener: the server must try
    // again by itself.
    hoard.release(64);
    std::optional<std::string> answer = client.readUntilClosed(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(test::parseResponse(*answer).statusLine, "HTTP/1.1 404 Not Found");
}

}  // namespace
}  // namespace klv
