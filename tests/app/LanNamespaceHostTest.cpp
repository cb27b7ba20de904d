// The real host as a phone on the venue network sees it: the host runs in a
// network namespace of the test's own, the phone is a client in a second one,
// and the console page reports what reached it through its remote state.
#include <gtest/gtest.h>

#include <signal.h>

#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/NetworkNamespaces.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::NamespacePair;

// Sends one raw request from inside the named namespace and returns what the server sends until it
// closes. The result is empty when connecting or sending fails, and a read that gives no value
// becomes "<timed out>", so a failed comparison shows which of these happened.
std::string exchangeIn(const std::string& netns, const std::string& address, std::uint16_t port,
                       const std::string& raw) {
    std::string answer;
    NamespacePair::runIn(netns, [&] {
        test::RawClient client(address, port);
        if (!client.connected() || !client.send(raw)) return;
        // Only the sending side is closed. The server learns that no more input follows, while the
        // answer can still be read.
        client.shutdownWrite();
        answer = client.readUntilClosed().value_or("<timed out>");
    });
    return answer;
}

// Without a line break find gives npos and substr returns the whole text, so "<timed out>" passes
// through unchanged.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string body(const std::string& answer) {
    // The four characters skipped below are the blank line's two CR LF pairs. An answer without
    // them yields an empty body.
    const auto start = answer.find("\r\n\r\n");
    return start == std::string::npos ? "" : answer.substr(start + 4);
}

TEST(LanNamespaceHostTest, PhoneInAnotherNamespaceDrivesTheConsole) {
    if (geteuid() != 0) KLV_SKIP_OR_FAIL("making network namespaces needs root");
    std::string ipTool;
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (ipTool.empty() && std::filesystem::exists(candidate)) ipTool = candidate;
    }
    if (ipTool.empty()) KLV_SKIP_OR_FAIL("the ip tool (iproute2) is not installed");
    NamespacePair pair;
    if (!pair.ready()) KLV_SKIP_OR_FAIL("network namespaces or veth links cannot be made here (iproute2 missing?)");

    test::TemporaryDirectory sandbox;
    const auto vault = sandbox.path() / "vault";
    // The setting has to be on disk before the host starts, because the test waits for a second,
    // LAN listener without switching it on by any other means.
    test::writeFile(vault / "settings.json", R"({"lanRemoteEnabled":true})");
    const auto binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/bridge");
    test::HostProcess host({ipTool, "netns", "exec", pair.stage, binary.string()},
                           {{"KLV_VARAR_VAULT_DIR", vault.string()},
                            {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                            {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                            {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_TRUE(test::waitFor([&] { return host.listeningPorts().size() == 2; }, 30s)) << host.output();

    // The loopback listener answers the health check; the LAN listener does not.
    std::uint16_t loopback = 0;
    // Zero is never a listening port, so the assertions after the loop catch a role that no
    // candidate filled. If both ports answered 200, this one would stay 0.
    std::uint16_t lan = 0;
    for (std::uint16_t candidate : host.listeningPorts()) {
        const std::string answer = exchangeIn(pair.stage, "127.0.0.1", candidate,
                                              "GET /__klv_health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        (statusLine(answer) == "HTTP/1.1 200 OK" ? loopback : lan) = candidate;
    }
    ASSERT_NE(loopback, 0);
    ASSERT_NE(lan, 0);
    // Fetches a fresh state over loopback on each call. No key header is sent here, unlike the
    // phone's request for the same path.
    const auto pageState = [&] {
        return Dict::parse(body(exchangeIn(pair.stage, "127.0.0.1", loopback,
                                           "GET /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")),
                           nullptr, false);
    };
    Dict report;
    // The assignment inside the condition keeps the last polled state in report for the failure
    // message and the lookups below.
    ASSERT_TRUE(test::waitFor([&] { return (report = pageState()).value("done", false); }, 30s)) << report.dump();
    Dict status;
    for (const Dict& entry : report["replies"]) {
        if (entry["name"] == "lanStatus") status = entry["value"]["ok"];
    }
    ASSERT_EQ(status.value("enabled", false), true) << report.dump();
    EXPECT_EQ(status["ip"], NamespacePair::stageAddress);
    EXPECT_EQ(status["port"], lan);
    const std::string url = status["url"];
    // The key is all that follows "?k=", while the target runs from "/remote" to the end and so
    // keeps the query. An address ending in /remote?k=abc gives the key abc and the target
    // /remote?k=abc.
    const std::string key = url.substr(url.find("?k=") + 3);
    const std::string target = url.substr(url.find("/remote"));

    const std::string hostLine = std::string("Host: ") + NamespacePair::stageAddress + "\r\n";
    const auto phone = [&](const std::string& raw) {
        return exchangeIn(pair.phone, NamespacePair::stageAddress, lan, raw);
    };
    // keyLine is either a complete header line with its own line ending or an empty string, which
    // sends the request with no key header at all.
    const auto act = [&](const std::string& action, const std::string& keyLine) {
        const std::string json = Dict{{"action", action}}.dump();
        return statusLine(phone("POST /__klv_remote_act HTTP/1.1\r\n" + hostLine + keyLine +
                                "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json));
    };
    EXPECT_EQ(statusLine(phone("GET " + target + " HTTP/1.1\r\n" + hostLine + "\r\n")), "HTTP/1.1 200 OK");
    const std::string keyLine = "X-KLV-Remote-Key: " + key + "\r\n";
    const Dict remoteState = Dict::parse(body(phone("GET /__klv_remote_state HTTP/1.1\r\n" + hostLine + keyLine + "\r\n")),
                                         nullptr, false);
    EXPECT_EQ(remoteState.value("done", false), true);
    EXPECT_EQ(act("scene:unpaired", ""), "HTTP/1.1 403 Forbidden");
    // The wrong key is the right one with an x in front, so a check that only looked for the key
    // somewhere in the header would be caught.
    EXPECT_EQ(act("scene:wrong", "X-KLV-Remote-Key: x" + key + "\r\n"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(act("scene:paired", keyLine), "HTTP/1.1 200 OK");
    // Both refused actions were sent before the accepted one, so comparing the whole array also
    // shows that neither of them reached the page.
    ASSERT_TRUE(test::waitFor([&] { return !(report = pageState())["remoteActions"].empty(); }, 20s));
    EXPECT_EQ(report["remoteActions"], Dict::array({"scene:paired"}));

    // The health path gave 200 on loopback, so a 404 here shows that the two listeners serve
    // different paths.
    for (const std::string path : {"/__klv_health", "/visuals.html", "/../visuals.html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(statusLine(phone("GET " + path + " HTTP/1.1\r\n" + hostLine + "\r\n")), "HTTP/1.1 404 Not Found");
    }
    // Starts without a value so that a failed connection or a timed-out read differs from an empty
    // answer. The test passes only if the phone connects and the host closes the silent connection
    // within 15 seconds without sending a byte.
    std::optional<std::string> idleAnswer;
    NamespacePair::runIn(pair.phone, [&] {
        test::RawClient idle(NamespacePair::stageAddress, lan);
        if (idle.connected()) idleAnswer = idle.readUntilClosed(15s);
    });
    EXPECT_EQ(idleAnswer, std::optional<std::string>(""));

    host.signal(SIGTERM);
    EXPECT_TRUE(host.waitForExit(20s).has_value());
}

}  // namespace
}  // namespace klv
