#include <gtest/gtest.h>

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
    EXPECT_FALSE(writeFileAtomically(directory.path() / "missing" / "file", "x"));
    EXPECT_EQ(entryCount(directory.path()), 0u);
}

TEST(WriteFileAtomically, FailsWhenTheTargetIsADirectory) {
    test::TemporaryDirectory directory;
    std::filesystem::create_directory(directory.path() / "taken");
    EXPECT_FALSE(writeFileAtomically(directory.path() / "taken", "x"));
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

}  // namespace
}  // namespace klv
