/*
 * Checks where a request ends and what the server does when it ends badly. Two groups call the
 * header parser and the response builder directly; the rest start a real server on loopback and
 * write raw bytes to it, so that splits, missing bytes, half-closes and resets can be placed
 * exactly. Most requests ask for a file that does not exist, because the fixed 404 answer can then
 * be compared byte for byte. The tests that stop the server or reset a connection first wait until
 * the server has reached the state in question, as the result would otherwise depend on timing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/MainThread.h"
#include "server/HttpHead.h"
#include "server/LocalVararServer.h"
#include "server/SimpleResponse.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

// Compared whole, so the order of the lines counts. Content-Length is the nine characters of "Not
// Found".
constexpr std::string_view notFoundResponse =
    "HTTP/1.1 404 Not Found\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 9\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Not Found";

constexpr std::string_view payloadTooLargeResponse =
    "HTTP/1.1 413 Payload Too Large\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 17\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Payload Too Large";

// The head is given without the blank line that ends it, and expected is 0 wherever no usable
// length is found.
struct ContentLengthRow {
    const char* name;
    std::string head;
    std::int64_t expected;
};

TEST(ParseContentLength, Cases) {
    // 0 stands both for no body and for a value that cannot be used: negative, fractional or too
    // large for 64 bits. Such a value does not end the search, so "abc" followed by 7 gives 7. A
    // byte that is not UTF-8 voids the whole head, even in another header. The limit on the body
    // is not applied here, which is why 65537 comes back unchanged.
    const ContentLengthRow rows[] = {
        {"no header", "GET / HTTP/1.1\r\nHost: a", 0},
        {"request line only", "POST / HTTP/1.1", 0},
        {"lower case with spaces", "POST / HTTP/1.1\r\ncontent-length:   12", 12},
        {"tabs around value", "POST / HTTP/1.1\r\nContent-Length:\t7\t\r\nX: y", 7},
        {"first positive value wins", "POST / HTTP/1.1\r\nContent-Length: abc\r\nContent-Length: 7", 7},
        {"negative", "POST / HTTP/1.1\r\nContent-Length: -5", 0},
        {"explicit plus", "POST / HTTP/1.1\r\nContent-Length: +8", 8},
        {"zero then positive", "POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 4", 4},
        {"request line is skipped", "Content-Length: 9\r\nHost: a", 0},
        {"overflow", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999", 0},
        {"decimal point", "POST / HTTP/1.1\r\nContent-Length: 1.5", 0},
        {"not UTF-8", "POST / HTTP/1.1\r\nX: \xff\r\nContent-Length: 3", 0},
        {"above the cap is still reported", "POST / HTTP/1.1\r\nContent-Length: 65537", 65537},
    };
    for (const ContentLengthRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseContentLength(row.head), row.expected);
    }
}

TEST(BuildSimpleResponse, HeadLinesInOrder) {
    EXPECT_EQ(buildSimpleResponse("404 Not Found", "Not Found", "text/plain"), notFoundResponse);
    // Without an explicit length the size of the body is announced, here 0. The last argument adds
    // the three Access-Control lines, between Cache-Control and Connection.
    EXPECT_EQ(buildSimpleResponse("204 No Content", "", "text/plain", std::nullopt, true),
              "HTTP/1.1 204 No Content\r\n"
              "Content-Type: text/plain\r\n"
              "Content-Length: 0\r\n"
              "Cache-Control: no-store\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
              "Access-Control-Allow-Headers: Content-Type, X-KLV-Remote-Key\r\n"
              "Connection: close\r\n"
              "\r\n");
    // The given length replaces the body's own: 42 is announced although the body is empty.
    EXPECT_EQ(buildSimpleResponse("200 OK", "", "application/json", 42),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 42\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
}

class HttpFramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server is handed a reference to the vault, so the vault is created first and, being
        // declared earlier, destroyed last.
        vault = std::make_unique<VararVault>(VararVault::Options{sandbox.path() / "web", sandbox.path() / "vault"});
        server = std::make_unique<LocalVararServer>(sandbox.path() / "web", *vault,
                                                    LocalVararServer::Options{.loopbackCandidates = {0}});
        // The only candidate is port 0, which lets the system choose a free port, so runs side by
        // side do not collide. start() returns the port in use, and 0 means failure.
        port = server->start();
        ASSERT_NE(port, 0);
    }

    test::TemporaryDirectory sandbox;
    std::unique_ptr<VararVault> vault;
    std::unique_ptr<LocalVararServer> server;
    std::uint16_t port = 0;
};

TEST_F(HttpFramingTest, AnswersARequestWithoutBodyAsSoonAsTheHeadIsComplete) {
    test::RawClient client(port);
    ASSERT_TRUE(client.send("GET /missing.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // The client keeps its side open: the answer must not wait for it.
    EXPECT_EQ(client.readUntilClosed(), std::string(notFoundResponse));
}

TEST_F(HttpFramingTest, AssemblesAHeadSentOneBytePerPacket) {
    test::RawClient client(port);
    const std::string request = "GET /missing.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (char byte : request) {
        ASSERT_TRUE(client.send(std::string_view(&byte, 1)));
        // The pause makes it likely that each byte arrives on its own, so the blank line that ends
        // the head is spread over several reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(client.readUntilClosed(), std::string(notFoundResponse));
}

TEST_F(HttpFramingTest, WaitsForTheAnnouncedBody) {
    test::RawClient client(port);
    ASSERT_TRUE(client.send("GET /missing.txt HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345"));
    // Only 5 of the 10 announced bytes are there, so silence is the right result.
    EXPECT_FALSE(client.readableWithin(std::chrono::milliseconds(300)));
    // The first five bytes complete the body; what follows them does not change the answer.
    ASSERT_TRUE(client.send("67890extra bytes are ignored"));
    EXPECT_EQ(client.readUntilClosed(), std::string(notFoundResponse));
}

TEST_F(HttpFramingTest, AnswersAHalfClosedPartialBody) {
    test::RawClient client(port);
    ASSERT_TRUE(client.send("GET /missing.txt HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345"));
    // Closing the sending side means no more bytes can come, so the server answers with the body
    // it has.
    client.shutdownWrite();
    EXPECT_EQ(client.readUntilClosed(), std::string(notFoundResponse));
}

TEST_F(HttpFramingTest, ContentLengthLimit) {
    // 65536 is the largest body accepted; one byte more is refused below.
    std::string atLimit = "GET /missing.txt HTTP/1.1\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'x');
    EXPECT_EQ(test::exchange(port, atLimit), notFoundResponse);

    test::RawClient client(port);
    ASSERT_TRUE(client.send("POST /upload HTTP/1.1\r\nContent-Length: 65537\r\n\r\n"));
    // Fewer than half of the announced bytes are sent, so the refusal must come from the header
    // alone. It must also arrive whole although the client has sent body data, since closing with
    // unread data could reset the connection and lose the answer.
    ASSERT_TRUE(client.send(std::string(30000, 'x')));
    EXPECT_EQ(client.readUntilClosed(), std::string(payloadTooLargeResponse));
}

TEST_F(HttpFramingTest, ClosesWithoutAnswerWhenNoHeadArrivesWithin131072Bytes) {
    test::RawClient client(port);
    // One byte over the limit and no blank line among them.
    ASSERT_TRUE(client.send(std::string(131073, 'a')));
    EXPECT_EQ(client.readUntilClosed(), "");
}

TEST_F(HttpFramingTest, ClosesWithoutAnswerWhenThePeerFinishesBeforeTheHead) {
    // The Host line is ended, but the blank line after it is missing, so the head is never
    // complete.
    EXPECT_EQ(test::exchange(port, "GET /missing.txt HTTP/1.1\r\nHost: a\r\n"), "");
}

TEST_F(HttpFramingTest, HundredsOfConcurrentConnectionsAreEachAnswered) {
    std::vector<std::thread> clients;
    // Atomic because up to 200 threads add to it; it is compared only after all of them have been
    // joined.
    std::atomic<int> answered{0};
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back([&] {
            if (test::exchange(port, "GET /missing.txt HTTP/1.1\r\n\r\n") == notFoundResponse) ++answered;
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(answered, 200);
}

TEST_F(HttpFramingTest, StopClosesTheListener) {
    server->stop();
    EXPECT_FALSE(test::isListening(port));
}

// The server's end of the client's connection has been accepted and holds no
// unread byte: whatever the client sent is in the server's hands.
bool serverHasRead(std::uint16_t serverPort, const test::RawClient& client) {
    // No entry means the connection is not known yet and counts as not read. Inode "0" belongs to
    // a socket that no process holds, either not accepted yet or already let go.
    const std::optional<test::TcpSocketEntry> entry = test::loopbackSocket(serverPort, client.localPort());
    return entry && entry->inode != "0" && entry->unreadBytes == 0;
}

TEST_F(HttpFramingTest, StopClosesAConnectionStillWaitingForItsBody) {
    test::RawClient client(port);
    ASSERT_TRUE(client.send("POST /missing.txt HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
    // Otherwise stop() could run before the connection was accepted, and the test would not reach
    // the wait for the body.
    ASSERT_TRUE(test::waitFor([&] { return serverHasRead(port, client); }));
    server->stop();
    EXPECT_EQ(client.readUntilClosed(), "") << "closed without an answer";
}

TEST_F(HttpFramingTest, StopCutsAnAnswerInProgressShort) {
    // Far more than the loopback's socket buffers hold, so the answer cannot
    // be complete before the client reads on.
    const std::size_t fileSize = 48u << 20;
    test::writeFile(sandbox.path() / "web" / "large.bin", std::string(fileSize, 'x'));
    test::RawClient client(port);
    ASSERT_TRUE(client.send(test::request("GET", "/large.bin", port)));
    // Makes sure that sending has begun before the server is stopped.
    ASSERT_FALSE(client.readSome(4096).empty());
    server->stop();
    const std::optional<std::string> rest = client.readUntilClosed(std::chrono::seconds(30));
    ASSERT_TRUE(rest.has_value());
    // At most 4096 bytes were read before, and the head counts too, so a complete answer would
    // leave more than fileSize - 4096 bytes here.
    EXPECT_LT(rest->size(), fileSize - 4096);
}

TEST_F(HttpFramingTest, RequestCutOffByAResetIsNotAnswered) {
    std::vector<std::string> actions;
    server->setOnRemoteAction([&](const std::string& action) { actions.push_back(action); });
    test::RawClient client(port);
    // A complete action as far as it goes, but shorter than announced.
    const std::string body = R"({"action":"jam"})";
    // The body has 16 bytes and 24 are announced, so the server goes on waiting although the JSON
    // is already complete.
    ASSERT_TRUE(client.send("POST /__klv_remote_act HTTP/1.1\r\nContent-Length: " + std::to_string(body.size() + 8) +
                            "\r\n\r\n" + body));
    // Asked for now, because the socket is gone after the reset and the port is needed to find the
    // server's end.
    const std::uint16_t clientPort = client.localPort();
    // A reset can discard bytes the server has not read yet; waiting makes sure it holds the whole
    // action when the connection breaks.
    ASSERT_TRUE(test::waitFor([&] { return serverHasRead(port, client); }));
    client.reset();
    // Once the server has let go of its end, an answer would have queued the
    // action before the marker below.
    ASSERT_TRUE(test::waitFor([&] {
        const std::optional<test::TcpSocketEntry> entry = test::loopbackSocket(port, clientPort);
        return !entry || entry->inode == "0";
    }));
    bool marker = false;
    postToMainThread([&] { marker = true; });
    ASSERT_TRUE(test::waitFor([&] { return marker; }));
    EXPECT_TRUE(actions.empty());

    // An orderly end of sending still gets the partial body answered.
    test::RawClient halfClosing(port);
    ASSERT_TRUE(halfClosing.send("POST /__klv_remote_act HTTP/1.1\r\nContent-Length: " +
                                 std::to_string(body.size() + 8) + "\r\n\r\n" + body));
    halfClosing.shutdownWrite();
    const std::optional<std::string> answer = halfClosing.readUntilClosed();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 200 OK\r\n")) << *answer;
    ASSERT_TRUE(test::waitFor([&] { return !actions.empty(); }));
    // Exactly one entry: the action from the half-closed request, and none from the reset one.
    EXPECT_EQ(actions, std::vector<std::string>{"jam"});
}

}  // namespace
}  // namespace klv
