// The LAN stage remote through real sockets: switching on and off, the port
// choice, pairing and the LAN listener's limits. The LAN listener binds every
// IPv4 address, so 127.0.0.1 reaches it; no traffic goes anywhere else.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <fstream>
#include <set>
#include <sstream>

#include "common/Dict.h"
#include "server/RunningServer.h"
#include "support/PrivateNetwork.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv::test {
namespace {

// Compared byte for byte, so the order and spelling of the header lines matter as well as the
// body, whose length is the 40 announced.
constexpr std::string_view notPairedResponse =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Type: application/json; charset=utf-8\r\n"
    "Content-Length: 40\r\n"
    "Cache-Control: no-store\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-KLV-Remote-Key\r\n"
    "Connection: close\r\n"
    "\r\n"
    R"({"ok":false,"error":"Remote not paired"})";

// The ports this process listens on at every IPv4 address, read from /proc.
std::multiset<std::uint16_t> anyAddressListeningPorts() {
    // Descriptors that are sockets link to text such as "socket:[12345]". The cut starts after the
    // 8 leading characters and drops the closing bracket: 14 characters in all, less 9, leaves the
    // 5 digits of the inode.
    std::set<std::string> socketInodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[")) socketInodes.insert(target.substr(8, target.size() - 9));
    }
    // A multiset, so a second listener on the same port would show up as a second entry rather
    // than vanish.
    std::multiset<std::uint16_t> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The table covers the whole network namespace, so the inode is what ties a row to this
        // process. State 0A is a listening socket, and eight zeros before the colon mean it is
        // bound to every IPv4 address.
        if (state != "0A" || !local.starts_with("00000000:") || !socketInodes.contains(inode)) continue;
        // The port follows the 9 characters of address and colon, in hexadecimal: "00000000:C012"
        // gives 49170.
        ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

// Gives an empty key for the status of a remote that is off, whose link is empty.
std::string keyOf(const Dict& status) {
    const std::string url = status.value("url", "");
    const std::size_t at = url.find("?k=");
    return at == std::string::npos ? "" : url.substr(at + 3);
}

std::string post(std::string_view target, std::uint16_t port, std::string_view body,
                 const std::vector<std::string>& extraLines) {
    std::string raw = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const std::string& line : extraLines) raw += line + "\r\n";
    return test::exchange(port, raw + "\r\n" + std::string(body));
}

// Each test gets its own web root and server, with the LAN remote still off. The directory is
// declared before the server, so it is removed only after the server has been destroyed.
class LanRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.path() / "web" / "visuals.html", "<html>index</html>");
        writeFile(dir.path() / "web" / "visuals" / "remote.html", "<html>remote</html>");
        writeFile(dir.path() / "web" / "visuals" / "js" / "remote.js", "remote();");
        // A short head time-out for the LAN listener, so the idle test waits
        // for it rather than for the ten seconds phones get.
        running = std::make_unique<RunningServer>(
            dir.path(), LocalVararServer::Options{.loopbackCandidates = {0}, .lanHeadTimeout = lanHeadTimeout});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
        // server that did not start.
        ASSERT_NE(running->port, 0);
        running->server.setOnRemoteAction([this](const std::string& action) { actions.push_back(action); });
    }

    // On, on whatever candidate is free: other test programs' client sockets
    // may hold some of them for a moment.
    Dict switchOn() { return running->server.setLanRemoteEnabled(true); }

    static constexpr std::chrono::milliseconds lanHeadTimeout{1500};

    TemporaryDirectory dir;
    std::unique_ptr<RunningServer> running;
    std::vector<std::string> actions;
};

TEST_F(LanRemoteTest, OffUntilSwitchedOnAndOffAgain) {
    // Statuses are compared as whole objects, so an extra field or a leftover link, address or
    // port would fail the test.
    const Dict off{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}};
    EXPECT_EQ(running->server.lanRemoteStatus(), off);

    const Dict first = switchOn();
    ASSERT_EQ(first.value("enabled", false), true) << first.dump();
    const auto port = first["port"].get<std::uint16_t>();
    const std::string ip = first["ip"];
    const std::string key = keyOf(first);
    EXPECT_EQ(first["url"], "http://" + ip + ":" + std::to_string(port) + "/remote?k=" + key);
    // 22 Base64 characters carry 132 bits, which sets a floor of 128 bits without tying this test
    // to the exact key length.
    EXPECT_GE(key.size(), 22u);

    // Switching on twice must change nothing: the port and key stay as they are, and the listener
    // count below shows that no second socket was opened beside the first.
    const Dict second = switchOn();
    EXPECT_EQ(second, first);
    EXPECT_EQ(running->server.lanRemoteStatus(), first);
    EXPECT_EQ(anyAddressListeningPorts(), std::multiset<std::uint16_t>{port});

    const Dict health = Dict::parse(parseResponse(test::exchange(running->port, request("GET", "/__klv_health", running->port))).body);
    EXPECT_EQ(health["lanRemoteEnabled"], true);
    EXPECT_EQ(health["lanRemotePort"], port);
    // The health answer may tell that the remote is on and at which port, but the whole text is
    // searched to be sure the key is not in it.
    EXPECT_EQ(health.dump().find(key), std::string::npos);

    EXPECT_EQ(running->server.setLanRemoteEnabled(false), off);
    EXPECT_EQ(running->server.lanRemoteStatus(), off);
    // Checked straight after the call with no waiting, so switching off has to have closed the
    // listener by the time it returns.
    EXPECT_FALSE(isListening(port));
    EXPECT_TRUE(anyAddressListeningPorts().empty());

    // Phones paired before keep working when the remote comes back.
    const Dict again = switchOn();
    ASSERT_EQ(again.value("enabled", false), true);
    // Only the key is compared, since the port may be a different candidate this time.
    EXPECT_EQ(keyOf(again), key);
}

// The candidates are fixed ports that any other program's remote or client
// socket may hold, so the port choice is checked in a network of its own.
class LanRemotePortTest : public LanRemoteTest {
protected:
    // The private network has to be entered before the base class starts the server, because
    // sockets stay in the network where they were created.
    void SetUp() override {
        if (!enterPrivateNetwork()) {
            KLV_SKIP_OR_FAIL("needs CAP_SYS_ADMIN (root) for a private network namespace, "
                            "where no other program's socket can hold the fixed candidate ports");
        }
        LanRemoteTest::SetUp();
    }
};

// Takes the ten candidates from 49170 to 49179 one after another. With just the first one held the
// remote must land on 49171; with all ten held it must still come up, on a port outside that
// range.
TEST_F(LanRemotePortTest, TakesTheFirstFreeCandidateThenASystemPort) {
    asio::io_context context;
    std::vector<asio::ip::tcp::acceptor> squatters;
    for (std::uint16_t candidate = 49170; candidate <= 49179; ++candidate) {
        asio::ip::tcp::acceptor squatter(context);
        asio::error_code error;
        squatter.open(asio::ip::tcp::v4(), error);
        // Each step runs only if the one before succeeded, so the error that reaches the assertion
        // below is the first one and is not overwritten by a later call.
        if (!error) squatter.set_option(asio::socket_base::reuse_address(true), error);
        if (!error) squatter.bind({asio::ip::make_address_v4("127.0.0.1"), candidate}, error);
        if (!error) squatter.listen(4, error);
        ASSERT_FALSE(error) << candidate << ": " << error.message();
        squatters.push_back(std::move(squatter));
        if (candidate == 49170) {
            // With only the first candidate taken, the second is used.
            const Dict status = switchOn();
            EXPECT_EQ(status["port"], 49171);
            // Frees 49171 again, which the next pass of the loop has to bind itself.
            running->server.setLanRemoteEnabled(false);
        }
    }
    const Dict status = switchOn();
    ASSERT_EQ(status.value("enabled", false), true) << status.dump();
    const auto port = status["port"].get<std::uint16_t>();
    EXPECT_TRUE(port < 49170 || port > 49179) << port;
    EXPECT_NE(port, 0);
    // The link must name the port really in use and not the first candidate.
    EXPECT_NE(status["url"].get<std::string>().find(":" + std::to_string(port) + "/remote?k="), std::string::npos);
    EXPECT_TRUE(isListening(port));
}

TEST_F(LanRemoteTest, LanListenerNeedsTheKeyForStateAndActions) {
    const Dict status = switchOn();
    ASSERT_EQ(status.value("enabled", false), true);
    const auto lan = status["port"].get<std::uint16_t>();
    const std::string key = keyOf(status);
    const std::string body = R"({"action":"blackout"})";
    running->server.updateRemoteState(R"({"ready":true,"seq":4})");

    // Missing, wrong, too long and too short keys must all give the same bytes. The last two are
    // the real key with a character added or removed at the end, so a comparison that stops at the
    // shorter length would let one of them through.
    EXPECT_EQ(test::exchange(lan, request("GET", "/__klv_remote_state", lan)), notPairedResponse);
    EXPECT_EQ(test::exchange(lan, request("GET", "/__klv_remote_state", lan, {"X-KLV-Remote-Key: wrong"})),
              notPairedResponse);
    EXPECT_EQ(post("/__klv_remote_act", lan, body, {}), notPairedResponse);
    EXPECT_EQ(post("/__klv_remote_act", lan, body, {"X-KLV-Remote-Key: " + key + "A"}), notPairedResponse);
    EXPECT_EQ(post("/__klv_remote_act", lan, body, {"X-KLV-Remote-Key: " + key.substr(0, key.size() - 1)}),
              notPairedResponse);

    const HttpResponse state =
        parseResponse(test::exchange(lan, request("GET", "/__klv_remote_state", lan, {"X-KLV-Remote-Key: " + key})));
    EXPECT_EQ(state.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(state.body, R"({"ready":true,"seq":4})");
    // Uses another action than the refused requests, so the callback's record tells which of them
    // got through.
    const HttpResponse accepted =
        parseResponse(post("/__klv_remote_act", lan, R"({"action":"jam"})", {"X-KLV-Remote-Key: " + key}));
    EXPECT_EQ(accepted.body, R"({"ok":true})");
    // Actions reach the callback in order, so once "jam" is there the refused ones never will be.
    ASSERT_TRUE(waitFor([&] { return !actions.empty(); }));
    EXPECT_EQ(actions, std::vector<std::string>{"jam"});

    // Browsers send a preflight without the custom header, so it has to succeed without the key,
    // and its answer has to name X-KLV-Remote-Key or the browser would not send the real request.
    const HttpResponse preflight = parseResponse(test::exchange(lan, request("OPTIONS", "/__klv_remote_act", lan)));
    EXPECT_EQ(preflight.statusLine, "HTTP/1.1 204 No Content");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "Content-Type, X-KLV-Remote-Key");
    const HttpResponse page = parseResponse(test::exchange(lan, request("GET", "/remote?k=" + key, lan)));
    EXPECT_EQ(page.body, "<html>remote</html>");
    // Holding no key is not the reason for these refusals: they are 404 and not 403, as these
    // paths are not offered on the LAN listener at all.
    for (const std::string target : {"/__klv_health", "/visuals.html", "/../visuals.html", "/visuals/../visuals.html"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(parseResponse(test::exchange(lan, request("GET", target, lan))).statusLine,
                  "HTTP/1.1 404 Not Found");
    }
}

// On loopback the Origin header decides. A request without one, as ordinary programs send it, is
// accepted, and so is one from the server's own pages; a page from elsewhere would need the key.
// "null" is what browsers send for pages without a usable origin, such as sandboxed frames, and
// counts as foreign.
TEST_F(LanRemoteTest, LoopbackRefusesForeignPagesWithoutTheKey) {
    const std::uint16_t port = running->port;
    const std::string body = R"({"action":"blackout"})";
    EXPECT_EQ(post("/__klv_remote_act", port, body, {"Origin: http://evil.example"}), notPairedResponse);
    EXPECT_EQ(test::exchange(port, request("GET", "/__klv_remote_state", port, {"Origin: null"})), notPairedResponse);
    // The origin includes the port, so it has to be built from the one the system gave this
    // server.
    const std::string own = "Origin: http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(parseResponse(post("/__klv_remote_act", port, R"({"action":"own"})", {own})).body, R"({"ok":true})");
    EXPECT_EQ(parseResponse(post("/__klv_remote_act", port, R"({"action":"program"})", {})).body, R"({"ok":true})");
    // Waits for both accepted actions. The refused "blackout" was sent before them, so it would
    // stand first in the list had it been passed on.
    ASSERT_TRUE(waitFor([&] { return actions.size() == 2; }));
    EXPECT_EQ(actions, (std::vector<std::string>{"own", "program"}));
}

TEST_F(LanRemoteTest, IdleLanConnectionIsClosedWithoutAnAnswer) {
    const Dict status = switchOn();
    ASSERT_EQ(status.value("enabled", false), true);
    RawClient idle(status["port"].get<std::uint16_t>());
    ASSERT_TRUE(idle.connected());
    // The blank line that ends a request head is left out, so the server keeps waiting for the
    // rest. Having sent some bytes does not spare the connection from the time-out.
    ASSERT_TRUE(idle.send("GET /remote HTTP/1.1\r\nHost: 10.0.0.1\r\n"));
    // Nothing before the time-out, then a close without a byte; the bound on
    // the close is loose, since only a connection left open for good fails.
    EXPECT_FALSE(idle.readableWithin(lanHeadTimeout / 2));
    EXPECT_EQ(idle.readUntilClosed(lanHeadTimeout * 8), std::optional<std::string>(""));
}

}  // namespace
}  // namespace klv::test
