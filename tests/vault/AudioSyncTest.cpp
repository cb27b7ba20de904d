#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <thread>

#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

struct SyncResult {
    int available = -1;
    int total = -1;
    std::string writeFailure;
    // (done, total) of every progress report, in order.
    std::vector<std::pair<int, int>> progress;
    bool everythingOnMainThread = true;
};

class AudioSyncTest : public test::VaultServiceTest {
protected:
    // The console's configuration script, listing `songs` the way the console does.
    void writeSongList(const std::vector<std::string>& songs) const {
        std::string script = "window.KLV_CONFIG = { songs: [\n";
        for (const std::string& song : songs) script += "  { title: 'x', file: '" + song + "' },\n";
        test::writeFile(webRoot() / "visuals/js/config.js", script + "] };\n");
    }
    void serve(const std::string& path, const std::string& content) const {
        test::writeFile(serviceRoot() / path, content);
    }
    std::filesystem::path audioDir() const { return vaultRoot() / "Audio"; }

    SyncResult sync(VararVault& vault) {
        SyncResult result;
        bool completed = false;
        const std::thread::id mainThread = std::this_thread::get_id();
        vault.service().syncMissingAudio(
            [&](int available, int total, const std::string& writeFailure) {
                EXPECT_FALSE(completed) << "a second completion";
                completed = true;
                result.available = available;
                result.total = total;
                result.writeFailure = writeFailure;
                result.everythingOnMainThread &= std::this_thread::get_id() == mainThread;
            },
            [&](int done, int total) {
                EXPECT_FALSE(completed) << "progress after the completion";
                result.progress.emplace_back(done, total);
                result.everythingOnMainThread &= std::this_thread::get_id() == mainThread;
            });
        EXPECT_TRUE(test::waitFor([&] { return completed; })) << "no completion";
        return result;
    }

    std::vector<std::string> sortedRequests() const {
        std::vector<std::string> paths = service->requestedPaths();
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(AudioSyncTest, DownloadsOnlyTheMissingSongsIntoAudio) {
    writeSongList({"music/a.mp3", "music/b.mp3", "music/c.mp3", "music/live/d.mp3"});
    test::writeFile(webRoot() / "music/a.mp3", "web root a");
    test::writeFile(audioDir() / "b.mp3", "vault b");
    serve("music/a.mp3", "service a");
    serve("music/b.mp3", "service b");
    serve("music/c.mp3", "service c");
    serve("music/live/d.mp3", std::string("ID3\0\x01\xff service d", 16));
    auto vault = openVault(startService().base());

    const SyncResult result = sync(*vault);
    EXPECT_EQ(result.available, 4);
    EXPECT_EQ(result.total, 4);
    EXPECT_EQ(result.progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_TRUE(result.everythingOnMainThread);
    EXPECT_EQ(result.writeFailure, "");
    EXPECT_EQ(sortedRequests(), (std::vector<std::string>{"/music/c.mp3", "/music/live/d.mp3"}));
    // Only whole files under their last path component; no temporary file stays behind.
    EXPECT_EQ(filesIn(audioDir()), (std::vector<std::string>{"b.mp3", "c.mp3", "d.mp3"}));
    EXPECT_EQ(test::readFile(audioDir() / "b.mp3"), "vault b");
    EXPECT_EQ(test::readFile(audioDir() / "c.mp3"), "service c");
    EXPECT_EQ(test::readFile(audioDir() / "d.mp3"), std::string("ID3\0\x01\xff service d", 16));
    EXPECT_FALSE(std::filesystem::exists(webRoot() / "music/c.mp3"));
}

TEST_F(AudioSyncTest, ASecondSyncRequestsOnlyWhatTheFirstLeftMissing) {
    writeSongList({"music/c.mp3", "music/d.mp3", "music/e.mp3"});
    serve("music/d.mp3", "service d");
    serve("music/e.mp3", "");  // 200 with an empty body
    auto vault = openVault(startService().base());

    const SyncResult first = sync(*vault);
    EXPECT_EQ(first.available, 1);
    EXPECT_EQ(first.total, 3);
    EXPECT_EQ(first.writeFailure, "") << "a song that never came is no failed write";
    EXPECT_EQ(filesIn(audioDir()), std::vector<std::string>{"d.mp3"});

    const std::size_t firstRequests = service->requestedPaths().size();
    EXPECT_EQ(firstRequests, 3u);
    const SyncResult second = sync(*vault);
    EXPECT_EQ(second.available, 1);
    EXPECT_EQ(second.total, 3);
    const std::vector<std::string> allPaths = service->requestedPaths();
    std::vector<std::string> secondPaths(allPaths.begin() + static_cast<std::ptrdiff_t>(firstRequests), allPaths.end());
    std::sort(secondPaths.begin(), secondPaths.end());
    EXPECT_EQ(secondPaths, (std::vector<std::string>{"/music/c.mp3", "/music/e.mp3"}));
}

TEST_F(AudioSyncTest, TwoSongsWithTheSameFileNameEndAsOneFile) {
    writeSongList({"music/act1/intro.mp3", "music/act2/intro.mp3"});
    serve("music/act1/intro.mp3", "first intro");
    serve("music/act2/intro.mp3", "second intro");
    auto vault = openVault(startService().base());

    const SyncResult result = sync(*vault);
    EXPECT_EQ(result.available, 2);
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(sortedRequests(), (std::vector<std::string>{"/music/act1/intro.mp3", "/music/act2/intro.mp3"}));
    EXPECT_EQ(filesIn(audioDir()), std::vector<std::string>{"intro.mp3"});
    const std::string stored = test::readFile(audioDir() / "intro.mp3");
    EXPECT_TRUE(stored == "first intro" || stored == "second intro") << stored;
}

TEST_F(AudioSyncTest, DownloadsThatGetNoAnswerLeaveTheSongsMissing) {
    writeSongList({"music/c.mp3", "music/d.mp3"});
    test::SilentListener silent;
    auto vault = openVault(silent.base(), silentTimeouts);

    const SyncResult result = sync(*vault);
    EXPECT_EQ(result.available, 0);
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(result.progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(result.writeFailure, "");
    EXPECT_TRUE(filesIn(audioDir()).empty());
}

// A song that arrives but cannot be stored stays missing, and the sync says
// which and why instead of only counting one song less.
TEST_F(AudioSyncTest, ASongThatCannotBeStoredIsReported) {
    writeSongList({"music/c.mp3"});
    serve("music/c.mp3", "service c");
    auto vault = openVault(startService().base());
    // Audio is no directory any more: every write into it fails, also for root.
    std::filesystem::remove_all(audioDir());
    test::writeFile(audioDir(), "not a directory");

    const SyncResult result = sync(*vault);
    EXPECT_EQ(result.available, 0);
    EXPECT_EQ(result.total, 1);
    EXPECT_EQ(result.writeFailure, "Could not store c.mp3 in the vault: Not a directory");
    EXPECT_EQ(test::readFile(audioDir()), "not a directory");
}

struct QuietSyncRow {
    const char* name;
    std::vector<std::string> songs;
    bool offline;
    int available;
};

// Failure messages and test listings name the row.
void PrintTo(const QuietSyncRow& row, std::ostream* out) { *out << row.name; }

class QuietSyncTest : public AudioSyncTest, public ::testing::WithParamInterface<QuietSyncRow> {};

// Offline, with nothing missing, or with only addresses that are no URL, the
// sync completes with the counts and the service sees no request.
TEST_P(QuietSyncTest, CompletesWithoutARequest) {
    const QuietSyncRow& row = GetParam();
    writeSongList(row.songs);
    test::writeFile(webRoot() / "music/a.mp3", "web root a");
    test::writeFile(audioDir() / "b.mp3", "vault b");
    for (const std::string& song : row.songs) serve(song, "service copy");
    auto vault = openVault(startService().base());
    if (row.offline) vault->settings().setOfflineMode(true);

    const SyncResult result = sync(*vault);
    EXPECT_EQ(result.available, row.available);
    EXPECT_EQ(result.total, static_cast<int>(row.songs.size()));
    EXPECT_TRUE(result.progress.empty());
    EXPECT_TRUE(result.everythingOnMainThread);
    EXPECT_TRUE(service->requestedPaths().empty());
    EXPECT_EQ(filesIn(audioDir()), std::vector<std::string>{"b.mp3"});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QuietSyncTest,
    ::testing::Values(QuietSyncRow{"Offline", {"music/a.mp3", "music/b.mp3", "music/c.mp3"}, true, 2},
                      QuietSyncRow{"NothingMissing", {"music/a.mp3", "music/live/b.mp3"}, false, 2},
                      QuietSyncRow{"OnlyInvalidAddresses", {"music/opening theme.mp3", "music/caf\u00e9.mp3"}, false, 0},
                      QuietSyncRow{"EmptySongList", {}, false, 0}),
    [](const ::testing::TestParamInfo<QuietSyncRow>& info) { return std::string(info.param.name); });

// A song past its cap is refused and not stored; the others still arrive.
TEST_F(AudioSyncTest, ASongPastItsSizeCapIsNotStored) {
    writeSongList({"music/small.mp3", "music/large.mp3"});
    serve("music/small.mp3", std::string(1000, 's'));
    serve("music/large.mp3", std::string(5000, 'l'));
    auto vault = openVault(startService().base(), answeredTimeouts,
                           VararVault::ServiceBodyLimits{.manifest = 1 << 20, .show = 1 << 20, .audio = 4096});

    const SyncResult result = sync(*vault);
    EXPECT_EQ(result.available, 1);
    EXPECT_EQ(filesIn(audioDir()), std::vector<std::string>{"small.mp3"});
}

}  // namespace
}  // namespace klv
