// The LAN remote as a phone on another machine sees it: two network
// namespaces made by the test, joined by a veth pair with the test's own
// addresses. The server's LAN listener is opened from a thread inside the
// first namespace, the client runs on threads inside the second, so traffic
// only ever crosses the test's own link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "common/Dict.h"
#include "support/RawClient.h"
#include "server/RunningServer.h"
#include "support/NetworkNamespaces.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv::test {
namespace {

constexpr const char* serverAddress = NamespacePair::stageAddress;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs one whole exchange from the phone's side and hands the raw answer out through the captured
// reference, which relies on runIn returning only after the function has ended. An empty result
// means the connection or the sending failed, or the server closed without a byte; a server that
// never closes gives "<timed out>" instead, so the two cases look different in a failed
// comparison.
std::string exchangeFromPhone(const NamespacePair& pair, std::uint16_t port, const std::string& raw) {
    std::string answer;
    NamespacePair::runIn(pair.phone, [&] {
        RawClient client(serverAddress, port);
        if (!client.connected() || !client.send(raw)) return;
        // Closing only the writing half tells the server that no more request bytes follow, while
        // the answer can still be read.
        client.shutdownWrite();
        answer = client.readUntilClosed().value_or("<timed out>");
    });
    return answer;
}

std::string get(std::string_view target, std::uint16_t port, const std::vector<std::string>& extraLines = {}) {
    std::string raw = "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + serverAddress + ":" + std::to_string(port) +
                      "\r\n";
    for (const std::string& line : extraLines) raw += line + "\r\n";
    return raw + "\r\n";
}

// Content-Length is taken from the body's byte count, so the server knows where the action ends:
// {"action":"next"} gives 17.
std::string post(std::string_view body, std::uint16_t port, const std::vector<std::string>& extraLines = {}) {
    std::string raw = "POST /__klv_remote_act HTTP/1.1\r\nHost: " + std::string(serverAddress) + ":" +
                      std::to_string(port) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const std::string& line : extraLines) raw += line + "\r\n";
    return raw + "\r\n" + std::string(body);
}

TEST(LanNamespaceTest, PhoneOnAnotherNetworkPairsReadsAndActs) {
    // The conditions are checked from the simplest to the one that changes the system, so the
    // message names the first thing that is lacking.
    if (geteuid() != 0) KLV_SKIP_OR_FAIL("making network namespaces needs root");
    if (!run("ip -V")) KLV_SKIP_OR_FAIL("the ip tool (iproute2) is not installed");
    NamespacePair pair;
    if (!pair.ready()) KLV_SKIP_OR_FAIL("network namespaces or veth links cannot be made here");

    TemporaryDirectory dir;
    writeFile(dir.path() / "web" / "visuals.html", "<html>index</html>");
    writeFile(dir.path() / "web" / "visuals" / "remote.html", "<html>remote</html>");
    writeFile(dir.path() / "web" / "visuals" / "js" / "remote.js", "remote();");
    // A short head time-out for the LAN listener: the idle phone at the end
    // waits for it rather than for the ten seconds phones get.
    constexpr std::chrono::milliseconds lanHeadTimeout{1500};
    RunningServer running(dir.path(), {.loopbackCandidates = {0}, .lanHeadTimeout = lanHeadTimeout});
    std::vector<std::string> actions;
    running.server.setOnRemoteAction([&](const std::string& action) { actions.push_back(action); });
    running.server.updateRemoteState(R"({"ready":true,"seq":9,"scene":"storm"})");

    Dict status;
    // On Linux a socket belongs to the network namespace of the thread that creates it, so the
    // remote has to be switched on from inside the stage namespace. Done on the test's own thread,
    // it would listen where the phone cannot reach it.
    NamespacePair::runIn(pair.stage, [&] { status = running.server.setLanRemoteEnabled(true); });
    ASSERT_EQ(status.value("enabled", false), true) << status.dump();
    // Inside the stage namespace the only usable interface is the test's link.
    EXPECT_EQ(status["ip"], serverAddress);
    const auto port = status["port"].get<std::uint16_t>();
    const std::string url = status["url"];
    const std::string key = url.substr(url.find("?k=") + 3);
    const std::string target = url.substr(url.find("/remote"));
    const std::string keyLine = "X-KLV-Remote-Key: " + key;

    const HttpResponse page = parseResponse(exchangeFromPhone(pair, port, get(target, port)));
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(page.body, "<html>remote</html>");
    // The key in the page's query does not carry over to the endpoints; each endpoint request has
    // to bring it in its own header.
    const HttpResponse state = parseResponse(exchangeFromPhone(pair, port, get("/__klv_remote_state", port, {keyLine})));
    EXPECT_EQ(state.body, R"({"ready":true,"seq":9,"scene":"storm"})");

    // Two ways of being unpaired: no key header at all, and the right key without its first
    // character, so matching only the key's tail is not enough.
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{}, std::vector<std::string>{"X-KLV-Remote-Key: " + key.substr(1)}}) {
        const HttpResponse refusedState = parseResponse(exchangeFromPhone(pair, port, get("/__klv_remote_state", port, lines)));
        EXPECT_EQ(refusedState.statusLine, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(refusedState.body, R"({"ok":false,"error":"Remote not paired"})");
        const HttpResponse refusedAction =
            parseResponse(exchangeFromPhone(pair, port, post(R"({"action":"blackout"})", port, lines)));
        EXPECT_EQ(refusedAction.statusLine, "HTTP/1.1 403 Forbidden");
    }
    const HttpResponse accepted = parseResponse(exchangeFromPhone(pair, port, post(R"({"action":"next"})", port, {keyLine})));
    EXPECT_EQ(accepted.body, R"({"ok":true})");
    // The reply may reach the phone before the callback has run, hence the wait. Finding exactly
    // "next" also shows that the refused "blackout" requests sent earlier were not passed on.
    ASSERT_TRUE(waitFor([&] { return !actions.empty(); }));
    EXPECT_EQ(actions, std::vector<std::string>{"next"});

    // visuals.html does exist in the web root, so its 404 comes from what the LAN listener is
    // willing to serve and not from a missing file. The dotted paths go out exactly as written,
    // since the raw client does not tidy them.
    for (const std::string path : {"/__klv_health", "/visuals.html", "/../visuals.html", "/visuals/../visuals.html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(parseResponse(exchangeFromPhone(pair, port, get(path, port))).statusLine, "HTTP/1.1 404 Not Found");
    }

    std::optional<std::string> idleAnswer;
    NamespacePair::runIn(pair.phone, [&] {
        RawClient idle(serverAddress, port);
        ASSERT_TRUE(idle.connected());
        // The bound is 8 times 1.5 s, so 12 s, which leaves room for a slow machine.
        idleAnswer = idle.readUntilClosed(lanHeadTimeout * 8);
    });
    // An empty string means closed without a byte, while an empty optional means still open at the
    // bound. A failed connection ends only the function above and leaves the optional empty, so it
    // fails here too.
    EXPECT_EQ(idleAnswer, std::optional<std::string>(""));
}

}  // namespace
}  // namespace klv::test
