#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "common/Files.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

std::size_t entryCount(const std::filesystem::path& directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
    return count;
}

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    test::TemporaryDirectory directory;
    const auto target = directory.path() / "settings.json";
    test::writeFile(target, "old content that is longer than the new one");
    ASSERT_TRUE(writeFileAtomically(target, "new"));
    EXPECT_EQ(test::readFile(target), "new");
    EXPECT_EQ(entryCount(directory.path()), 1u);
}

TEST(WriteFileAtomically, FailsWithoutTouchingAnythingWhenTheDirectoryIsMissing) {
    test::TemporaryDirectory directory;
    std::error_code failure;
    EXPECT_FALSE(writeFileAtomically(directory.path() / "missing" / "file", "x", &failure));
    EXPECT_EQ(failure, std::errc::no_such_file_or_directory) << failure.message();
    EXPECT_EQ(entryCount(directory.path()), 0u);
}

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
    const std::string bytes("a\0b\xff", 4);
    test::writeFile(directory.path() / "f", bytes);
    EXPECT_EQ(readWholeFile(directory.path() / "f"), bytes);
    EXPECT_EQ(readWholeFile(directory.path()), std::nullopt);
    EXPECT_EQ(readWholeFile(directory.path() / "missing"), std::nullopt);
}

// The pid of a process that has ended and been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

struct TemporaryRow {
    std::string name;
    bool directory;
    bool removed;
};

TEST(RemoveStaleTemporaries, RemovesOnlyTheTemporariesOfEndedWriters) {
    test::TemporaryDirectory directory;
    const std::string ended = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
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
    std::size_t expectedRemoved = 0;
    for (const TemporaryRow& row : rows) expectedRemoved += row.removed ? 1 : 0;

    EXPECT_EQ(removeStaleTemporaries(directory.path()), expectedRemoved);
    for (const TemporaryRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::filesystem::exists(directory.path() / row.name), !row.removed);
    }
    EXPECT_EQ(removeStaleTemporaries(directory.path() / "missing"), 0u);
}

}  // namespace
}  // namespace klv
