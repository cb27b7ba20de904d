/*
 * Runs HttpClient against real local servers and checks how requests end: with a body, with a
 * failure reason, after a limited chain of redirects or in a handler that throws. A test fills a
 * temporary directory, starts the servers it needs and only then makes the client, because the
 * request URLs contain the port a server gets at start. recordInto gives a request a handler that
 * fills an Answer. Answers come back asynchronously, so a test waits for arrived before it reads a
 * result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "common/HttpClient.h"
#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

// Far above any body these tests fetch.
constexpr std::size_t bodyCap = 1 << 20;

using namespace std::chrono_literals;

// A line of the map carries the path of the file mapped there, and a substring is enough:
// "libsoup-3.0" is found in a path ending in libsoup-3.0.so.0. A map that cannot be read gives
// false, so a check that a library is absent means something only beside one that finds another
// library.
bool libraryMapped(std::string_view name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

// The entry names are the descriptor numbers. The listing holds a descriptor of its own while it
// runs, so that number is in the result although it is closed on return.
std::set<int> openDescriptors() {
    std::set<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        descriptors.insert(std::stoi(entry.path().filename().string()));
    }
    return descriptors;
}

// arrived tells a pending request from one answered with empty fields, so it is what the waits
// poll.
struct Answer {
    bool arrived = false;
    HttpResult result;
};

// The handler keeps a reference, so the Answer must stay at the same address until its request is
// answered. The result is stored before arrived is set, and a second call fails the test instead
// of silently replacing the first answer.
HttpClient::AnswerHandler recordInto(Answer& answer) {
    return [&answer](HttpResult result) {
        EXPECT_FALSE(answer.arrived) << "a second answer";
        answer.result = std::move(result);
        answer.arrived = true;
    };
}

// Requests over HTTP and HTTPS go through libsoup, linked into the host,
// with no libcurl anywhere in the process; every descriptor they open, and
// the file a download is being written to, is closed on exec, so a child the
// host starts inherits no connection and no file.
TEST(HttpStack, UsesLibsoupAloneAndKeepsItsDescriptorsFromChildren) {
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    // 64 << 10 is 65536 bytes, under the 1048576 of bodyCap, so the cap cannot be what ends this
    // download. The stall keeps it unfinished while the descriptors are inspected.
    test::writeFile(sandbox.path() / "service/stalled.mp3", std::string(64 << 10, 's'));
    test::TestCertificate certificate(sandbox.path());
    test::ServiceStub plain({.root = sandbox.path() / "service", .behaviours = {"/stalled.mp3=stall"}});
    test::ServiceStub secure({.root = sandbox.path() / "service", .tls = &certificate});
    const std::filesystem::path audio = sandbox.path() / "Audio";
    std::filesystem::create_directories(audio);
    // Taken once the stubs run and before the client exists, so that the test's own descriptors
    // are left out of the check below.
    const std::set<int> before = openDescriptors();
    HttpClient client({.userAgent = VararVault::userAgent(), .caFile = certificate.authority});

    Answer overHttp;
    Answer overHttps;
    client.get(plain.base() + "hello.txt", 10s, bodyCap, recordInto(overHttp));
    client.get(secure.base() + "hello.txt", 10s, bodyCap, recordInto(overHttps));
    // Half of it arrives, then nothing until the client is gone.
    client.download(plain.base() + "stalled.mp3", 60s, bodyCap, audio / "stalled.mp3", [](DownloadResult) {});
    // An entry in the audio directory shows that the download has created its file. The stalled
    // transfer cannot complete, so the file should still be open when the descriptors are listed.
    ASSERT_TRUE(test::waitFor([&] {
        return overHttp.arrived && overHttps.arrived && !std::filesystem::is_empty(audio);
    }));
    for (const Answer* answer : {&overHttp, &overHttps}) {
        EXPECT_EQ(answer->result.status, 200) << answer->result.error;
        EXPECT_EQ(answer->result.body, "hello\n");
    }
    // Looked up after an HTTPS answer, because GIO loads its TLS module at run time and libraries
    // pulled in that way are not mapped earlier.
    EXPECT_TRUE(libraryMapped("libsoup-3.0"));
    EXPECT_FALSE(libraryMapped("libcurl"));

    bool partFileOpen = false;
    for (int fd : openDescriptors()) {
        if (before.contains(fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0) continue;  // the listing's own descriptor, closed by now
        std::error_code error;
        // A socket's link reads like "socket:[4711]" and has no parent path, so only a file
        // directly in the audio directory sets partFileOpen. A link that cannot be read leaves the
        // target empty instead of throwing.
        const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        partFileOpen |= target.parent_path() == audio;
        EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd << " -> " << target;
    }
    // Without this, the flag check could pass without having met the download's file.
    EXPECT_TRUE(partFileOpen) << "the download's file was not among the descriptors";
}

// The timeout is set per row so that the silent server is given up after 300 ms, while the other
// rows have 10 s to report their own reason.
struct FailureRow {
    const char* name;
    std::string url;
    std::chrono::milliseconds timeout;
    // The error, or its start when it ends in the system's own words.
    std::string error;
};

TEST(HttpStack, AFailureCarriesItsReason) {
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    test::TestCertificate certificate(sandbox.path());
    test::ServiceStub secure({.root = sandbox.path() / "service", .tls = &certificate});
    test::SilentListener silent;
    const FailureRow rows[] = {
        // Port 1 on the loopback interface: nothing listens there.
        {"refused", "http://127.0.0.1:1/", 10s, "Could not connect to 127.0.0.1"},
        {"silent", silent.base(), 300ms, "the server did not answer in time"},
        {"no HTTP URL", "ftp://127.0.0.1/song.mp3", 10s, "the address is not an HTTP or HTTPS URL"},
        // The system's store does not know the test's authority.
        {"untrusted", secure.base() + "hello.txt", 10s,
         "the server's TLS certificate is issued by an authority that is not trusted"},
    };
    // No caFile here: the untrusted row needs the client to fall back on the system's store. With
    // the test's authority the same request would succeed, as it does in the test above.
    HttpClient client({.userAgent = VararVault::userAgent()});
    // Sized once, before the handlers take references to the elements. Growing the vector later
    // could move them.
    std::vector<Answer> answers(std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        client.get(rows[index].url, rows[index].timeout, bodyCap, recordInto(answers[index]));
    }
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].name);
        ASSERT_TRUE(test::waitFor([&] { return answers[index].arrived; }));
        // None of these rows gets as far as an HTTP response, so the status is empty, not zero.
        EXPECT_EQ(answers[index].result.status, std::nullopt);
        EXPECT_EQ(answers[index].result.error.substr(0, rows[index].error.size()), rows[index].error)
            << answers[index].result.error;
    }
}

// A followed redirect has status 200 and an empty error. A refused one has no status and the exact
// error text, which is compared whole here, not as a prefix.
struct RedirectRow {
    const char* name;
    std::string url;
    std::optional<long> status;
    std::string error;
};

// Redirects are followed, a few of them, and never from HTTPS to plain HTTP.
TEST(HttpStack, RedirectsAreFollowedAFewTimesAndNeverLeaveHttps) {
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    test::TestCertificate certificate(sandbox.path());
    test::ServiceStub plain({.root = sandbox.path() / "service",
                             .behaviours = {"/moved=redirect:/hello.txt", "/loop=redirect:/loop"}});
    // Started second because the downgrade target contains the plain stub's port, which is known
    // only once that stub runs.
    test::ServiceStub secure({.root = sandbox.path() / "service",
                              .behaviours = {"/moved=redirect:/hello.txt",
                                             "/downgrade=redirect:" + plain.base() + "hello.txt"},
                              .tls = &certificate});
    const RedirectRow rows[] = {
        {"moved", plain.base() + "moved", 200, ""},
        {"moved within HTTPS", secure.base() + "moved", 200, ""},
        {"from HTTPS to HTTP", secure.base() + "downgrade", std::nullopt, "a redirect would leave HTTPS"},
        {"endless", plain.base() + "loop", std::nullopt, "too many redirects"},
    };
    // Trusting the test's authority gets the HTTPS rows past the handshake, so the downgrade row
    // reports the redirect rule and not a certificate error.
    HttpClient client({.userAgent = VararVault::userAgent(), .caFile = certificate.authority});
    std::vector<Answer> answers(std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        client.get(rows[index].url, 10s, bodyCap, recordInto(answers[index]));
    }
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].name);
        ASSERT_TRUE(test::waitFor([&] { return answers[index].arrived; }));
        EXPECT_EQ(answers[index].result.status, rows[index].status);
        EXPECT_EQ(answers[index].result.error, rows[index].error);
        EXPECT_EQ(answers[index].result.body, rows[index].status ? "hello\n" : "");
    }
    // The loop's first request and five redirects, then no more.
    const std::vector<std::string> paths = plain.requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/loop"), 6);
}

// The client can be made with a file that does not exist; the failure comes as the answer to the
// request. The URL is plain HTTP, so the reason applies even where no certificate would be
// checked, and the stub's empty log shows that nothing was sent.
TEST(HttpStack, AnAuthorityFileThatCannotBeReadFailsEveryRequestWithTheReason) {
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    test::ServiceStub stub({.root = sandbox.path() / "service"});
    const std::filesystem::path missing = sandbox.path() / "missing.pem";
    HttpClient client({.userAgent = VararVault::userAgent(), .caFile = missing});
    Answer answer;
    client.get(stub.base() + "hello.txt", 10s, bodyCap, recordInto(answer));
    ASSERT_TRUE(test::waitFor([&] { return answer.arrived; }));
    EXPECT_EQ(answer.result.status, std::nullopt);
    const std::string start = "the certificate authorities in " + missing.string() + " could not be read: ";
    EXPECT_EQ(answer.result.error.substr(0, start.size()), start) << answer.result.error;
    EXPECT_TRUE(stub.requestedPaths().empty());
}

// An exception from a handler ends neither the client nor the main loop:
// later requests are still answered.
TEST(HttpStack, ExceptionsFromHandlersStayInside) {
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/hello.txt", "hello\n");
    test::ServiceStub stub({.root = sandbox.path() / "service"});
    // With one transfer allowed at a time, the second request can be answered only if the throwing
    // handler did not keep the first one's place occupied.
    HttpClient client({.userAgent = VararVault::userAgent(), .maxConcurrentTransfers = 1});
    bool threw = false;
    client.get(stub.base() + "hello.txt", 10s, bodyCap, [&](HttpResult) {
        threw = true;
        throw std::runtime_error("handler");
    });
    Answer answer;
    client.get(stub.base() + "hello.txt", 10s, bodyCap, recordInto(answer));
    ASSERT_TRUE(test::waitFor([&] { return answer.arrived; }));
    EXPECT_TRUE(threw);
    EXPECT_EQ(answer.result.status, 200);
}

}  // namespace
}  // namespace klv
