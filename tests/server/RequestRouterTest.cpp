// Routing decisions that no loopback socket reaches: the LAN listener's
// requests (the listener itself comes with the stage remote).
#include <gtest/gtest.h>

#include "server/FileResolver.h"
#include "server/RequestRouter.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv::test {
namespace {

class RequestRouterTest : public ::testing::Test {
protected:
    RequestRouterTest() {
        writeFile(web / "visuals.html", "index");
        writeFile(web / "visuals" / "remote.html", "remote");
        writeFile(web / "visuals" / "js" / "remote.js", "remote();");
        writeFile(web / "img" / "zendal-logo.webp", "RIFF");
        writeFile(dir.path() / "vault" / "Media" / "clip.webm", "WEBM");
        vault = std::make_unique<VararVault>(VararVault::Options{web, dir.path() / "vault"});
        files = std::make_unique<FileResolver>(web, *vault);
        router = std::make_unique<RequestRouter>(*files, *vault);
    }

    Route lan(const std::string& requestLine, const std::string& body = "") {
        // Remotes name the machine's LAN address; the loopback Host rule does not apply.
        return router->route(requestLine + "\r\nHost: 192.168.1.20:49170", body, true, 49170);
    }

    TemporaryDirectory dir;
    const std::filesystem::path web = dir.path() / "web";
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<FileResolver> files;
    std::unique_ptr<RequestRouter> router;
};

TEST_F(RequestRouterTest, LanListenerReachesOnlyTheRemoteFilesAndEndpoints) {
    struct Row {
        std::string name;
        std::string requestLine;
        std::string file;  // web-root-relative file served, empty for 404
    };
    const std::vector<Row> rows = {
        {"root", "GET / HTTP/1.1", "visuals/remote.html"},
        {"remote", "GET /remote HTTP/1.1", "visuals/remote.html"},
        {"remote slash", "GET /remote/ HTTP/1.1", "visuals/remote.html"},
        {"remote page path", "GET /visuals/remote.html HTTP/1.1", "visuals/remote.html"},
        {"script", "GET /js/remote.js HTTP/1.1", "visuals/js/remote.js"},
        {"script path", "HEAD /visuals/js/remote.js HTTP/1.1", "visuals/js/remote.js"},
        {"logo", "GET /img/zendal-logo.webp HTTP/1.1", "img/zendal-logo.webp"},
        {"index page", "GET /visuals.html HTTP/1.1", ""},
        {"health", "GET /__klv_health HTTP/1.1", ""},
        {"media", "GET /__klv_media/clip.webm HTTP/1.1", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Route route = lan(row.requestLine);
        if (row.file.empty()) {
            ASSERT_TRUE(std::holds_alternative<SimpleAnswer>(route));
            EXPECT_EQ(std::get<SimpleAnswer>(route).status, "404 Not Found");
        } else {
            ASSERT_TRUE(std::holds_alternative<FileAnswer>(route));
            EXPECT_EQ(std::get<FileAnswer>(route).file, web / row.file);
        }
    }
}

TEST_F(RequestRouterTest, LanListenerAnswersTheRemoteEndpoints) {
    EXPECT_TRUE(std::holds_alternative<RemoteStateAnswer>(lan("GET /__klv_remote_state HTTP/1.1")));
    Route action = lan("POST /__klv_remote_act HTTP/1.1", R"({"action":"jam"})");
    ASSERT_TRUE(std::holds_alternative<RemoteActionAnswer>(action));
    EXPECT_EQ(std::get<RemoteActionAnswer>(action).action, "jam");
    Route post = lan("POST /remote HTTP/1.1");
    ASSERT_TRUE(std::holds_alternative<SimpleAnswer>(post));
    EXPECT_EQ(std::get<SimpleAnswer>(post).status, "405 Method Not Allowed");
    EXPECT_FALSE(std::get<SimpleAnswer>(post).cors);
}

TEST(LoopbackHostTest, AcceptsOnlyLoopbackNamesWithTheRightPort) {
    struct Row {
        std::string host;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"127.0.0.1", true},        {"127.0.0.1:49152", true},   {"localhost", true},
        {"localhost:49152", true},  {"LOCALHOST:49152", true},   {"127.0.0.1:49153", false},
        {"127.0.0.1:", false},      {"localhost.:49152", false}, {"127.0.0.2", false},
        {"evil.example", false},    {"[::1]:49152", false},      {"", false},
        {"127.0.0.1:049152", false}, {"localhost:49152:49152", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(isAcceptedLoopbackHost(row.host, 49152), row.accepted);
    }
}

}  // namespace
}  // namespace klv::test
