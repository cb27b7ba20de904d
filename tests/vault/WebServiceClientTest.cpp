/*
 * Checks the web client against listeners run by the tests: a completion carries the body of a
 * complete answer with status 200, and nullopt for a failure. Most tests start requests through
 * fetch, which records each outcome in an Answer, and then wait until it has arrived. Where there
 * are several requests, they are usually started together and checked afterwards, so they overlap
 * or queue inside the client. Destroying a client is the one case where a request ends with no
 * completion.
 */
#include <gtest/gtest.h>

#include <thread>

#include "vault/ServiceFixtures.h"
#include "vault/WebServiceClient.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

constexpr const char* userAgent = "KLVVararLinux/2.4.0";

// One request's outcome as the caller sees it.
struct Answer {
    // Needed beside body, which is nullopt both before the completion and after a failure.
    bool arrived = false;
    // An empty string is a success with nothing in it; only nullopt means failure.
    std::optional<std::string> body;
    bool completedOnMainThread = false;
};

// Starts a request and returns at once. The completion writes through a reference to answer, so
// that object must stay where it is until the completion has run or the client is gone. The
// calling thread is taken as the main thread, so call this from the test's own thread.
void fetch(WebServiceClient& client, const std::string& url, std::chrono::milliseconds timeout, Answer& answer,
           std::size_t maxBodyBytes = 1 << 20) {
    const std::thread::id mainThread = std::this_thread::get_id();
    client.get(url, timeout, maxBodyBytes, [&answer, mainThread](std::optional<std::string> body) {
        EXPECT_FALSE(answer.arrived) << "a second completion";
        answer.arrived = true;
        answer.body = std::move(body);
        answer.completedOnMainThread = std::this_thread::get_id() == mainThread;
    });
}

class WebServiceClientTest : public ::testing::Test {
protected:
    test::TemporaryDirectory sandbox;
};

struct AnswerRow {
    const char* name;
    const char* path;
    std::optional<std::string> body;
};

TEST_F(WebServiceClientTest, OnlyStatus200IsASuccessAndCarriesItsBody) {
    test::writeFile(sandbox.path() / "root/hello.txt", "hello\n");
    test::writeFile(sandbox.path() / "root/empty.txt", "");
    // The file exists and has contents, so a client that accepted any 2xx status would return this
    // text and fail the row.
    test::writeFile(sandbox.path() / "root/created.txt", "not the answer");
    test::ServiceStub stub({.root = sandbox.path() / "root", .statuses = {"/created.txt=201", "/broken=500"}});
    WebServiceClient client({.userAgent = userAgent});

    const AnswerRow rows[] = {
        {"file", "hello.txt", "hello\n"},
        {"empty file is a success with an empty body", "empty.txt", ""},
        {"404", "missing.txt", std::nullopt},
        {"201 is not 200", "created.txt", std::nullopt},
        {"500", "broken", std::nullopt},
    };
    // Sized before the first request, because each completion keeps a reference to its element and
    // growing the vector would leave those references dangling.
    std::vector<Answer> answers(std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        fetch(client, stub.base() + rows[index].path, 10s, answers[index]);
    }
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].name);
        ASSERT_TRUE(test::waitFor([&] { return answers[index].arrived; }));
        EXPECT_EQ(answers[index].body, rows[index].body);
        EXPECT_TRUE(answers[index].completedOnMainThread);
    }
    // Expects exactly one entry per request, so a repeated request would fail here just as a wrong
    // user agent would.
    EXPECT_EQ(stub.userAgents(), std::vector<std::string>(std::size(rows), userAgent));
}

// An accepted row must yield the whole kibibyte; the others must yield nullopt and not the part
// that arrived.
struct BoundedBodyRow {
    const char* name;
    const char* path;
    std::size_t maxBodyBytes;
    bool accepted;
};

// A body is taken whole or not at all: past the cap (announced, or counted as
// it arrives when no length is given) or cut off by a stall, it is a failure.
TEST_F(WebServiceClientTest, BodiesAreBoundedInSizeAndTime) {
    const std::string kibibyte(1024, 'k');
    test::writeFile(sandbox.path() / "root/kibibyte.txt", kibibyte);
    test::writeFile(sandbox.path() / "root/stalled.txt", std::string(256 * 1024, 's'));
    test::ServiceStub stub({.root = sandbox.path() / "root",
                            .behaviours = {"/stalled.txt=stall", "/endless.txt=endless"}});
    WebServiceClient client({.userAgent = userAgent});

    // The cap is inclusive: 1024 bytes pass a cap of 1024 and fail one of 1023. The stalled file
    // has 262144 bytes, well under its cap of 1048576, so it is the 600 ms time-out that ends it.
    const BoundedBodyRow rows[] = {
        {"exactly the cap", "kibibyte.txt", 1024, true},
        {"announced one byte past the cap", "kibibyte.txt", 1023, false},
        {"endless body without a length", "endless.txt", 256 * 1024, false},
        {"body that stalls halfway", "stalled.txt", 1 << 20, false},
    };
    std::vector<Answer> answers(std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        fetch(client, stub.base() + rows[index].path, 600ms, answers[index], rows[index].maxBodyBytes);
    }
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].name);
        ASSERT_TRUE(test::waitFor([&] { return answers[index].arrived; }, 20s));
        EXPECT_EQ(answers[index].body, rows[index].accepted ? std::optional<std::string>(kibibyte) : std::nullopt);
    }
}

TEST_F(WebServiceClientTest, AServerThatNeverAnswersTimesOut) {
    test::SilentListener silent;
    WebServiceClient client({.userAgent = userAgent});
    Answer answer;
    // Taken before the request starts, so the measured time covers the whole time-out. The lower
    // bound below tells a real time-out from a connection that failed at once.
    const auto started = std::chrono::steady_clock::now();
    fetch(client, silent.base() + "visuals/shows/manifest.json", 300ms, answer);
    ASSERT_TRUE(test::waitFor([&] { return answer.arrived; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(answer.body, std::nullopt);
}

TEST_F(WebServiceClientTest, HttpsSucceedsWithATrustedCertificateOnly) {
    test::TestCertificate certificate(sandbox.path());
    test::writeFile(sandbox.path() / "root/hello.txt", "over TLS");
    test::ServiceStub stub({.root = sandbox.path() / "root", .tls = &certificate});
    // A prefix test: without it, a stub that served plain HTTP would let the trusted request pass
    // without any certificate.
    ASSERT_EQ(stub.base().rfind("https://127.0.0.1:", 0), 0u);

    // The system's store does not know the test's authority. Asked first:
    // GIO's TLS backend resumes a session it made with the same server in this
    // process without checking the certificate again, whatever the client trusts.
    WebServiceClient systemStore({.userAgent = userAgent});
    Answer untrusted;
    fetch(systemStore, stub.base() + "hello.txt", 10s, untrusted);
    // Waits for the refusal before the trusting client is even created, which keeps the order the
    // comment above asks for.
    ASSERT_TRUE(test::waitFor([&] { return untrusted.arrived; }));
    WebServiceClient trusting({.userAgent = userAgent, .caFile = certificate.authority});
    Answer trusted;
    fetch(trusting, stub.base() + "hello.txt", 10s, trusted);

    ASSERT_TRUE(test::waitFor([&] { return trusted.arrived; }));
    EXPECT_EQ(trusted.body, "over TLS");
    EXPECT_EQ(untrusted.body, std::nullopt);
}

TEST_F(WebServiceClientTest, RequestsBeyondTheLimitWaitForARunningOneToFinish) {
    test::HoldingListener holder;
    WebServiceClient client({.userAgent = userAgent, .maxConcurrentTransfers = 6});
    std::vector<Answer> answers(10);
    for (Answer& answer : answers) fetch(client, holder.base() + "music/song.mp3", 30s, answer);

    // Six of the ten requests are connected and four wait in line.
    ASSERT_TRUE(test::waitFor([&] { return holder.acceptedCount() == 6; }));
    // Each dropped connection fails one request and lets one waiting request start.
    for (int accepted = 7; accepted <= 10; ++accepted) {
        holder.dropOne();
        ASSERT_TRUE(test::waitFor([&] { return holder.acceptedCount() == accepted; }));
    }
    // The loop above dropped four connections and each was replaced, so six are still held.
    // Dropping them lets the last requests fail.
    for (int remaining = 0; remaining < 6; ++remaining) holder.dropOne();
    ASSERT_TRUE(test::waitFor([&] {
        return std::all_of(answers.begin(), answers.end(), [](const Answer& answer) { return answer.arrived; });
    }));
    // The peak over the whole run, which also catches a moment above the limit that the counts of
    // accepted connections would not show.
    EXPECT_EQ(holder.mostHeldAtOnce(), 6);
    for (const Answer& answer : answers) EXPECT_EQ(answer.body, std::nullopt);
}

// A request waiting in line has not started: its time-out counts from when it does.
TEST_F(WebServiceClientTest, AWaitingRequestsTimeOutStartsWhenItDoes) {
    test::writeFile(sandbox.path() / "root/slow.txt", "slow");
    test::writeFile(sandbox.path() / "root/quick.txt", "quick");
    test::ServiceStub stub({.root = sandbox.path() / "root", .behaviours = {"/slow.txt=delay:2"}});
    // With a single slot, the quick request cannot start until the delayed one is done.
    WebServiceClient client({.userAgent = userAgent, .maxConcurrentTransfers = 1});
    Answer slow;
    Answer quick;
    fetch(client, stub.base() + "slow.txt", 10s, slow);
    // If its 600 ms ran from this call, the request would expire while still in line and its body
    // would be nullopt.
    fetch(client, stub.base() + "quick.txt", 600ms, quick);
    ASSERT_TRUE(test::waitFor([&] { return slow.arrived && quick.arrived; }));
    EXPECT_EQ(slow.body, "slow");
    EXPECT_EQ(quick.body, "quick");
}

TEST_F(WebServiceClientTest, DestroyingTheClientDropsPendingRequestsWithoutAnswering) {
    test::SilentListener silent;
    Answer answer;
    // Declared outside the block, like answer, so that both can still be read once the client is
    // gone.
    bool handled = false;
    {
        // The listener never answers and the time-outs are 30 s away, so both requests are still
        // pending when the block ends.
        WebServiceClient client({.userAgent = userAgent});
        client.get(silent.base() + "music/song.mp3", 30s, 1 << 20, [&handled](std::optional<std::string>) { handled = true; });
        fetch(client, silent.base() + "music/other.mp3", 30s, answer);
    }
    EXPECT_FALSE(handled);
    EXPECT_FALSE(answer.arrived);
}

}  // namespace
}  // namespace klv
