/*
 * Exercises atomic replacement, whole-file reading and the removal of leftover temporaries on real
 * directories. Counting a directory's entries after a write shows whether anything was left beside
 * the target. The removal test needs the pid of a process that no longer runs, because a
 * temporary's name carries its writer's pid, and gets one by forking a child and reaping it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/Files.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

// Counts direct entries without descending. Names with a leading dot are included, so a forgotten
// temporary shows up.
std::size_t entryCount(const std::filesystem::path& directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
    return count;
}

// The new content arrives as a new file renamed over the old one: a hard link
// to the old file (another name for the same bytes, as a reader holding the
// old file open has) still holds the old content afterwards.
TEST(WriteFileAtomically, ReplacesTheTargetWithANewFileAndLeavesNoTemporaryFile) {
    test::TemporaryDirectory directory;
    const auto target = directory.path() / "settings.json";
    // Longer than the new content, so that overwriting in place without truncation would leave a
    // visible tail.
    const std::string old = "old content that is longer than the new one";
    test::writeFile(target, old);
    std::filesystem::create_hard_link(target, directory.path() / "old-link");
    ASSERT_TRUE(writeFileAtomically(target, "new"));
    EXPECT_EQ(test::readFile(target), "new");
    EXPECT_EQ(test::readFile(directory.path() / "old-link"), old);
    // A count of 1 means the target no longer shares its file with old-link. The two entries
    // counted next are these two names.
    EXPECT_EQ(std::filesystem::hard_link_count(target), 1u);
    EXPECT_EQ(entryCount(directory.path()), 2u) << "a temporary file is left";
}

// A reader reading while the file is rewritten over and over gets one whole
// version each time, never an empty or half-written file.
TEST(WriteFileAtomically, AReaderSeesTheOldOrTheNewFileNeverAPart) {
    test::TemporaryDirectory directory;
    const auto target = directory.path() / "show.klvshow";
    // Each version is 1 MiB of one letter, so a short read or a mixture of both equals neither.
    const std::string versions[] = {std::string(1 << 20, 'a'), std::string(1 << 20, 'b')};
    // The file must exist before the reader starts, since a read that finds no file counts as
    // torn.
    ASSERT_TRUE(writeFileAtomically(target, versions[0]));
    std::atomic<bool> writing{true};
    std::atomic<int> writeFailures{0};
    std::thread writer([&] {
        // Odd rounds write versions[1] and even rounds versions[0]. Round 40 is even, so
        // versions[0] is the final content checked after the join.
        for (int round = 1; round <= 40; ++round) {
            if (!writeFileAtomically(target, versions[round % 2])) ++writeFailures;
        }
        writing = false;
    });
    int reads = 0;
    int torn = 0;
    // At least one read after the last write, so the count is never zero.
    for (bool more = true; more; ++reads) {
        // Sampled before the read, not after it: false here means that the last write is complete,
        // so the read below sees the final file.
        more = writing;
        const std::optional<std::string> content = readWholeFile(target);
        if (!content || (*content != versions[0] && *content != versions[1])) ++torn;
    }
    // The join comes before the checks because a write still under way could have its temporary in
    // the directory.
    writer.join();
    EXPECT_EQ(writeFailures, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(readWholeFile(target), versions[0]);
    EXPECT_EQ(entryCount(directory.path()), 1u);
}

// Whatever name fits the file system can be written, however little room it
// leaves for the temporary file's own name beside it; a name too long fails
// and leaves nothing behind.
TEST(WriteFileAtomically, WritesEveryNameThatFitsTheFileSystem) {
    struct Row {
        std::string name;
        std::string fileName;
        bool fits;
    };
    std::string threeByteCharacters;
    // 85 characters of three bytes make 255 bytes, so shortening the name at an arbitrary byte may
    // split a character.
    for (int i = 0; i < 85; ++i) threeByteCharacters += "\xE6\x9D\xB1";
    const std::vector<Row> rows = {
        {"short", "a.klvshow", true},
        {"room for the temporary's suffix", std::string(200, 'a') + ".klvshow", true},
        {"251 bytes", std::string(243, 'a') + ".klvshow", true},
        {"255 bytes", std::string(255, 'b'), true},
        {"255 bytes of three-byte characters", threeByteCharacters, true},
        {"255 bytes, two-byte characters across the cut", "x" + [] {
             std::string name;
             // One x and 127 two-byte characters make 255 bytes. The x shifts the character
             // boundaries to odd offsets, so a cut at an even offset falls inside a character.
             for (int i = 0; i < 127; ++i) name += "\xC3\xA9";
             return name;
         }(), true},
        {"256 bytes", std::string(256, 'c'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TemporaryDirectory directory;
        const auto target = directory.path() / row.fileName;
        std::error_code failure;
        ASSERT_EQ(writeFileAtomically(target, "first", &failure), row.fits) << failure.message();
        if (row.fits) {
            // A second write replaces the first through the same temporary naming.
            ASSERT_TRUE(writeFileAtomically(target, "second", &failure)) << failure.message();
            EXPECT_EQ(test::readFile(target), "second");
            EXPECT_EQ(entryCount(directory.path()), 1u);
        } else {
            // Comparing with std::errc matches the portable condition rather than a platform's raw
            // error number.
            EXPECT_EQ(failure, std::errc::filename_too_long) << failure.message();
            EXPECT_EQ(entryCount(directory.path()), 0u);
        }
    }
}

// The missing parent is not created on the caller's behalf; the failure is reported instead.
TEST(WriteFileAtomically, FailsWithoutTouchingAnythingWhenTheDirectoryIsMissing) {
    test::TemporaryDirectory directory;
    std::error_code failure;
    EXPECT_FALSE(writeFileAtomically(directory.path() / "missing" / "file", "x", &failure));
    EXPECT_EQ(failure, std::errc::no_such_file_or_directory) << failure.message();
    EXPECT_EQ(entryCount(directory.path()), 0u);
}

// The single entry left is the directory itself, so the failed replacement has also cleaned up its
// temporary.
TEST(WriteFileAtomically, FailsWhenTheTargetIsADirectory) {
    test::TemporaryDirectory directory;
    std::filesystem::create_directory(directory.path() / "taken");
    std::error_code failure;
    EXPECT_FALSE(writeFileAtomically(directory.path() / "taken", "x", &failure));
    EXPECT_EQ(failure, std::errc::is_a_directory) << failure.message();
    EXPECT_TRUE(std::filesystem::is_directory(directory.path() / "taken"));
    EXPECT_EQ(entryCount(directory.path()), 1u);
}

TEST(ReadWholeFile, ReadsBinaryContentAndRefusesDirectories) {
    test::TemporaryDirectory directory;
    // The explicit length keeps the bytes after the embedded NUL, which would otherwise end the
    // string at one character.
    const std::string bytes("a\0b\xff", 4);
    test::writeFile(directory.path() / "f", bytes);
    EXPECT_EQ(readWholeFile(directory.path() / "f"), bytes);
    EXPECT_EQ(readWholeFile(directory.path()), std::nullopt);
    EXPECT_EQ(readWholeFile(directory.path() / "missing"), std::nullopt);
}

// The pid of a process that has ended and been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the stdio buffers copied from the parent. The wait that
    // follows matters as well: an unreaped child is a zombie whose pid still exists.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

struct TemporaryRow {
    std::string name;
    // Whether the entry is made as a directory, which stays even if its name matches.
    bool directory;
    bool removed;
};

// A removable name is a dot, a target name, .tmp-, a pid, a decimal number and lowercase
// hexadecimal digits, the last three joined by hyphens. The target name may itself contain .tmp-,
// as in .a.tmp-b, so the first occurrence need not start the suffix. An empty target name, 9F3A in
// capitals or x as the number keeps the file.
TEST(RemoveStaleTemporaries, RemovesOnlyTheTemporariesOfEndedWriters) {
    test::TemporaryDirectory directory;
    const std::string ended = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
    // The rows with this process's own pid and with pid 1 stay because those processes are
    // running.
    const TemporaryRow rows[] = {
        {".settings.json.tmp-" + ended + "-0-9f3a", false, true},
        {".My Show.klvshow.tmp-" + ended + "-12-0", false, true},
        {".a.tmp-b.tmp-" + ended + "-3-ff", false, true},
        {".settings.json.tmp-" + self + "-0-9f3a", false, false},
        {".settings.json.tmp-1-0-9f3a", false, false},
        {".settings.json.tmp-" + ended + "-0-9F3A", false, false},
        {".settings.json.tmp-" + ended + "-0-", false, false},
        {".settings.json.tmp-" + ended + "-x-1", false, false},
        {"settings.json.tmp-" + ended + "-0-1", false, false},
        {".tmp-" + ended + "-0-1", false, false},
        {"settings.json", false, false},
        {".clip.webm.tmp-" + ended + "-0-1", true, false},
    };
    for (const TemporaryRow& row : rows) {
        if (row.directory) {
            std::filesystem::create_directory(directory.path() / row.name);
        } else {
            test::writeFile(directory.path() / row.name, "x");
        }
    }
    // Derived from the table, so a new row needs no separate total.
    std::size_t expectedRemoved = 0;
    for (const TemporaryRow& row : rows) expectedRemoved += row.removed ? 1 : 0;

    EXPECT_EQ(removeStaleTemporaries(directory.path()), expectedRemoved);
    for (const TemporaryRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::filesystem::exists(directory.path() / row.name), !row.removed);
    }
    // A missing directory means nothing to remove, not an error.
    EXPECT_EQ(removeStaleTemporaries(directory.path() / "missing"), 0u);
}

}  // namespace
}  // namespace klv
