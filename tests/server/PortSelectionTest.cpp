#include <gtest/gtest.h>

#include <asio.hpp>

#include "server/LocalVararServer.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

// Holds loopback ports the way another program would.
class PortSquatter {
public:
    // Client sockets of other tests briefly take ports of the system's
    // ephemeral range, which holds the candidates; wait until one is free.
    bool occupyWhenFree(std::uint16_t port) {
        return test::waitFor([&] { return occupy(port); }, std::chrono::seconds(20));
    }

    bool occupy(std::uint16_t port) {
        auto& acceptor = acceptors.emplace_back(context);
        asio::error_code error;
        acceptor.open(asio::ip::tcp::v4(), error);
        // Earlier tests leave connections in TIME_WAIT on these ports.
        if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
        if (!error) acceptor.bind({asio::ip::make_address_v4("127.0.0.1"), port}, error);
        if (!error) acceptor.listen(16, error);
        return !error;
    }

private:
    asio::io_context context;
    std::vector<asio::ip::tcp::acceptor> acceptors;
};

class PortSelectionTest : public ::testing::Test {
protected:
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
    {
        PortSquatter probe;
        ASSERT_TRUE(probe.occupyWhenFree(49152));
    }
    EXPECT_EQ(startServer(), 49152);
    EXPECT_TRUE(test::isListening(49152));
}

TEST_F(PortSelectionTest, SkipsACandidateInUse) {
    PortSquatter squatter;
    ASSERT_TRUE(squatter.occupyWhenFree(49152));
    EXPECT_EQ(startServer(), 49153);
}

TEST_F(PortSelectionTest, FallsBackToASystemPortWhenAllCandidatesAreTaken) {
    PortSquatter squatter;
    for (std::uint16_t port = 49152; port <= 49165; ++port) ASSERT_TRUE(squatter.occupyWhenFree(port)) << port;
    const std::uint16_t port = startServer();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(port < 49152 || port > 49165) << port;
    EXPECT_TRUE(test::isListening(port));
}

}  // namespace
}  // namespace klv
