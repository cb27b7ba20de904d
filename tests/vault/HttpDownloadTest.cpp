/*
 * Checks what a download leaves on disk and what it reports, using a local stub service and a
 * temporary directory. One test starts a table of good and broken answers together, each aimed at
 * its own existing file, then compares every outcome, every file and finally the directory
 * listing. The other makes the target path impossible to write and expects the system's error in
 * the result.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/HttpClient.h"
#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Bytes that differ from one position to the next, so that a cut shows.
std::string songBytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    // The multiplier is odd, so i * 131 alone runs through all 256 byte values and then repeats.
    // Adding i >> 12 shifts the pattern by one every 4096 bytes, so a block taken from another
    // place in the song does not compare equal.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 131 + (i >> 12));
    return bytes;
}

// One answer and what must come of it. When stored is false, the earlier copy must survive. The
// status is expected empty for transfers that break off or pass the cap, but an empty body still
// reports its 200 although nothing is stored.
struct DownloadRow {
    const char* name;
    const char* path;
    std::size_t maxBodyBytes;
    bool stored;
    std::optional<long> status;
};

// Each download replaces a file that is already there: only an answer that
// arrived whole with status 200 does, and no temporary stays beside it.
TEST(HttpDownload, OnlyAWholeAnswerReplacesTheFileAndNoPartStays) {
    test::TemporaryDirectory sandbox;
    const std::string song = songBytes(3 << 20, 's');
    for (const char* name : {"whole.mp3", "cut.mp3", "stalled.mp3", "large.mp3"}) {
        test::writeFile(sandbox.path() / "service" / name, song);
    }
    test::writeFile(sandbox.path() / "service/empty.mp3", "");
    test::ServiceStub stub({.root = sandbox.path() / "service",
                            .statuses = {"/gone.mp3=410"},
                            .behaviours = {"/cut.mp3=cut", "/stalled.mp3=stall", "/endless.mp3=endless"}});
    // The cap is inclusive: the song has 3 << 20 = 3145728 bytes, so a cap of exactly that stores
    // it, while 3145727 refuses the same bytes.
    const DownloadRow rows[] = {
        {"whole", "whole.mp3", 4 << 20, true, 200},
        {"exactly the cap", "whole.mp3", 3 << 20, true, 200},
        {"connection closed halfway", "cut.mp3", 4 << 20, false, std::nullopt},
        {"stalls halfway", "stalled.mp3", 4 << 20, false, std::nullopt},
        {"announced one byte past the cap", "large.mp3", (3 << 20) - 1, false, std::nullopt},
        {"endless body without a length", "endless.mp3", 4 << 20, false, std::nullopt},
        {"not found", "missing.mp3", 4 << 20, false, 404},
        {"another status", "gone.mp3", 4 << 20, false, 410},
        {"empty body", "empty.mp3", 4 << 20, false, 200},
    };
    const std::filesystem::path audio = sandbox.path() / "Audio";
    HttpClient client({.userAgent = VararVault::userAgent()});
    // Sized up front because each callback keeps a reference to its own element; growing the
    // vector later would leave those references dangling.
    std::vector<std::optional<DownloadResult>> results(std::size(rows));
    std::vector<std::string> expectedFiles;
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const std::string target = "song-" + std::to_string(index) + ".mp3";
        // The index in the text makes each earlier copy unique, so a download that wrote to
        // another row's target would show.
        test::writeFile(audio / target, "earlier copy " + std::to_string(index));
        expectedFiles.push_back(target);
        // All downloads are started before the first wait, so a stalled or endless one runs
        // alongside the others. Each row has a separate target, which keeps the outcomes apart.
        client.download(stub.base() + rows[index].path, 800ms, rows[index].maxBodyBytes, audio / target,
                        [&result = results[index]](DownloadResult outcome) {
                            EXPECT_FALSE(result.has_value()) << "a second outcome";
                            result = std::move(outcome);
                        });
    }
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].name);
        // The wait is far longer than the 800ms given to each download, so a broken transfer has
        // time to report its own failure.
        ASSERT_TRUE(test::waitFor([&] { return results[index].has_value(); }, 20s));
        EXPECT_EQ(results[index]->stored, rows[index].stored) << results[index]->error;
        EXPECT_EQ(results[index]->status, rows[index].status) << results[index]->error;
        // Zero for the failed rows too: a bad status, a cut connection or a passed cap is not a
        // failed write.
        EXPECT_EQ(results[index]->writeError, 0);
        const std::string content = test::readFile(audio / ("song-" + std::to_string(index) + ".mp3"));
        // Compared as booleans: a song's bytes in a failure message help nobody.
        const std::string expected = rows[index].stored ? song : "earlier copy " + std::to_string(index);
        EXPECT_TRUE(content == expected) << content.size() << " bytes instead of " << expected.size();
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(audio)) files.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so both lists are sorted before they are compared. A
    // leftover temporary file would appear as an extra name.
    std::sort(files.begin(), files.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(files, expectedFiles);
}

// A file that cannot be written fails the download with the system's reason
// and leaves nothing behind.
TEST(HttpDownload, AWriteThatFailsCarriesItsErrno) {
    test::TemporaryDirectory sandbox;
    test::writeFile(sandbox.path() / "service/song.mp3", "a song");
    test::ServiceStub stub({.root = sandbox.path() / "service"});
    // A regular file stands where the target's parent directory should be, so opening anything
    // beneath it fails with ENOTDIR, even for root, whom permissions would not stop.
    test::writeFile(sandbox.path() / "Audio", "not a directory");
    HttpClient client({.userAgent = VararVault::userAgent()});
    std::optional<DownloadResult> result;
    // The time and size limits are far beyond what six bytes need, so neither should be what ends
    // this download.
    client.download(stub.base() + "song.mp3", 10s, 1 << 20, sandbox.path() / "Audio/song.mp3",
                    [&](DownloadResult outcome) { result = std::move(outcome); });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->stored);
    EXPECT_EQ(result->writeError, ENOTDIR);
    EXPECT_EQ(result->error, "Not a directory");
    // The file in the way must also survive: the download may not replace it with a directory to
    // make room for the song.
    EXPECT_EQ(test::readFile(sandbox.path() / "Audio"), "not a directory");
}

}  // namespace
}  // namespace klv
