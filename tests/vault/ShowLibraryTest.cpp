/*
 * Tests how a show becomes a file in the vault and how it is found again. The first two suites
 * check the text steps: a name is turned into a slug, and a stem is cut so that it and its
 * extension fit a 255-byte file name. The fixture tests then take the same path through a vault in
 * a temporary directory, saving JSON, reading the stored bytes back, listing and counting. The
 * last ones cover the bundled shows under the web root, which are copied in when a vault opens and
 * serve as a fallback when a name is resolved.
 */
#include <gtest/gtest.h>

#include "common/JsonLiteral.h"
#include "support/TestSupport.h"
#include "vault/VararVault.h"
#include "vault/VaultNames.h"

namespace klv::test {
namespace {

struct SlugRow {
    std::string name;
    std::string input;
    std::string slug;
};

TEST(SanitizeSlugTest, FollowsTheShowSlugRule) {
    // A run of characters that are neither letters, numerals nor combining marks becomes one dash,
    // and dashes at the ends go: in the first row the space and the # together give the single
    // dash before 1. Input that leaves nothing gets the fallback klv-show, so the result can still
    // name a file.
    const std::vector<SlugRow> rows = {
        {"spaces and punctuation", "My Show #1", "my-show-1"},
        {"case and punctuation collapse", "NEON--NIGHT!", "neon-night"},
        {"underscore is not kept", "neon_night", "neon-night"},
        {"accented letters", "Caf\xC3\xA9 \xC3\x9Cmlaut", "caf\xC3\xA9-\xC3\xBCmlaut"},
        {"point becomes dash", "Act 2.5", "act-2-5"},
        {"combining mark kept", "Cafe\xCC\x81", "cafe\xCC\x81"},
        {"other scripts and numerals", "\xE6\x9D\xB1\xE4\xBA\xAC \xD9\xA3", "\xE6\x9D\xB1\xE4\xBA\xAC-\xD9\xA3"},
        {"full case mapping", "STRASSE \xC4\xB0", "strasse-i\xCC\x87"},
        {"emoji is not alphanumeric", "\xF0\x9F\x8E\xB8 Rock", "rock"},
        {"dashes at both ends", "--a--", "a"},
        {"nothing left", "!!!", "klv-show"},
        {"empty", "", "klv-show"},
    };
    for (const SlugRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sanitizeSlug(row.input), row.slug);
    }
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

struct StemRow {
    std::string name;
    std::string stem;
    std::string suffix;
    std::string stored;
};

TEST(StorableStemTest, CutsOnlyStemsThatCouldNeverBeStored) {
    const std::string acute = "e\xCC\x81";             // 3 bytes, one character
    const std::string stacked = "e" + repeated("\xCC\x81", 200);  // 401 bytes, one character
    // The suffix counts against the 255 bytes: .klvshow takes 8 and leaves 247, .webm takes 5 and
    // leaves 250. Three-byte characters fit 82 times (246 bytes), since an 83rd would end at 249.
    // After 246 letters the cut lands just behind the dash, which is then dropped. The 401-byte
    // character cannot fit whole, so it is cut inside: one byte for e and 123 marks of two bytes
    // make 247.
    const std::vector<StemRow> rows = {
        {"short", "neon-night", ".klvshow", "neon-night"},
        {"file name of 251 bytes", std::string(243, 'a'), ".klvshow", std::string(243, 'a')},
        {"file name of exactly 255 bytes", std::string(247, 'a'), ".klvshow", std::string(247, 'a')},
        {"one byte over", std::string(248, 'a'), ".klvshow", std::string(247, 'a')},
        {"a clip's extension", std::string(300, 'a'), ".webm", std::string(250, 'a')},
        {"cut between characters", repeated(acute, 100), ".klvshow", repeated(acute, 82)},
        {"room ends inside a character", repeated("\xE6\x9D\xB1", 100), ".klvshow", repeated("\xE6\x9D\xB1", 82)},
        {"dash at the cut end goes", std::string(246, 'd') + "-xyz", ".klvshow", std::string(246, 'd')},
        {"one character too long for any name is cut between scalars", stacked, ".klvshow",
         "e" + repeated("\xCC\x81", 123)},
    };
    for (const StemRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string stored = storableStem(row.stem, row.suffix);
        EXPECT_EQ(stored, row.stored);
        EXPECT_LE(stored.size() + row.suffix.size(), 255u);
    }
}

class ShowLibraryTest : public ::testing::Test {
protected:
    // Options takes the web root first and the vault root second. Opening again on the same
    // directory acts as a restart, because the files outlive the vault object.
    std::unique_ptr<VararVault> openVault() {
        return std::make_unique<VararVault>(VararVault::Options{web, dir.path() / "vault"});
    }
    std::filesystem::path shows() const { return dir.path() / "vault" / "Shows"; }

    TemporaryDirectory dir;
    // Declared after dir because its initialiser reads dir.path(), and members are initialised in
    // declaration order.
    const std::filesystem::path web = dir.path() / "web";
};

TEST_F(ShowLibraryTest, SavesTheTextAsSentUnderTheSlugOfItsName) {
    struct Row {
        std::string name;
        std::string json;
        std::optional<std::string> slug;
    };
    // A numeric id is passed over, and projectId is taken before projectName. An empty string
    // still counts as found, so an empty projectId gives klv-show and not x from the name. The
    // last two rows lie on both sides of the depth limit: the outer object is one level, so
    // maxJsonDepth - 1 arrays inside it reach the limit exactly.
    const std::vector<Row> rows = {
        {"id", "{ \"id\": \"My Show #1\",\n  \"b\": 1, \"a\": 2 }", "my-show-1"},
        {"numeric id passed over", R"({"id":42,"projectName":"Neon Night"})", "neon-night"},
        {"project id before name", R"({"projectId":"P 7","projectName":"Neon"})", "p-7"},
        {"empty project id is taken", R"({"projectId":"","projectName":"X"})", "klv-show"},
        {"empty object", "{}", "klv-show"},
        {"array refused", "[1,2]", std::nullopt},
        {"not JSON refused", "show", std::nullopt},
        {"string refused", R"("show")", std::nullopt},
        // Deeper than any show: a copy of it would exhaust the stack.
        {"nested too deep refused", R"({"id":"Deep","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
         std::nullopt},
        {"nested as deep as allowed", R"({"id":"Deep","x":)" + std::string(maxJsonDepth - 1, '[') +
                                          std::string(maxJsonDepth - 1, ']') + "}",
         "deep"},
    };
    auto vault = openVault();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One vault serves all the rows, so the directory is emptied by hand; the is_empty check
        // below would otherwise see an earlier row's file.
        std::filesystem::remove_all(shows());
        std::filesystem::create_directories(shows());
        EXPECT_EQ(vault->shows().saveVaultShow(row.json), row.slug);
        if (row.slug) {
            // The file must hold the sent text byte for byte, spacing and key order included, so
            // writing out the parsed value again would not do.
            EXPECT_EQ(readFile(shows() / (*row.slug + ".klvshow")), row.json);
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(shows()));
        }
    }
}

// A show whose name fits a file name is stored under it, however little room
// that leaves beside it; a longer one under its slug cut to fit. Either way
// it lists back and leaves no temporary file.
TEST_F(ShowLibraryTest, LongNamesAreStoredAndListBack) {
    struct Row {
        std::string name;
        std::string id;
        std::string slug;
    };
    const std::vector<Row> rows = {
        {"243-character id, 251-byte file name", std::string(243, 'a'), std::string(243, 'a')},
        {"255-byte file name", std::string(247, 'b'), std::string(247, 'b')},
        {"too long for a file name", std::string(300, 'c'), std::string(247, 'c')},
        {"too long, cut between characters", repeated("\xE6\x9D\xB1", 100), repeated("\xE6\x9D\xB1", 82)},
    };
    auto vault = openVault();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(shows());
        std::filesystem::create_directories(shows());
        const std::string json = R"({"id":")" + row.id + R"("})";
        std::error_code failure;
        EXPECT_EQ(vault->shows().saveVaultShow(json, &failure), row.slug) << failure.message();
        EXPECT_EQ(readFile(shows() / (row.slug + ".klvshow")), json);
        EXPECT_EQ(vault->shows().listVaultShows(), std::vector<Dict>{Dict::parse(json)});
        EXPECT_EQ(vault->shows().vaultShowCount(), 1);
        // Counts raw directory entries, since vaultShowCount leaves out files without the show
        // extension and could miss a leftover temporary.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shows()), std::filesystem::directory_iterator()), 1);
    }
}

TEST_F(ShowLibraryTest, NamesWithTheSameSlugShareOneFile) {
    auto vault = openVault();
    // Each save replaces the whole file, so the text of the last name in this list is what
    // remains.
    for (const char* name : {"Neon Night", "neon_night", "NEON--NIGHT!"}) {
        EXPECT_EQ(vault->shows().saveVaultShow(R"({"id":")" + std::string(name) + R"("})"), "neon-night");
    }
    EXPECT_EQ(vault->shows().vaultShowCount(), 1);
    EXPECT_EQ(readFile(shows() / "neon-night.klvshow"), R"({"id":"NEON--NIGHT!"})");
}

TEST_F(ShowLibraryTest, ListsReadableShowsInNameOrderAndCountsEveryShowFile) {
    writeFile(shows() / "b.klvshow", R"({"id":"b"})");
    writeFile(shows() / "A.KLVSHOW", R"({"id":"A"})");
    writeFile(shows() / "broken.klvshow", "not JSON");
    writeFile(shows() / "list.klvshow", "[1]");
    writeFile(shows() / "deep.klvshow", R"({"id":"deep","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
    writeFile(shows() / "notes.txt", R"({"id":"notes"})");
    writeFile(shows() / "\xC3\xA9.klvshow", R"({"id":"precomposed"})");
    // By raw bytes this name starts with a plain e and would sort before the composed letter
    // above. Once both are composed, the trailing z makes it the later one, so the expected order
    // differs from byte order.
    writeFile(shows() / "e\xCC\x81z.klvshow", R"({"id":"decomposed"})");
    auto vault = openVault();
    std::vector<std::string> ids;
    for (const Dict& show : vault->shows().listVaultShows()) ids.push_back(show.at("id").get<std::string>());
    // Upper case before lower case; a decomposed é sorts as the composed one.
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "b", "precomposed", "decomposed"}));
    // Seven of the eight files count: notes.txt lacks the extension, while the three that cannot
    // be listed are included, as is A.KLVSHOW, whose extension is matched regardless of case.
    EXPECT_EQ(vault->shows().vaultShowCount(), 7);
}

TEST_F(ShowLibraryTest, SeedsBundledShowsWithoutEverOverwriting) {
    writeFile(web / "visuals" / "shows" / "demo.klvshow", R"({"id":"demo"})");
    writeFile(web / "visuals" / "shows" / "manifest.json", R"({"shows":[]})");
    openVault();
    EXPECT_EQ(readFile(shows() / "demo.klvshow"), R"({"id":"demo"})");
    EXPECT_FALSE(std::filesystem::exists(shows() / "manifest.json"));

    auto vault = openVault();
    ASSERT_EQ(vault->shows().saveVaultShow(R"({"id":"demo","changed":true})"), "demo");
    // Closes this vault before the next one opens on the same directory; that opening meets an
    // existing demo.klvshow and has to leave it alone.
    vault.reset();
    openVault();
    EXPECT_EQ(readFile(shows() / "demo.klvshow"), R"({"id":"demo","changed":true})");
}

TEST_F(ShowLibraryTest, ResolvesByBaseNameVaultFirst) {
    writeFile(web / "visuals" / "shows" / "demo.klvshow", "bundled");
    writeFile(dir.path() / "vault" / "settings.json", "{}");
    auto vault = openVault();
    writeFile(shows() / "demo.klvshow", "user");
    writeFile(web / "visuals" / "shows" / "web-only.klvshow", "web");  // added after seeding
    struct Row {
        std::string name;
        std::string fileName;
        std::optional<std::filesystem::path> found;
    };
    // The lookup uses the part after the last slash. For ../../settings.json that is
    // settings.json, which neither shows directory holds. An empty name, a dot and a double dot
    // would name a directory, so they resolve to nothing.
    const std::vector<Row> rows = {
        {"vault copy first", "visuals/shows/demo.klvshow", shows() / "demo.klvshow"},
        {"web root fallback", "web-only.klvshow", web / "visuals" / "shows" / "web-only.klvshow"},
        {"only the last component counts", "../../settings.json", std::nullopt},
        {"missing", "none.klvshow", std::nullopt},
        {"empty", "", std::nullopt},
        {"dot", ".", std::nullopt},
        {"dot dot", "a/..", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(vault->shows().resolveShowURL(row.fileName), row.found);
    }
}

TEST_F(ShowLibraryTest, ManifestShowsAreObjectsOnly) {
    struct Row {
        std::string name;
        std::string manifest;
        std::size_t count;
    };
    // One element that is not an object empties the whole list, which is why a valid show beside a
    // string gives 0 and not 1.
    const std::vector<Row> rows = {
        {"objects", R"({"shows":[{"id":"a","file":"visuals/shows/a.klvshow"},{"id":"b"}]})", 2},
        {"one string among objects", R"({"shows":[{"id":"a"},"b"]})", 0},
        {"no shows", R"({"appVersion":"2.5.0"})", 0},
        {"shows not an array", R"({"shows":{"id":"a"}})", 0},
        {"not JSON", "manifest", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(web / "visuals" / "shows" / "manifest.json", row.manifest);
        EXPECT_EQ(openVault()->shows().localBundledManifestShows().size(), row.count);
    }
}

}  // namespace
}  // namespace klv::test
