// The router through real sockets: every route, exact status lines, header
// lines and bodies, the remote endpoints and the health report.
#include <gtest/gtest.h>

#include <thread>

#include "common/Dict.h"
#include "common/MainThread.h"
#include "server/RunningServer.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv::test {
namespace {

// The three lines every CORS answer carries, in this order.
constexpr std::string_view corsLines =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-KLV-Remote-Key\r\n";

// Searches from the start again after each replacement; the loop ends because the digits put in
// can't form a new placeholder. With port 8080, "localhost:{PORT}" becomes "localhost:8080".
std::string withPort(std::string text, std::uint16_t port) {
    const std::string placeholder = "{PORT}";
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, placeholder.size(), std::to_string(port));
    }
    return text;
}

// Gives a test its own web root, vault and server port, so that what one test pushes, queues or
// sets can't reach the next.
class ServerRoutesTest : public ::testing::Test {
protected:
    // The server comes last, after the files the vault reads; shows or songs added later could be
    // missing from the health counts.
    void SetUp() override {
        // "/" is expected to serve this page, while "/index.html" serves the differently worded
        // file below, so a mix-up of the two shows in the body.
        writeFile(dir.path() / "web" / "visuals.html", "<html>index</html>");
        writeFile(dir.path() / "web" / "visuals" / "remote.html", "<html>remote</html>");
        writeFile(dir.path() / "web" / "visuals" / "js" / "remote.js", "remote();");
        // One name in single quotes after a space, the other in double quotes without one: the
        // health test counts both, so the song list reader has to accept either form.
        writeFile(dir.path() / "web" / "visuals" / "js" / "config.js",
                  "songs = [{file: 'music/a.mp3'}, {file:\"music/b.ogg\"}];");
        writeFile(dir.path() / "web" / "music" / "a.mp3", "ID3");
        writeFile(dir.path() / "web" / "index.html", "<html>plain</html>");
        writeFile(dir.path() / "vault" / "Media" / "clip.webm", "WEBM");
        writeFile(dir.path() / "vault" / "Shows" / "one.klvshow", "{}");
        writeFile(dir.path() / "vault" / "Shows" / "two.klvshow", "{}");
        running = std::make_unique<RunningServer>(dir.path());
        ASSERT_NE(running->port, 0);
    }

    std::string send(const std::string& rawRequest) { return test::exchange(running->port, rawRequest); }

    // Declared before the server and so destroyed after it: the directory outlives the server and
    // the vault that use it.
    TemporaryDirectory dir;
    std::unique_ptr<RunningServer> running;
};

// Comparing the complete bytes means that a header line added, lost or moved fails the row, not
// just a wrong status.
struct ExactRow {
    std::string name;
    std::string request;   // "{PORT}" stands for the server's port
    std::string response;  // the complete expected bytes
};

TEST_F(ServerRoutesTest, AnswersEveryRouteWithExactBytes) {
    const std::string preflight = std::string("HTTP/1.1 204 No Content\r\n") +  // status
                                  "Content-Type: text/plain\r\n" +              //
                                  "Content-Length: 0\r\n" +                     // no body
                                  "Cache-Control: no-store\r\n" +               //
                                  std::string(corsLines) +                      // the preflight allows the remote
                                  "Connection: close\r\n\r\n";
    // A refused method still carries the CORS lines on the two remote endpoints, so a page from
    // another origin can read the 405; other paths answer without them.
    const std::string notAllowedCors = std::string("HTTP/1.1 405 Method Not Allowed\r\n") +
                                       "Content-Type: text/plain\r\n" + "Content-Length: 0\r\n" +
                                       "Cache-Control: no-store\r\n" + std::string(corsLines) +
                                       "Connection: close\r\n\r\n";
    const std::string notAllowed = "HTTP/1.1 405 Method Not Allowed\r\n"
                                   "Content-Type: text/plain\r\n"
                                   "Content-Length: 0\r\n"
                                   "Cache-Control: no-store\r\n"  // no CORS lines
                                   "Connection: close\r\n\r\n";
    const std::string notFound = "HTTP/1.1 404 Not Found\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "Content-Length: 9\r\n"
                                 "Cache-Control: no-store\r\n"
                                 "Connection: close\r\n\r\n"
                                 "Not Found";
    const std::string badRequest = "HTTP/1.1 400 Bad Request\r\n"
                                   "Content-Type: text/plain\r\n"
                                   "Content-Length: 0\r\n"
                                   "Cache-Control: no-store\r\n"
                                   "Connection: close\r\n\r\n";
    const std::string forbidden = "HTTP/1.1 403 Forbidden\r\n"
                                  "Content-Type: text/plain\r\n"
                                  "Content-Length: 9\r\n"
                                  "Cache-Control: no-store\r\n"  // no CORS lines
                                  "Connection: close\r\n\r\n"
                                  "Forbidden";
    // Headers alone, as a HEAD request gets them; the GET row appends the body. The length is 23
    // in both, the size of the initial state's JSON.
    const std::string state = std::string("HTTP/1.1 200 OK\r\n") +
                              "Content-Type: application/json; charset=utf-8\r\n" +
                              "Content-Length: 23\r\n" +  // {"ready":false,"seq":0}
                              "Cache-Control: no-store\r\n" + std::string(corsLines) + "Connection: close\r\n\r\n";
    // Takes the length from the body, so "WEBM" gives 4 and "<html>index</html>" gives 18.
    // Accept-Ranges is expected on files but not on the other answers.
    auto file = [](std::string_view type, std::string_view body) {
        return "HTTP/1.1 200 OK\r\n"
               "Content-Type: " + std::string(type) + "\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\n" +
               "Accept-Ranges: bytes\r\n"
               "Cache-Control: no-store\r\n"
               "Connection: close\r\n\r\n" + std::string(body);
    };
    const std::string index = file("text/html; charset=utf-8", "<html>index</html>");
    const std::string remote = file("text/html; charset=utf-8", "<html>remote</html>");

    const std::vector<ExactRow> rows = {
        {"preflight action", "OPTIONS /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", preflight},
        {"preflight state", "OPTIONS /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", preflight},
        {"options elsewhere", "OPTIONS /index.html HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notAllowed},
        {"state get", "GET /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n",
         state + R"({"ready":false,"seq":0})"},
        {"state head", "HEAD /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", state},
        {"state post", "POST /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notAllowedCors},
        {"action get", "GET /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notAllowedCors},
        {"post to a file", "POST /index.html HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notAllowed},
        {"delete", "DELETE / HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notAllowed},
        {"media", "GET /__klv_media/clip.webm HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", file("video/webm", "WEBM")},
        {"media missing", "GET /__klv_media/none.webm HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notFound},
        {"media dot dot", "GET /__klv_media/.. HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notFound},
        {"remote", "GET /remote HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", remote},
        {"remote slash", "GET /remote/ HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", remote},
        {"remote script", "GET /js/remote.js HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n",
         file("application/javascript; charset=utf-8", "remote();")},
        {"index", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", index},
        {"lower-case method", "get / HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", index},
        {"web root file", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n",
         file("text/html; charset=utf-8", "<html>plain</html>")},
        {"missing file", "GET /none.html HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", notFound},
        {"single token", "GET\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", badRequest},
        {"not UTF-8", "GET /\xff HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n", badRequest},
        {"host localhost", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", index},
        {"host localhost with port", "GET / HTTP/1.1\r\nHost: localhost:{PORT}\r\n\r\n", index},
        {"host loopback address", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", index},
        {"no host line", "GET / HTTP/1.0\r\n\r\n", index},
        {"rebound host name", "GET / HTTP/1.1\r\nHost: attacker.example:{PORT}\r\n\r\n", forbidden},
        {"rebound state", "GET /__klv_remote_state HTTP/1.1\r\nHost: attacker.example\r\n\r\n", forbidden},
        {"another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", forbidden},
        {"empty host", "GET / HTTP/1.1\r\nHost: \r\n\r\n", forbidden},
    };
    for (const ExactRow& row : rows) {
        SCOPED_TRACE(row.name);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The expected
        // answers hold no port, so the request alone needs filling in.
        EXPECT_EQ(send(withPort(row.request, running->port)), row.response);
    }
}

TEST_F(ServerRoutesTest, PushedStateIsServedAndEmptyPushIsIgnored) {
    running->server.updateRemoteState(R"({"ready":true,"seq":7})");
    // Has to follow the real push: if the empty text were taken, it would replace that state and
    // the GET below would find no body.
    running->server.updateRemoteState("");
    HttpResponse response = parseResponse(send(request("GET", "/__klv_remote_state", running->port)));
    EXPECT_EQ(response.body, R"({"ready":true,"seq":7})");
    EXPECT_EQ(response.header("Content-Length"), "22");
}

struct ActionRow {
    std::string name;
    std::string body;
    std::string status;
    std::string answer;
    std::string delivered;  // the action the callback receives, empty for none
};

TEST_F(ServerRoutesTest, RemoteActionsReachTheCallbackOnTheMainThreadInOrder) {
    std::vector<std::string> delivered;
    const std::thread::id mainThread = std::this_thread::get_id();
    bool offMainThread = false;
    // A call on a wrong thread sets a flag that stays set, for the check at the end. The locals
    // are shared without a lock, which holds only while the callback runs on the test's own
    // thread.
    running->server.setOnRemoteAction([&](const std::string& action) {
        offMainThread = offMainThread || std::this_thread::get_id() != mainThread;
        delivered.push_back(action);
    });

    // Each round adds three bytes and two code points, so the string has 384 bytes and 256 code
    // points but 128 characters. It passes and one "x" more is refused, which shows that the limit
    // counts composed characters.
    std::string composed128;
    for (int i = 0; i < 128; ++i) composed128 += "e\xCC\x81";  // e + combining acute: one character
    const std::string ok = R"({"ok":true})";
    const std::string missing = R"({"ok":false,"error":"Missing action"})";
    const std::string invalid = R"({"ok":false,"error":"Invalid action"})";
    // A numeric action counts as absent: 5 falls back to act, or gives "Missing action" without
    // one. A blank or overlong string gives "Invalid action". In the trimmed row the doubled
    // backslashes leave JSON escapes, which parsing turns into a newline, a tab and a no-break
    // space.
    const std::vector<ActionRow> rows = {
        {"action", R"({"action":"jam"})", "HTTP/1.1 200 OK", ok, "jam"},
        {"act only", R"({"act":"next"})", "HTTP/1.1 200 OK", ok, "next"},
        {"numeric action falls back to act", R"({"action":5,"act":"prev"})", "HTTP/1.1 200 OK", ok, "prev"},
        {"trimmed", "{\"action\":\" \\n\\tblackout\\u00a0 \"}", "HTTP/1.1 200 OK", ok, "blackout"},
        {"128 characters", R"({"action":")" + composed128 + R"("})", "HTTP/1.1 200 OK", ok, composed128},
        {"129 characters", R"({"action":"x)" + composed128 + R"("})", "HTTP/1.1 400 Bad Request", invalid, ""},
        {"only spaces", R"({"action":"   "})", "HTTP/1.1 400 Bad Request", invalid, ""},
        {"numeric without act", R"({"action":5})", "HTTP/1.1 400 Bad Request", missing, ""},
        {"not JSON", "action=jam", "HTTP/1.1 400 Bad Request", missing, ""},
        {"array", R"(["jam"])", "HTTP/1.1 400 Bad Request", missing, ""},
        {"empty body", "", "HTTP/1.1 400 Bad Request", missing, ""},
    };
    std::vector<std::string> expected;
    for (const ActionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Content-Length has to count bytes, not characters: the 128-character row sends 11 + 384
        // + 2 = 397. A smaller number would cut the JSON short.
        std::string raw = "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: " +
                          std::to_string(row.body.size()) + "\r\n\r\n" + row.body;
        HttpResponse response = parseResponse(send(raw));
        EXPECT_EQ(response.statusLine, row.status);
        EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
        // Refused actions carry the CORS line too, so a page from another origin can read the
        // reason.
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(response.body, row.answer);
        EXPECT_EQ(response.header("Content-Length"), std::to_string(row.answer.size()));
        if (!row.delivered.empty()) expected.push_back(row.delivered);
    }
    // Tasks run in the order they were queued: once the last one is in, every
    // earlier action that was going to arrive has arrived.
    ASSERT_TRUE(waitFor([&] { return delivered.size() >= expected.size(); }));
    // The wait also ends when more has arrived than expected, so this comparison catches a surplus
    // as well as a wrong order.
    EXPECT_EQ(delivered, expected);
    EXPECT_FALSE(offMainThread);
}

// A 200 answer means the action was accepted, not that the callback has run; destroying the server
// in between must cancel the delivery.
TEST_F(ServerRoutesTest, ActionQueuedBeforeTheServerIsGoneIsDropped) {
    bool called = false;
    running->server.setOnRemoteAction([&](const std::string&) { called = true; });
    HttpResponse response = parseResponse(
        send("POST /__klv_remote_act HTTP/1.1\r\nContent-Length: 16\r\n\r\n{\"action\":\"jam\"}"));
    // Fatal, because a refused action would leave the callback silent for the wrong reason.
    ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    running.reset();
    bool marker = false;
    // Queued after the action, so it runs after it: once marker is set, the action's own turn has
    // passed.
    postToMainThread([&] { marker = true; });
    ASSERT_TRUE(waitFor([&] { return marker; }));
    EXPECT_FALSE(called);
}

TEST_F(ServerRoutesTest, HealthReportDescribesTheServerAndTheVault) {
    // Set after the server has started, so the report has to reflect the current setting rather
    // than a copy made at the start.
    running->vault.settings().setOfflineMode(true);
    HttpResponse response = parseResponse(send(request("GET", "/__klv_health", running->port)));
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "");
    // Computed rather than fixed, since the number of digits in the port changes the body's
    // length.
    EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
    const Dict expected = {
        {"ok", true},
        {"app", "KLV Varar"},
        {"version", "2.0.0"},
        {"port", running->port},
        {"offlineMode", true},
        {"vaultShows", 2},
        {"cachedAudio", 1},  // a.mp3 ships in the web root, b.ogg is nowhere
        {"totalAudio", 2},
        {"lanRemoteEnabled", false},
        {"lanRemotePort", 0},
    };
    EXPECT_EQ(Dict::parse(response.body), expected);

    // HEAD must announce the length that GET would send, yet send no body. The two requests can be
    // compared because the test changes nothing between them.
    HttpResponse head = parseResponse(send(request("HEAD", "/__klv_health", running->port)));
    EXPECT_EQ(head.header("Content-Length"), std::to_string(response.body.size()));
    EXPECT_EQ(head.body, "");
}

}  // namespace
}  // namespace klv::test
