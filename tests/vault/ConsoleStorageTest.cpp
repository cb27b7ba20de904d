/*
 * Checks how a stored set of key and value strings follows change messages and survives on disk.
 * Two of the tests run tables: each row starts from a deleted file, builds a storage over it or
 * writes the file by hand, and compares the result with the expected items. Changes go in through
 * apply, are read back through items, and are read a second time by a fresh storage over the same
 * path. That second read counts on the first storage being destroyed, so writers live in an inner
 * scope.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vault/ConsoleStorage.h"

namespace klv {
namespace {

using Items = ConsoleStorage::Items;

// Room for three items or 20 bytes of keys and values, whichever comes first.
constexpr ConsoleStorage::Limits smallLimits{.maxItems = 3, .maxBytes = 20};

// The value is a Dict and not a string so that rows can also send numbers, nulls and objects. The
// key is a plain string here, so rows that need a key of another type spell out the whole message.
Dict set(const std::string& key, const Dict& value) { return {{"op", "set"}, {"key", key}, {"value", value}}; }
Dict remove(const std::string& key) { return {{"op", "remove"}, {"key", key}}; }
// [key, value] pairs, as the page sends them.
Dict snapshot(const Dict& pairs) { return {{"op", "snapshot"}, {"items", pairs}}; }
Dict pair(const Dict& key, const Dict& value) { return Dict::array({key, value}); }

class ConsoleStorageTest : public ::testing::Test {
protected:
    // The path is shared by every storage a test builds, which is how one storage finds what
    // another wrote.
    std::filesystem::path recordFile() const { return sandbox.path() / "console-storage.json"; }

    // The record as the next launch reads it from the file.
    std::optional<Items> reread(ConsoleStorage::Limits limits = ConsoleStorage::Limits{}) const {
        // A second storage is built over the path, so the answer comes from the file and owes
        // nothing to the memory of the storage that wrote it. An empty optional means there was no
        // usable record, which differs from a record with no items.
        return ConsoleStorage(recordFile(), limits).launchItems();
    }

    test::TemporaryDirectory sandbox;
};

TEST_F(ConsoleStorageTest, PageChangesShapeTheRecordWithinItsLimits) {
    struct Row {
        const char* name;
        // These items are loaded through a snapshot, so they must fit smallLimits themselves or
        // the row stops at its first assertion.
        Items before;
        std::vector<Dict> changes;
        Items expected;
    };
    // With a one-letter key this value takes 19 of the 20 bytes. Two such pairs would need 38, so
    // the rows that swap a for b pass only if the bytes of a were given back.
    const std::string v18(18, 'v');
    // Sizes are the key plus the value. In the row on replaced values, a starts at 1 + 9 = 10
    // bytes and the long key adds 9 + 1 = 10, making 20; shortening a to one character brings the
    // total to 12. In the last row b needs 31 bytes and is skipped, then a, c and d fill the three
    // places and e finds none.
    const Row rows[] = {
        {"a set adds a key", {}, {set("a", "1")}, {{"a", "1"}}},
        {"a set replaces the value", {{"a", "old"}}, {set("a", "1")}, {{"a", "1"}}},
        {"a remove takes the key out", {{"a", "1"}, {"b", "2"}}, {remove("a"), remove("z")}, {{"b", "2"}}},
        {"a clear empties the record", {{"a", "1"}, {"b", "2"}}, {{{"op", "clear"}}}, {}},
        {"a snapshot replaces the record, a key named __proto__ too",
         {{"a", "1"}, {"b", "2"}},
         {snapshot(Dict::array({pair("b", "3"), pair("__proto__", "x")}))},
         {{"b", "3"}, {"__proto__", "x"}}},
        {"an empty key and an empty value are kept", {}, {set("", "")}, {{"", ""}}},
        {"a value that is no string is ignored", {{"a", "1"}}, {set("a", 2), set("b", nullptr), set("c", {{"x", "y"}})},
         {{"a", "1"}}},
        {"a key that is no string is ignored", {}, {{{"op", "set"}, {"key", 7}, {"value", "1"}}, {{"op", "remove"}}}, {}},
        {"an unknown op, a missing op or a change that is no object is ignored",
         {{"a", "1"}},
         {{{"op", "drop"}, {"key", "a"}}, {{"key", "a"}, {"value", "2"}}, Dict::array({"clear"}), Dict("clear")},
         {{"a", "1"}}},
        {"a snapshot that is no list changes nothing",
         {{"a", "1"}},
         {{{"op", "snapshot"}, {"items", Dict::object({{"b", "2"}})}}, {{"op", "snapshot"}}},
         {{"a", "1"}}},
        {"a snapshot's malformed pairs are left out",
         {},
         {snapshot(Dict::array({pair("a", "1"), Dict::array({"b"}), pair("c", 3), "d", Dict::array({"e", "5", "x"})}))},
         {{"a", "1"}}},
        {"a fourth key is refused", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {set("d", "4")},
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"a full record still takes a new value for a key it holds", {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {set("c", "33")}, {{"a", "1"}, {"b", "2"}, {"c", "33"}}},
        {"a value past the byte limit is refused and the old one stays", {{"a", "1"}}, {set("a", std::string(20, 'v'))},
         {{"a", "1"}}},
        {"the byte limit counts keys, and frees what a replaced value held",
         {{"a", "123456789"}},
         {set("bbbbbbbbb", "x"), set("a", "1"), set("bbbbbbbbb", "x")},
         {{"a", "1"}, {"bbbbbbbbb", "x"}}},
        {"a removed key's bytes are free again", {{"a", v18}}, {remove("a"), set("b", v18)}, {{"b", v18}}},
        {"a cleared record's room is free again", {{"a", v18}}, {{{"op", "clear"}}, set("b", v18)}, {{"b", v18}}},
        {"a snapshot keeps what fits, in its order",
         {},
         {snapshot(Dict::array({pair("a", "1"), pair("b", std::string(30, 'v')), pair("c", "3"), pair("d", "4"),
                                pair("e", "5")}))},
         {{"a", "1"}, {"c", "3"}, {"d", "4"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A record left by the previous row would otherwise be loaded as this row's start.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(recordFile());
        {
            ConsoleStorage storage(recordFile(), smallLimits);
            // This starts as an empty list so that a row with nothing before it still sends a
            // well-formed snapshot.
            Dict before = Dict::array();
            for (const auto& [key, value] : row.before) before.push_back(pair(key, value));
            storage.apply(snapshot(before));
            // Stops the test when the starting state is wrong, since the changes after it would
            // then prove nothing.
            ASSERT_EQ(storage.items(), row.before);
            for (const Dict& change : row.changes) storage.apply(change);
            EXPECT_EQ(storage.items(), row.expected);
        }
        // Written by the time the record goes.
        EXPECT_EQ(reread(smallLimits), row.expected) << test::readFile(recordFile());
    }
}

// An unusable file gives no value, while a readable record without items gives an empty Items. The
// two must stay distinct, because an empty record is still one the pages have to follow.
TEST_F(ConsoleStorageTest, TheFileAtLaunchIsTheRecordOnlyWhenItIsOne) {
    struct Row {
        const char* name;
        std::optional<std::string> file;
        std::optional<Items> expected;
    };
    // The brackets balance, so it is the depth of 100000 levels that is tested. A reader that
    // recursed once per level could exhaust its stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // In the row past the limits, four pairs of 2 bytes each come to 8, so the cap of three items
    // decides and d drops out although the file lists it first. In the last row the raw string
    // leaves the escapes for the JSON reader, and the pair d83c dfb8 must join into the single
    // character 1F3B8.
    const Row rows[] = {
        {"no file", std::nullopt, std::nullopt},
        {"an empty file", "", std::nullopt},
        {"a cut record", R"({"items":{"a":"1")", std::nullopt},
        {"a record of another shape", R"({"items":[["a","1"]]})", std::nullopt},
        {"a list nested very deep", deep, std::nullopt},
        {"an empty record, which the pages must follow", R"({"items":{}})", Items{}},
        {"values that are no strings are left out", R"({"items":{"a":"1","b":2,"c":null,"d":{"e":"f"}}})",
         Items{{"a", "1"}}},
        {"past the limits, the keys first in order stay",
         R"({"items":{"d":"4","a":"1","c":"3","b":"2"}})", Items{{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"text in any script, and escapes", R"({"items":{"k":"Zaf\u00e9 \ud83c\udfb8 \u2028"}})",
         Items{{"k", "Zaf\u00e9 \U0001F3B8 \u2028"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(recordFile());
        // A missing file and an empty file are separate cases, so an empty string is written while
        // an absent value leaves no file at all.
        if (row.file) test::writeFile(recordFile(), *row.file);
        EXPECT_EQ(reread(smallLimits), row.expected);
    }
}

TEST_F(ConsoleStorageTest, TheLastOfManyQuickChangesIsWhatTheFileHolds) {
    {
        ConsoleStorage storage(recordFile());
        // All changes hit one key, so an older value written after a newer one would show up as a
        // number below 1999.
        for (int index = 0; index < 2000; ++index) storage.apply(set("klv.workingShow", std::to_string(index)));
    }
    EXPECT_EQ(reread(), (Items{{"klv.workingShow", "1999"}}));
    // No temporary file of a write is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Comparing the whole listing catches a leftover of any name, without knowing how temporary
    // files are called.
    EXPECT_EQ(names, std::vector<std::string>{"console-storage.json"});
}

}  // namespace
}  // namespace klv
