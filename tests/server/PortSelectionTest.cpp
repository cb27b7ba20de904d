#include <gtest/gtest.h>

#include <asio.hpp>

#include "server/LocalVararServer.h"
#include "support/PrivateNetwork.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

// Holds loopback ports the way another program would.
class PortSquatter {
public:
    bool occupy(std::uint16_t port) {
        auto& acceptor = acceptors.emplace_back(context);
        asio::error_code error;
        acceptor.open(asio::ip::tcp::v4(), error);
        if (!error) acceptor.bind({asio::ip::make_address_v4("127.0.0.1"), port}, error);
        if (!error) acceptor.listen(16, error);
        return !error;
    }

private:
    asio::io_context context;
    std::vector<asio::ip::tcp::acceptor> acceptors;
};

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

    test::TemporaryDirectory sandbox;
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<LocalVararServer> server;
};

TEST_F(PortSelectionTest, TakesTheFirstCandidate) {
    EXPECT_EQ(startServer(), 49152);
    EXPECT_TRUE(test::isListening(49152));
}

TEST_F(PortSelectionTest, SkipsACandidateInUse) {
    PortSquatter squatter;
    ASSERT_TRUE(squatter.occupy(49152));
    EXPECT_EQ(startServer(), 49153);
}

TEST_F(PortSelectionTest, FallsBackToASystemPortWhenAllCandidatesAreTaken) {
    PortSquatter squatter;
    for (std::uint16_t port = 49152; port <= 49165; ++port) ASSERT_TRUE(squatter.occupy(port)) << port;
    const std::uint16_t port = startServer();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(port < 49152 || port > 49165) << port;
    EXPECT_TRUE(test::isListening(port));
}

}  // namespace
}  // namespace klv
