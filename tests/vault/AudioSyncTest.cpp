#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <thread>

#include "support/HostProcess.h"
#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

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

// A tmpfs of its own over a directory, mounted in a private mount namespace
// that a holding process keeps alive. This process reaches the disk through
// the holder's root, so the vault's writes fill it, and they fail with
// ENOSPC even for root, whom file permissions do not stop.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& mountPoint, const std::string& size)
        : mountPoint(mountPoint),
          holder({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs -o size=\"$1\" klv-small-disk \"$0\" && echo mounted && exec cat",
                  mountPoint.string(), size},
                 {}, {}, test::ErrorStream::captured) {
        test::waitFor([&] { return holder.output().starts_with("mounted") || holder.waitForExit(0ms).has_value(); },
                      30s);
    }

    // Why the disk could not be mounted; empty once it is.
    std::string refusal() const {
        if (holder.output().starts_with("mounted")) return "";
        return "no tmpfs in a private mount namespace (unshare -m needs CAP_SYS_ADMIN): " + holder.errors();
    }
    // The mount point as the holder sees it: the small disk.
    std::filesystem::path path() const { return "/proc/" + std::to_string(holder.pid()) + "/root" + mountPoint.string(); }

    std::uint64_t freeBytes() const {
        struct statvfs status {};
        EXPECT_EQ(::statvfs(path().c_str(), &status), 0);
        return std::uint64_t{status.f_bavail} * status.f_frsize;
    }

private:
    const std::filesystem::path mountPoint;
    test::HostProcess holder;
};

// Bytes that differ from one position to the next, so that a cut or a mix of
// two songs shows in a comparison.
std::string songBytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 131 + (i >> 12));
    return bytes;
}

// The disk fills while a song is written: the song stays missing without a
// part or a temporary file, what the vault held before (another song, and the
// copy of the same song that arrived earlier in the sync) stays byte for byte,
// the space is given back, and the sync says why.
TEST_F(AudioSyncTest, ADiskThatFillsDuringASongKeepsWhatWasStoredAndSaysWhy) {
    const std::vector<std::string> songs{"music/kept.mp3", "music/act1/intro.mp3", "music/act2/intro.mp3"};
    writeSongList(songs);
    const std::string kept = songBytes(1 << 20, 'k');
    const std::string earlierIntro = songBytes(256 << 10, 'e');
    serve("music/act1/intro.mp3", earlierIntro);
    // More than the whole 4 MiB disk, so the write fails part way whatever is stored.
    serve("music/act2/intro.mp3", songBytes(6 << 20, 'l'));
    // Later, so that the earlier copy is on the disk when this one is written.
    startService({}, {"/music/act2/intro.mp3=delay:0.5"});
    std::filesystem::create_directories(vaultRoot());
    SmallDisk disk(vaultRoot(), "4m");
    if (const std::string refusal = disk.refusal(); !refusal.empty()) KLV_SKIP_OR_FAIL(refusal);
    test::writeFile(disk.path() / "Audio" / "kept.mp3", kept);
    VararVault vault({.webRoot = webRoot(),
                      .vaultRoot = disk.path(),
                      .productionBase = service->base(),
                      .serviceTimeouts = answeredTimeouts});
    const std::uint64_t freeBefore = disk.freeBytes();

    const SyncResult result = sync(vault);
    EXPECT_EQ(result.writeFailure, "Could not store intro.mp3 in the vault: No space left on device");
    EXPECT_EQ(result.progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(result.available, 3);
    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(sortedRequests(), (std::vector<std::string>{"/music/act1/intro.mp3", "/music/act2/intro.mp3"}));
    EXPECT_EQ(filesIn(disk.path() / "Audio"), (std::vector<std::string>{"intro.mp3", "kept.mp3"}));
    EXPECT_TRUE(test::readFile(disk.path() / "Audio" / "intro.mp3") == earlierIntro) << "intro.mp3 changed";
    EXPECT_TRUE(test::readFile(disk.path() / "Audio" / "kept.mp3") == kept) << "kept.mp3 changed";
    EXPECT_EQ(vault.audioMedia().songRelativeFiles(), songs);
    // No descriptor of a removed part holds its space.
    EXPECT_GE(disk.freeBytes() + earlierIntro.size(), freeBefore);
}

// A song whose connection closes halfway stays missing with no part of it in
// the vault; what the vault held and the song list stay as they were.
TEST_F(AudioSyncTest, ASongCutOffHalfwayLeavesNoPartAndTheVaultAsItWas) {
    const std::vector<std::string> songs{"music/kept.mp3", "music/cut.mp3", "music/whole.mp3"};
    writeSongList(songs);
    const std::string kept = songBytes(256 << 10, 'k');
    test::writeFile(audioDir() / "kept.mp3", kept);
    serve("music/cut.mp3", songBytes(2 << 20, 'c'));
    serve("music/whole.mp3", songBytes(1 << 20, 'w'));
    auto vault = openVault(startService({}, {"/music/cut.mp3=cut"}).base());

    const SyncResult result = sync(*vault);
    EXPECT_EQ(result.available, 2);
    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(result.writeFailure, "") << "a song that never came whole is no failed write";
    EXPECT_EQ(sortedRequests(), (std::vector<std::string>{"/music/cut.mp3", "/music/whole.mp3"}));
    EXPECT_EQ(filesIn(audioDir()), (std::vector<std::string>{"kept.mp3", "whole.mp3"}));
    EXPECT_TRUE(test::readFile(audioDir() / "kept.mp3") == kept) << "kept.mp3 changed";
    EXPECT_TRUE(test::readFile(audioDir() / "whole.mp3") == songBytes(1 << 20, 'w')) << "whole.mp3 differs";
    EXPECT_EQ(vault->audioMedia().songRelativeFiles(), songs);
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
