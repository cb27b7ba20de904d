#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "common/HttpClient.h"
#include "support/HostProcess.h"
#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1 that was free a moment ago (tinyproxy takes no port 0).
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// tinyproxy on 127.0.0.1, in the foreground, logging each request it forwards.
class Tinyproxy {
public:
    explicit Tinyproxy(const std::filesystem::path& directory) : log(directory / "tinyproxy.log") {
        // Another process may take the chosen port between the choice and the listen.
        for (int attempt = 0; attempt < 5 && !running; ++attempt) {
            port = freeLoopbackPort();
            const std::filesystem::path config = directory / "tinyproxy.conf";
            test::writeFile(config, "Port " + std::to_string(port) +
                                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\n"
                                        "LogLevel Info\nLogFile \"" + log.string() + "\"\n");
            process = std::make_unique<test::HostProcess>(
                std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config.string()},
                std::map<std::string, std::string>{}, std::filesystem::path(), test::ErrorStream::captured);
            running = test::waitFor([&] {
                const std::vector<std::uint16_t> ports = process->listeningPorts();
                return std::find(ports.begin(), ports.end(), port) != ports.end() ||
                       process->waitForExit(0ms).has_value();
            }) && !process->waitForExit(0ms).has_value();
        }
    }
    ~Tinyproxy() {
        if (process) process->stop(SIGTERM, 5s);
    }

    bool running = false;
    std::uint16_t port = 0;
    const std::filesystem::path log;

private:
    std::unique_ptr<test::HostProcess> process;
};

// The session's proxy resolver is GIO's default. Outside a GNOME session
// that is libproxy's, which takes the proxy from http_proxy; inside one it is
// GNOME's, which follows the desktop's proxy settings instead. The desktop is
// cleared before GIO first looks, so the test means the same on any desktop.
TEST(HttpProxy, ARequestGoesThroughTheProxyTheEnvironmentNames) {
    if (!std::filesystem::exists("/usr/bin/tinyproxy")) KLV_SKIP_OR_FAIL("tinyproxy is not installed");
    test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", nullptr);
    test::ScopedEnvironment resolverChoice("GIO_USE_PROXY_RESOLVER", nullptr);
    test::ScopedEnvironment exceptions("no_proxy", nullptr);
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    test::ServiceStub stub({.root = sandbox.path() / "service"});
    Tinyproxy proxy(sandbox.path());
    ASSERT_TRUE(proxy.running) << "tinyproxy did not start";
    test::ScopedEnvironment named("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port) + "/").c_str());

    HttpClient client({.userAgent = VararVault::userAgent()});
    std::optional<HttpResult> answer;
    client.get(stub.base() + "hello.txt", 10s, 1 << 20, [&](HttpResult result) { answer = std::move(result); });
    ASSERT_TRUE(test::waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->status, 200) << answer->error;
    EXPECT_EQ(answer->body, "hello\n");
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default()), "GLibproxyResolver");
    // tinyproxy logs the absolute address a client sends a proxy.
    const std::string forwarded = "GET " + stub.base() + "hello.txt HTTP/1.1";
    EXPECT_TRUE(test::waitFor([&] { return test::readFile(proxy.log).find(forwarded) != std::string::npos; }))
        << test::readFile(proxy.log);
    EXPECT_EQ(stub.requestedPaths(), std::vector<std::string>{"/hello.txt"});
}

}  // namespace
}  // namespace klv
