#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "artnet/ArtNetDMX.h"
#include "artnet/ArtNetReceiver.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Runs `body` on a thread inside a network namespace of its own, where the
// loopback device starts down: nothing is routable until the body brings it
// up. Threads the body starts, and every socket they open, live there too.
// Returns false when the namespace cannot be made (no privilege).
bool runInPrivateNetwork(const std::function<void()>& body) {
    bool entered = false;
    std::thread isolated([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        entered = true;
        body();
    });
    isolated.join();
    return entered;
}

ArtNetConfig rigAt(const std::string& host) {
    ArtNetConfig config;
    config.enabled = true;
    config.host = host;
    return config;
}

TEST(ArtNetFailure, RefusedSendIsRecordedAndNotCounted) {
    const bool ran = runInPrivateNetwork([] {
        ArtNetDMX sender(ArtNetDMX::Options{.config = rigAt("127.0.0.1")});
        // With loopback down the kernel has no route at all.
        sender.testFlash();
        const std::string refused = "UDP send error " + std::to_string(ENETUNREACH);
        ASSERT_TRUE(test::waitFor([&] { return sender.statusDict()["lastError"] == refused; }));
        Dict status = sender.statusDict();
        EXPECT_EQ(status["packetsSent"], 0);
        EXPECT_EQ(status["ready"], true) << "the socket itself is fine";

        ASSERT_TRUE(test::bringLoopbackUp());
        test::ArtNetReceiver receiver;
        ASSERT_TRUE(receiver.bound());
        sender.testFlash();
        std::optional<std::vector<std::uint8_t>> packet = receiver.receive();
        ASSERT_TRUE(packet);
        // The failed send consumed sequence number 1.
        EXPECT_EQ((*packet)[12], 2);
        ASSERT_TRUE(test::waitFor([&] { return sender.packetsSent() == 1; }));
        EXPECT_EQ(sender.statusDict()["lastError"], "") << "a complete send clears the error";
    });
    if (!ran) KLV_SKIP_OR_FAIL("cannot create a network namespace here");
}

TEST(ArtNetFailure, BroadcastHostIsAllowed) {
    const bool ran = runInPrivateNetwork([] {
        ASSERT_TRUE(test::bringLoopbackUp());
        // The namespace's loopback broadcast address: without SO_BROADCAST the
        // kernel refuses it with EACCES, as it would the default host.
        test::ArtNetReceiver receiver("0.0.0.0");
        ASSERT_TRUE(receiver.bound());
        ArtNetDMX sender(ArtNetDMX::Options{.config = rigAt("127.255.255.255")});
        sender.testFlash();
        EXPECT_TRUE(receiver.receive());
        EXPECT_TRUE(test::waitFor([&] { return sender.packetsSent() == 1; }));
        EXPECT_EQ(sender.statusDict()["lastError"], "");
    });
    if (!ran) KLV_SKIP_OR_FAIL("cannot create a network namespace here");
}

// Lowers the open-file limit and fills every free descriptor below it, so
// that the next socket() fails with EMFILE; restores both at the end.
class DescriptorExhaustion {
public:
    DescriptorExhaustion() {
        ::getrlimit(RLIMIT_NOFILE, &original);
        rlimit lowered = original;
        lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    }
    ~DescriptorExhaustion() {
        release();
        ::setrlimit(RLIMIT_NOFILE, &original);
    }
    void release() {
        for (int fd : held) ::close(fd);
        held.clear();
    }

private:
    rlimit original{};
    std::vector<int> held;
};

TEST(ArtNetFailure, SocketCreationFailureIsReportedAndRetried) {
    ArtNetConfig config = rigAt("127.0.0.1");
    config.enabled = false;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    // Each call once beforehand, waiting included: the test build's sanitizers
    // need descriptors the first time they check a type, and GLib the first
    // time the wait runs its main context. Closing the socket leaves the next
    // use to open one.
    sender.statusDict();
    sender.shutdown();
    ASSERT_TRUE(test::waitFor([&] { return sender.isReady(); }));
    sender.shutdown();

    DescriptorExhaustion exhaustion;
    Dict status = sender.statusDict();
    EXPECT_EQ(status["ready"], false);
    EXPECT_EQ(status["lastError"], "") << "reading the status never opens a socket";

    EXPECT_FALSE(sender.isReady());
    const std::string failed = "socket() failed: errno " + std::to_string(EMFILE);
    ASSERT_TRUE(test::waitFor([&] { return sender.statusDict()["lastError"] == failed; }));
    EXPECT_EQ(sender.statusDict()["ready"], false);
    // The same failure again is no change: readers keep the status they have.
    // shutdown() returns once the queue has run the retry.
    const std::shared_ptr<const Dict> failedStatus = sender.status();
    EXPECT_FALSE(sender.isReady());
    sender.shutdown();
    EXPECT_EQ(sender.status(), failedStatus);

    exhaustion.release();
    EXPECT_TRUE(test::waitFor([&] { return sender.isReady(); })) << "each call tries again";
    status = sender.statusDict();
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["lastError"], "");
}

}  // namespace
}  // namespace klv
