// Files and byte ranges through real sockets and a real HTTP client.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "server/RunningServer.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv::test {
namespace {

// Exceeds the 4 MiB cap on open-ended ranges, so "bytes=0-" on a file of this size must stop
// before its end.
constexpr std::int64_t tenMiB = 10485760;

// Distinct bytes at every offset, so a slice from the wrong place shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // The i * 7 term alone repeats after 256 bytes; i / 251 shifts the pattern as it goes, so
    // offset 256 holds 1 where offset 0 holds 0.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Gives each test its own directory, vault and running server, so what one test changes on disk or
// in the server does not reach the next.
class FileServingTest : public ::testing::Test {
protected:
    // The files of the web root must be in place before RunningServer is constructed, because the
    // vault reads the song list and seeds the shows at that moment.
    void SetUp() override {
        writeFile(web / "visuals.html", "<html>index</html>");
        writeFile(web / "ten.txt", "0123456789");
        writeFile(web / "empty.bin", "");
        writeFile(web / "big.bin", big);
        writeFile(web / "medium.bin", medium);
        writeFile(web / "my song.txt", "spaced");
        // The name really contains "%zz", which is no valid escape, so it can be found just when
        // the target is looked up undecoded.
        writeFile(web / "a%zz.txt", "literal");
        // Exists on disk, so the 404 expected for it comes from the two dots in its name and not
        // from a missing file.
        writeFile(web / "a..b.png", "dots");
        writeFile(web / "CLIP.MP4", "mp4");
        writeFile(web / "Show.KLVSHOW", "{}");
        writeFile(web / "README", "plain");
        writeFile(web / "data.xyz", "unknown");
        writeFile(web / "visuals" / "app.js", "app();");
        writeFile(web / "visuals" / "shows" / "demo.klvshow", R"({"id":"bundled"})");
        writeFile(web / "visuals" / "shows" / "bundled-only.klvshow", R"({"id":"bundled-only"})");
        // The same name as in the vault's Audio folder but with other contents, so the body tells
        // which copy was served. The next file has no vault copy and shows the fallback.
        writeFile(web / "music" / "a.mp3", "web root audio");
        writeFile(web / "music" / "only-web.mp3", "web only");
        writeFile(dir.path() / "vault" / "Audio" / "a.mp3", "vault audio");
        // Directories with the names of media files: a lookup that tests just for existence would
        // take them for something to send.
        std::filesystem::create_directories(dir.path() / "vault" / "Audio" / "folder.mp3");
        std::filesystem::create_directories(dir.path() / "vault" / "Media" / "folder.webm");
        // Sits one level above the web root, where a target that climbs out with ".." would find
        // it.
        writeFile(dir.path() / "secret.txt", "outside the web root");
        running = std::make_unique<RunningServer>(dir.path());
        // Port 0 counts as a failed start. A fatal failure in SetUp keeps the test body from
        // running against no server.
        ASSERT_NE(running->port, 0);
        // The seeded copy is replaced by the user's own version.
        writeFile(dir.path() / "vault" / "Shows" / "demo.klvshow", R"({"id":"user"})");
    }

    // Makes one complete exchange with the server and splits the answer into status line, headers
    // and body. The extra lines are given without CR LF.
    HttpResponse get(const std::string& target, const std::vector<std::string>& extraLines = {},
                     std::string_view method = "GET") {
        return parseResponse(test::exchange(running->port, request(method, target, running->port, extraLines)));
    }

    // Must stay ahead of web, which is initialised from it; members are initialised in the order
    // of their declaration.
    TemporaryDirectory dir;
    const std::filesystem::path web = dir.path() / "web";
    const std::string big = patterned(tenMiB);
    const std::string medium = patterned(300 * 1024);
    // Declared last and so destroyed first: the server goes away while the directory it serves
    // from still exists.
    std::unique_ptr<RunningServer> running;
};

TEST_F(FileServingTest, RangeAnswersHaveExactHeads) {
    // Compares the raw bytes, so the order and spelling of the headers and the blank line are
    // fixed too. A header added to file answers has to be added to these expectations.
    EXPECT_EQ(test::exchange(running->port, request("GET", "/ten.txt", running->port, {"Range: bytes=0-0"})),
              "HTTP/1.1 206 Partial Content\r\n"
              "Content-Type: application/octet-stream\r\n"  // .txt is not in the table
              "Content-Length: 1\r\n"                       // one byte
              "Content-Range: bytes 0-0/10\r\n"             // first-last/size
              "Accept-Ranges: bytes\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n\r\n"
              "0");
    // The unit is compared with its case, so "Bytes" yields no range. Content-Range disappears,
    // while Accept-Ranges stays.
    EXPECT_EQ(test::exchange(running->port, request("GET", "/ten.txt", running->port, {"Range: Bytes=0-0"})),
              "HTTP/1.1 200 OK\r\n"  // a malformed range gets the whole file
              "Content-Type: application/octet-stream\r\n"
              "Content-Length: 10\r\n"
              "Accept-Ranges: bytes\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n\r\n"
              "0123456789");
    // A suffix of 4 on 10 bytes starts at 10 - 4 = 6 and ends at 9. The expected text stops after
    // the blank line, so a body sent for HEAD would fail here.
    EXPECT_EQ(test::exchange(running->port, request("HEAD", "/ten.txt", running->port, {"Range: bytes=-4"})),
              "HTTP/1.1 206 Partial Content\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Content-Length: 4\r\n"  // announced, not sent
              "Content-Range: bytes 6-9/10\r\n"
              "Accept-Ranges: bytes\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n\r\n");
    // A file of size 0 has no last byte, so even 0-0 selects nothing and the answer falls back to
    // 200 without a Content-Range.
    EXPECT_EQ(test::exchange(running->port, request("GET", "/empty.bin", running->port, {"Range: bytes=0-0"})),
              "HTTP/1.1 200 OK\r\n"  // nothing to range over
              "Content-Type: application/octet-stream\r\n"
              "Content-Length: 0\r\n"
              "Accept-Ranges: bytes\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n\r\n");
}

TEST_F(FileServingTest, RangesSelectTheRightBytes) {
    struct Row {
        std::string name;
        std::string target;
        std::string range;  // the Range line's value, empty for none
        std::string status;
        std::string contentRange;
        std::int64_t start;  // of the expected body in the file
        std::int64_t length;
    };
    // The length is last - first + 1. For the seek from 9000000 that is 10485760 - 9000000 =
    // 1485760 bytes, less than the 4 MiB cap, so that range runs to the end of the file.
    const std::vector<Row> rows = {
        {"open end on a media file", "/big.bin", "bytes=0-", "HTTP/1.1 206 Partial Content",
         "bytes 0-4194303/10485760", 0, 4194304},
        {"seek near the end", "/big.bin", "bytes=9000000-", "HTTP/1.1 206 Partial Content",
         "bytes 9000000-10485759/10485760", 9000000, tenMiB - 9000000},
        {"closed range", "/big.bin", "bytes=5000000-5000099", "HTTP/1.1 206 Partial Content",
         "bytes 5000000-5000099/10485760", 5000000, 100},
        {"suffix", "/ten.txt", "bytes=-3", "HTTP/1.1 206 Partial Content", "bytes 7-9/10", 7, 3},
        {"suffix past the start", "/ten.txt", "bytes=-500", "HTTP/1.1 206 Partial Content", "bytes 0-9/10", 0, 10},
        {"two ranges: the first only", "/ten.txt", "bytes=1-2, 4-5", "HTTP/1.1 206 Partial Content",
         "bytes 1-2/10", 1, 2},
        {"suffix of zero", "/ten.txt", "bytes=-0", "HTTP/1.1 200 OK", "", 0, 10},
        {"reversed", "/ten.txt", "bytes=5-2", "HTTP/1.1 200 OK", "", 0, 10},
        {"start beyond the file", "/ten.txt", "bytes=10-", "HTTP/1.1 200 OK", "", 0, 10},
        {"three parts", "/ten.txt", "bytes=1-2-3", "HTTP/1.1 200 OK", "", 0, 10},
        {"not a number", "/ten.txt", "bytes=x-2", "HTTP/1.1 200 OK", "", 0, 10},
        {"whole large file", "/big.bin", "", "HTTP/1.1 200 OK", "", 0, tenMiB},
        {"whole medium file", "/medium.bin", "", "HTTP/1.1 200 OK", "", 0, 300 * 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> lines;
        // A row without a range sends no Range line at all, which differs from sending one with an
        // empty value.
        if (!row.range.empty()) lines.push_back("Range: " + row.range);
        HttpResponse response = get(row.target, lines);
        EXPECT_EQ(response.statusLine, row.status);
        // header() gives "" for a line that is not there, so the rows answered with 200 also check
        // that no range is announced.
        EXPECT_EQ(response.header("Content-Range"), row.contentRange);
        EXPECT_EQ(response.header("Content-Length"), std::to_string(row.length));
        // Mixing a temporary string with the members makes the result a temporary copy; binding it
        // to a const reference keeps it alive until the end of this round.
        const std::string& file = row.target == "/ten.txt" ? std::string("0123456789")
                                  : row.target == "/big.bin" ? big
                                                             : medium;
        // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both bodies, up to
        // 10 MiB each.
        EXPECT_TRUE(response.body == file.substr(static_cast<std::size_t>(row.start),
                                                 static_cast<std::size_t>(row.length)));
    }
}

TEST_F(FileServingTest, PathsMapToFilesAndTypes) {
    struct Row {
        std::string name;
        std::string target;
        std::string status;
        std::string type;
        std::string body;
    };
    const std::string json = "application/json; charset=utf-8";
    // Several 404 rows name something that exists, so they test a refusal. "/visuals.html%00.png"
    // would find the index page if the decoded name were cut at the NUL, and "%2E%2E" shows that
    // escaping the dots does not get a target past the check.
    const std::vector<Row> rows = {
        {"index page", "/", "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<html>index</html>"},
        {"leading slashes", "///visuals.html", "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<html>index</html>"},
        {"query string", "/visuals/app.js?v=3", "HTTP/1.1 200 OK", "application/javascript; charset=utf-8", "app();"},
        {"percent-decoded", "/my%20song.txt", "HTTP/1.1 200 OK", "application/octet-stream", "spaced"},
        {"malformed escape looked up as written", "/a%zz.txt", "HTTP/1.1 200 OK", "application/octet-stream",
         "literal"},
        {"upper-case extension", "/CLIP.MP4", "HTTP/1.1 200 OK", "video/mp4", "mp4"},
        {"upper-case show extension", "/Show.KLVSHOW", "HTTP/1.1 200 OK", json, "{}"},
        {"no extension", "/README", "HTTP/1.1 200 OK", "application/octet-stream", "plain"},
        {"unknown extension", "/data.xyz", "HTTP/1.1 200 OK", "application/octet-stream", "unknown"},
        {"vault audio first", "/music/a.mp3", "HTTP/1.1 200 OK", "audio/mpeg", "vault audio"},
        {"web root audio", "/music/only-web.mp3", "HTTP/1.1 200 OK", "audio/mpeg", "web only"},
        {"audio by base name", "/music/deep/folder/only-web.mp3", "HTTP/1.1 200 OK", "audio/mpeg", "web only"},
        {"vault show first", "/visuals/shows/demo.klvshow", "HTTP/1.1 200 OK", json, R"({"id":"user"})"},
        {"web root show", "/visuals/shows/bundled-only.klvshow", "HTTP/1.1 200 OK", json, R"({"id":"bundled-only"})"},
        {"dots in a file name", "/a..b.png", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"dot-dot segment", "/visuals/../visuals.html", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"escaped dot-dot", "/%2E%2E/secret.txt", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"escaped slash and dot-dot", "/..%2Fsecret.txt", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"web root directory", "/visuals", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"audio directory", "/music/folder.mp3", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"audio dot", "/music/.", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"shows directory itself", "/visuals/shows/", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"show dot", "/visuals/shows/.", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"media directory", "/__klv_media/folder.webm", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
        {"escaped NUL", "/visuals.html%00.png", "HTTP/1.1 404 Not Found", "text/plain", "Not Found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpResponse response = get(row.target);
        EXPECT_EQ(response.statusLine, row.status);
        // Checked for refusals as well: a 404 carries its own type and text, not those of the file
        // asked for.
        EXPECT_EQ(response.header("Content-Type"), row.type);
        EXPECT_EQ(response.body, row.body);
    }
}

// Root reads every file, so a test run as root takes the nobody user's
// effective id for the server's threads too (glibc sets every thread's ids),
// with the scratch directory opened to others so that only the file's own
// permissions refuse it; the saved id gives root back at the end.
class UnprivilegedWhileInScope {
public:
    explicit UnprivilegedWhileInScope(const std::filesystem::path& scratch) {
        // A user other than root is already refused by the file's permissions; dropped stays false
        // and the destructor changes nothing.
        if (::geteuid() != 0) return;
        // Searchable by the group too: the process keeps root's group.
        std::filesystem::permissions(scratch, std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        // Comes after the permission change, because the directory belongs to root and nobody
        // could not alter its mode. An id of -1 means "leave as it is", so just the effective id
        // moves.
        dropped = ::setresuid(-1, nobody, -1) == 0;
    }
    // The object is local to the test body, so root is back before the fixture's members are
    // destroyed.
    ~UnprivilegedWhileInScope() {
        if (dropped) {
            // Reported because a failure here would leave the later tests of this process running
            // as nobody.
            EXPECT_EQ(::setresuid(-1, 0, -1), 0);
        }
    }
    // A copy's destructor would give root back while the first object is still in scope.
    UnprivilegedWhileInScope(const UnprivilegedWhileInScope&) = delete;
    UnprivilegedWhileInScope& operator=(const UnprivilegedWhileInScope&) = delete;
    // Asks for the current id instead of reading dropped, so it also holds for a run that never
    // was root. It is false when root could not be left.
    bool unprivileged() const { return ::geteuid() != 0; }

private:
    static constexpr uid_t nobody = 65534;
    bool dropped = false;
};

TEST_F(FileServingTest, UnreadableFileIsAnnouncedWithoutBytes) {
    // Done before the id changes, since nobody may not change the mode of root's file. The owner's
    // rights go too, so an ordinary user running the test is refused as well.
    std::filesystem::permissions(web / "ten.txt", std::filesystem::perms::none);
    UnprivilegedWhileInScope unprivileged(dir.path());
    ASSERT_TRUE(unprivileged.unprivileged()) << "the server's threads could not leave root";
    // Finding a file's size needs search permission on its directories but no right to read the
    // file. The head can therefore promise 10 bytes before opening the file fails and the body
    // stays empty.
    HttpResponse response = get("/ten.txt");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.header("Content-Length"), "10");
    EXPECT_EQ(response.body, "");
}

TEST_F(FileServingTest, ClientThatLeavesDuringALargeAnswerDoesNotDisturbTheServer) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        RawClient client(running->port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(request("GET", "/big.bin", running->port)));
        // Waits for the first bytes, so the answer is under way when the client goes; with 10 MiB
        // to send, nearly all of it is still outstanding.
        ASSERT_FALSE(client.readSome(4096).empty());
        // Closing with unread data resets the connection under the sender.
    }
    // The server shares this process, so an unhandled SIGPIPE from writing to a reset connection
    // would end the whole test program, not just one answer.
    EXPECT_EQ(get("/ten.txt").body, "0123456789");
}

// Answers much larger than the socket takes at once (a remote state of 4 MiB
// sent from memory, and 4 MiB of a file sent by the kernel) reach a client
// that reads slowly, whole and in order.
TEST_F(FileServingTest, AnAnswerTheSocketCannotTakeAtOnceArrivesWhole) {
    // A JSON string of letters that differ from one offset to the next.
    std::string state(4 << 20, '"');
    // Leaves the first and last characters alone, so the quotes still enclose a valid JSON string,
    // and the letters need no escaping. Offset 1, for example, gets 'h'.
    for (std::size_t i = 1; i + 1 < state.size(); ++i) state[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    running->server.updateRemoteState(state);
    constexpr std::int64_t rangeStart = 1234567;
    // The end is inclusive, hence the - 1: 1234567 to 5428870 is exactly 4 MiB.
    const std::string range =
        "Range: bytes=" + std::to_string(rangeStart) + "-" + std::to_string(rangeStart + (4 << 20) - 1);
    struct Row {
        const char* name;
        std::string request;
        const char* statusLine;
        std::string body;
    };
    const std::vector<Row> rows = {
        {"from memory", request("GET", "/__klv_remote_state", running->port), "HTTP/1.1 200 OK", state},
        {"from a file", request("GET", "/big.bin", running->port, {range}),
         "HTTP/1.1 206 Partial Content", big.substr(rangeStart, 4 << 20)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A request that is there when the server accepts is answered without
        // waiting, one that comes later after a wait: either way the answer
        // must arrive whole.
        for (int attempt = 0; attempt < 6; ++attempt) {
            // The server closes the connection after its answer, so every attempt needs a new
            // client.
            RawClient client(running->port);
            ASSERT_TRUE(client.connected());
            ASSERT_TRUE(client.send(row.request));
            std::string answer;
            // An empty piece ends the loop. If the connection breaks early, the answer comes out
            // short and the size check below shows it.
            for (std::string piece; !(piece = client.readSome(4096)).empty();) {
                answer += piece;
                // Pausing at the start lets the socket buffers fill, so the server has to wait and
                // resume. With full pieces of 4096 bytes that is 15 pauses, about 30 ms, after
                // which the client reads at full speed.
                if (answer.size() < (64 << 10)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const HttpResponse response = parseResponse(answer);
            EXPECT_EQ(response.statusLine, row.statusLine);
            // Gives the two lengths when bytes are missing; the next check covers the contents
            // without printing 4 MiB.
            EXPECT_EQ(response.body.size(), row.body.size());
            EXPECT_TRUE(response.body == row.body);
        }
    }
}

// One planned request and its outcome: the test sets range and target, and the callback fills in
// body and status. The range is kept without its "bytes=" prefix.
struct Transfer {
    std::string range;  // empty: the whole file
    std::string target;
    std::string body;
    // Stays 0 when the transfer fails, which matches neither 200 nor 206 and so counts as a
    // mismatch.
    long status = 0;
};

// Shared by all transfers of the test. libsoup calls back on the main context under which the
// requests were started, so the counter needs no lock.
struct Batch {
    SoupSession* session;
    int finished = 0;
};

// Allocated for each request and deleted by its callback. It borrows batch and transfer, which
// must outlive the request, and owns one reference to message.
struct PendingTransfer {
    Batch* batch;
    Transfer* transfer;
    SoupMessage* message;
};

void onTransferDone(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingTransfer*>(data);
    // No error is collected, so a failed transfer shows up as a null body.
    GBytes* body = soup_session_send_and_read_finish(pending->batch->session, result, nullptr);
    if (body != nullptr) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
        // g_bytes_get_data may return null for an empty body, and a std::string must not be
        // assigned from a null pointer.
        pending->transfer->body.assign(bytes != nullptr ? bytes : "", size);
        pending->transfer->status = soup_message_get_status(pending->message);
        g_bytes_unref(body);
    }
    // Counts failed transfers too; otherwise a single failure would keep the test waiting until
    // its time limit.
    ++pending->batch->finished;
    g_object_unref(pending->message);
    delete pending;
}

TEST_F(FileServingTest, HundredsOfConcurrentRequestsAreAnsweredCorrectly) {
    constexpr int transfers = 300;
    // The fixed seed gives the same offsets on every run with the same library, so a failure can
    // be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> offset(0, tenMiB - 1);
    // Created at full size and never grown, because the pending requests keep pointers to its
    // elements.
    std::vector<Transfer> planned(transfers);
    for (int i = 0; i < transfers; ++i) {
        Transfer& transfer = planned[static_cast<std::size_t>(i)];
        // Of the 300 transfers, 50 fetch the medium file, 50 the small one and 50 an open-ended
        // range; the other 150 take closed ranges of 64 KiB.
        switch (i % 6) {
            case 0: transfer.target = "/medium.bin"; break;
            case 1: transfer.target = "/ten.txt"; break;
            case 2:  // a media element seeking
                transfer.target = "/big.bin";
                transfer.range = std::to_string(offset(random)) + "-";
                break;
            default: {
                transfer.target = "/big.bin";
                std::int64_t start = offset(random);
                transfer.range = std::to_string(start) + "-" + std::to_string(start + 65535);
            }
        }
    }

    // Enough connections that every transfer can be in flight at once.
    Batch batch{.session = soup_session_new_with_options("max-conns", transfers, "max-conns-per-host", transfers,
                                                         "timeout", 60, "proxy-resolver", nullptr, nullptr)};
    for (Transfer& transfer : planned) {
        const std::string url = "http://127.0.0.1:" + std::to_string(running->port) + transfer.target;
        SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
        if (!transfer.range.empty()) {
            soup_message_headers_append(soup_message_get_request_headers(message), "Range",
                                        ("bytes=" + transfer.range).c_str());
        }
        // Returns at once, so all requests are queued before the first answer is handled. The new
        // PendingTransfer belongs to onTransferDone from here on.
        soup_session_send_and_read_async(batch.session, message, G_PRIORITY_DEFAULT, nullptr, onTransferDone,
                                         new PendingTransfer{&batch, &transfer, message});
    }
    EXPECT_TRUE(waitFor([&] { return batch.finished == transfers; }, std::chrono::seconds(120)));
    // Released after the wait, because each callback still needs the session to finish its
    // transfer.
    g_object_unref(batch.session);

    int mismatches = 0;
    for (const Transfer& transfer : planned) {
        // A view into the fixture's strings or a literal, which outlive the loop, so no expected
        // body is copied.
        std::string_view expected;
        long expectedStatus = 200;
        if (transfer.target == "/medium.bin") expected = medium;
        if (transfer.target == "/ten.txt") expected = "0123456789";
        if (transfer.target == "/big.bin") {
            std::size_t dash = transfer.range.find('-');
            std::int64_t start = std::stoll(transfer.range.substr(0, dash));
            // A dash at the very end means an open end, which the server caps at 4 MiB; std::stoll
            // would throw on the empty text after it.
            std::int64_t end = dash + 1 == transfer.range.size() ? start + 4194303
                                                                 : std::stoll(transfer.range.substr(dash + 1));
            // Ranges near the end are cut as the server cuts them: a start of 10485000 plus 65535
            // gives 10550535, which becomes 10485759 and leaves 760 bytes.
            end = std::min(end, tenMiB - 1);
            expected = std::string_view(big).substr(static_cast<std::size_t>(start),
                                                    static_cast<std::size_t>(end - start + 1));
            expectedStatus = 206;
        }
        // Counted instead of checked one by one, so a broken server gives one number and not
        // hundreds of printed bodies.
        if (transfer.status != expectedStatus || transfer.body != expected) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace klv::test
