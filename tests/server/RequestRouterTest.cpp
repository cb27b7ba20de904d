// Routing decisions that no loopback socket reaches: the LAN listener's
// requests (the listener itself comes with the stage remote).
#include <gtest/gtest.h>

#include <cctype>

#include "server/FileResolver.h"
#include "server/RemotePairing.h"
#include "server/RequestRouter.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv::test {
namespace {

// Calls the router directly with a request head, a body, the LAN flag and a port, so no socket is
// involved and the decision can be examined as a value. The files are really written to disk,
// which lets a 404 in these tests mean a refusal and not an absent file.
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
        router = std::make_unique<RequestRouter>(*files, *vault, pairing);
    }

    // A request of a paired remote: it names the machine's LAN address (the
    // loopback Host rule does not apply) and sends the key.
    Route lan(const std::string& requestLine, const std::string& body = "") {
        // The head is passed without its closing blank line and the body separately. The last two
        // arguments say that the request came through the LAN listener, and on which port.
        return router->route(requestLine + "\r\nHost: 192.168.1.20:49170\r\nX-KLV-Remote-Key: " + pairing.key(), body,
                             true, 49170);
    }

    // The order matters: web is computed from dir, the resolver is built from the vault, and the
    // router from both and the pairing. Destruction runs the other way round, so the router goes
    // first.
    TemporaryDirectory dir;
    RemotePairing pairing;
    const std::filesystem::path web = dir.path() / "web";
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<FileResolver> files;
    std::unique_ptr<RequestRouter> router;
};

// Every request here carries the right key, so a 404 shows that the key does not widen what the
// LAN listener offers. The index page and the media clip both exist and are still refused.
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
        // The route is a variant: a refusal arrives as a SimpleAnswer with its status, while a
        // served file arrives as a FileAnswer naming the path on disk. Asserting the alternative
        // first keeps std::get from throwing.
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
    // A known page asked for with the wrong method gives 405 rather than the 404 of an unknown
    // path. It carries no cross-origin headers, unlike the refusals from the remote endpoints.
    Route post = lan("POST /remote HTTP/1.1");
    ASSERT_TRUE(std::holds_alternative<SimpleAnswer>(post));
    EXPECT_EQ(std::get<SimpleAnswer>(post).status, "405 Method Not Allowed");
    EXPECT_FALSE(std::get<SimpleAnswer>(post).cors);
}

// From the LAN the key is always required, and an Origin header naming the loopback page does not
// replace it. On loopback it is required only when an Origin is present that differs from the
// server's own, and there a foreign page with the right key is admitted.
TEST_F(RequestRouterTest, RemoteEndpointsNeedTheKeyFromTheLanAndFromForeignPages) {
    struct Row {
        std::string name;
        bool isLanOnly;
        std::string extraLines;  // each ending in CR LF; "{KEY}" stands for the key
        bool admitted;
    };
    const std::vector<Row> rows = {
        {"lan with key", true, "X-KLV-Remote-Key: {KEY}\r\n", true},
        {"lan key with spaces around", true, "x-klv-remote-key:   {KEY}  \r\n", true},
        {"lan without key", true, "", false},
        {"lan with wrong key", true, "X-KLV-Remote-Key: {KEY}x\r\n", false},
        {"lan with empty key", true, "X-KLV-Remote-Key:\r\n", false},
        {"lan with own origin and no key", true, "Origin: http://127.0.0.1:49152\r\n", false},
        {"loopback program without origin", false, "", true},
        {"loopback own page", false, "Origin: http://127.0.0.1:49152\r\n", true},
        {"loopback foreign page", false, "Origin: http://evil.example\r\n", false},
        {"loopback null origin", false, "Origin: null\r\n", false},
        {"loopback own origin other port", false, "Origin: http://127.0.0.1:49153\r\n", false},
        {"loopback localhost origin", false, "Origin: http://localhost:49152\r\n", false},
        {"loopback foreign page with key", false, "Origin: http://evil.example\r\nX-KLV-Remote-Key: {KEY}\r\n", true},
        {"loopback foreign page wrong key", false, "Origin: http://evil.example\r\nX-KLV-Remote-Key: nope\r\n", false},
    };
    for (const Row& row : rows) {
        std::string extra = row.extraLines;
        // The key is random for each pairing, so the rows hold a 5-character marker that is
        // replaced here. Rows without it go through unchanged.
        if (std::size_t at = extra.find("{KEY}"); at != std::string::npos) extra.replace(at, 5, pairing.key());
        const std::string host = row.isLanOnly ? "192.168.1.20:49170" : "127.0.0.1:49152";
        const std::uint16_t port = row.isLanOnly ? 49170 : 49152;
        for (const std::string requestLine : {"GET /__klv_remote_state HTTP/1.1", "POST /__klv_remote_act HTTP/1.1"}) {
            SCOPED_TRACE(row.name + ": " + requestLine);
            // Each extra line brings its own CR LF, so the final Accept line completes the head in
            // every row, even when there are no extra lines.
            const std::string head = requestLine + "\r\nHost: " + host + "\r\n" + extra + "Accept: */*";
            Route route = router->route(head, R"({"action":"blackout"})", row.isLanOnly, port);
            // An admitted request gives a state or action answer, depending on the endpoint, so it
            // is enough that it is not a SimpleAnswer.
            if (row.admitted) {
                EXPECT_FALSE(std::holds_alternative<SimpleAnswer>(route));
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<SimpleAnswer>(route));
            const SimpleAnswer& refused = std::get<SimpleAnswer>(route);
            EXPECT_EQ(refused.status, "403 Forbidden");
            EXPECT_EQ(refused.body, R"({"ok":false,"error":"Remote not paired"})");
            EXPECT_EQ(refused.mime, "application/json; charset=utf-8");
            // Without the cross-origin headers, a browser would hide the refusal from the page's
            // script, which could then not tell "not paired" from a network failure.
            EXPECT_TRUE(refused.cors);
        }
    }
}

// A browser adds no custom header when it opens a link, loads a script or sends a preflight, so
// demanding the key here would keep the remote page from ever starting.
TEST_F(RequestRouterTest, PreflightAndFilesNeedNoKey) {
    for (const std::string requestLine : {"OPTIONS /__klv_remote_act HTTP/1.1", "OPTIONS /__klv_remote_state HTTP/1.1",
                                          "GET /remote HTTP/1.1", "GET /js/remote.js HTTP/1.1"}) {
        SCOPED_TRACE(requestLine);
        Route route = router->route(requestLine + "\r\nHost: 10.0.0.2:49170", "", true, 49170);
        // Two outcomes are right here: the preflights give a SimpleAnswer with 204, and the files
        // a FileAnswer. A 403 or 404 would also be a SimpleAnswer, so its status is what catches a
        // refusal.
        if (auto* simple = std::get_if<SimpleAnswer>(&route)) EXPECT_EQ(simple->status, "204 No Content");
        else EXPECT_TRUE(std::holds_alternative<FileAnswer>(route));
    }
}

TEST(RemotePairingTest, KeysAreLongRandomAndUrlSafe) {
    RemotePairing first;
    RemotePairing second;
    EXPECT_NE(first.key(), second.key());
    // 192 bits in Base64 without padding.
    EXPECT_EQ(first.key().size(), 32u);
    // Letters, digits, "-" and "_" need no escaping in a link's query, so the key can be put after
    // "?k=" as it is. The cast is needed because isalnum is undefined for negative char values.
    for (char c : first.key()) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << first.key();
    }
    EXPECT_TRUE(first.matches(first.key()));
    EXPECT_FALSE(first.matches(second.key()));
    // A key with its first character missing and an empty one must both fail, so neither a partial
    // match nor an absent header value passes as paired.
    EXPECT_FALSE(first.matches(first.key().substr(1)));
    EXPECT_FALSE(first.matches(""));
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
