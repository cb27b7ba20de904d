/*
 * Checks which loopback port the server ends up with when its fixed candidates are free, partly
 * taken or all taken. Each test first moves into a private network, then occupies ports if it
 * needs to, and only then calls startServer, because the choice is made during start. The port
 * returned is compared with the candidate range.
 */
#include <gtest/gtest.h>

#include <deque>

#include "server/LocalVararServer.h"
#include "support/PrivateNetwork.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

// The candidates lie in the system's ephemeral range, where any client socket
// may briefly hold them; each test gets a network of its own.
class PortSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::enterPrivateNetwork()) {
            KLV_SKIP_OR_FAIL("needs CAP_SYS_ADMIN (root) for a private network namespace, "
                            "where no other test's socket can hold the fixed candidate ports");
        }
    }

    std::uint16_t startServer() {
        vault = std::make_unique<VararVault>(VararVault::Options{sandbox.path(), sandbox.path() / "vault"});
        server = std::make_unique<LocalVararServer>(sandbox.path(), *vault);
        return server->start();
    }

    // Declared in the order they depend on each other, so the server is destroyed before the vault
    // it was given, and the directory goes last.
    test::TemporaryDirectory sandbox;
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<LocalVararServer> server;
};

TEST_F(PortSelectionTest, TakesTheFirstCandidate) {
    EXPECT_EQ(startServer(), 49152);
    EXPECT_TRUE(test::isListening(49152));
}

TEST_F(PortSelectionTest, SkipsACandidateInUse) {
    test::PortHolder holder(49152);
    ASSERT_TRUE(holder.isHolding());
    EXPECT_EQ(startServer(), 49153);
}

TEST_F(PortSelectionTest, FallsBackToASystemPortWhenAllCandidatesAreTaken) {
    std::deque<test::PortHolder> holders;
    // The holders stay in the deque until the test ends, which keeps all 14 ports occupied while
    // the server looks for one.
    for (std::uint16_t port = 49152; port <= 49165; ++port) ASSERT_TRUE(holders.emplace_back(port).isHolding()) << port;
    const std::uint16_t port = startServer();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(port < 49152 || port > 49165) << port;
    EXPECT_TRUE(test::isListening(port));
}

}  // namespace
}  // namespace klv
