/*
 * Checks how song paths are read from a configuration script, how clip names become slugs, and how
 * songs and clips are counted, found and stored on disk. The first two tests feed tables to free
 * functions. The others open a VararVault over a temporary directory that holds separate web and
 * vault trees, put files straight into those trees, and compare the vault's answers with the disk.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support/TestSupport.h"
#include "vault/SongList.h"
#include "vault/VararVault.h"
#include "vault/VaultNames.h"

namespace klv::test {
namespace {

// `songs` is in order of first appearance, with a repeated path listed once.
struct SongRow {
    std::string name;
    std::string script;
    std::vector<std::string> songs;
};

TEST(ParseSongListTest, TakesQuotedMusicPathsAfterFileColon) {
    // The opening and closing quotes need not match, so a path opened with ' may end at ". There
    // is no word boundary before "file", which is why "profile:" yields a song, but the match is
    // case-sensitive and the colon must follow directly.
    const std::vector<SongRow> rows = {
        {"single, double, repeated",
         "{file: 'music/a.mp3'}, {file:\"music/b.ogg\"}, {file: 'music/a.mp3'}", {"music/a.mp3", "music/b.ogg"}},
        {"mixed quotes", R"(file: 'music/c.mp3")", {"music/c.mp3"}},
        {"folders kept", "file: 'music/live/intro.mp3'", {"music/live/intro.mp3"}},
        {"line breaks and tabs", "file:\n\t  'music/d.mp3'", {"music/d.mp3"}},
        {"no-break space is white space", "file:\xC2\xA0'music/e.mp3'", {"music/e.mp3"}},
        {"vertical tab and next line", "file:\v\xC2\x85'music/f.mp3'", {"music/f.mp3"}},
        {"other control characters are not", "file:\x01'music/x.mp3'", {}},
        {"outside music", "file: 'sounds/x.mp3'", {}},
        {"capital File", "File: 'music/x.mp3'", {}},
        {"space before colon", "file : 'music/x.mp3'", {}},
        {"nothing after music/", "file: 'music/'", {}},
        {"runs to the next quote", "file: 'music/a b\nc.mp3'", {"music/a b\nc.mp3"}},
        {"non-ASCII path", "file: \"music/caf\xC3\xA9.mp3\"", {"music/caf\xC3\xA9.mp3"}},
        {"within a longer word", "profile: 'music/g.mp3'", {"music/g.mp3"}},
        {"empty script", "", {}},
    };
    for (const SongRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseSongList(row.script), row.songs);
    }
}

// Repeats a piece of several bytes, which the std::string(count, char) constructor cannot do; a
// count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

struct MediaSlugRow {
    std::string name;
    std::string input;
    std::string slug;
};

TEST(SanitizeMediaSlugTest, KeepsUnderscoresAndCutsAtEightyCharacters) {
    const std::string hundred(100, 'a');
    std::string composed100;
    // One piece is "e" plus the combining accent U+0301: two code points and three UTF-8 bytes
    // that read as a single character. The expected result keeps 80 pieces, 240 bytes; a cut at 80
    // code points would keep only 40 pieces.
    for (int i = 0; i < 100; ++i) composed100 += "e\xCC\x81";
    std::string composed80;
    for (int i = 0; i < 80; ++i) composed80 += "e\xCC\x81";
    // Dashes are not trimmed after the cut: 79 letters and " b" become 81 characters, and the
    // first 80 end in the dash that replaced the space. The time is an argument, so the fallback
    // name for an empty slug is predictable here.
    const std::vector<MediaSlugRow> rows = {
        {"spaces", "My Clip", "my-clip"},
        {"underscore kept, dashes collapse", "a_b--c", "a_b-c"},
        {"hundred letters", hundred, std::string(80, 'a')},
        {"characters, not bytes", composed100, composed80},
        {"cut may end in a dash", std::string(79, 'a') + " b", std::string(79, 'a') + "-"},
        {"nothing left", "###", "varar-clip-1700000000"},
        {"empty", "", "varar-clip-1700000000"},
    };
    for (const MediaSlugRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sanitizeMediaSlug(row.input, 1700000000), row.slug);
    }
}

class AudioMediaFilesTest : public ::testing::Test {
protected:
    // Each call builds a new vault over the same two trees, and the caller owns it. Options is
    // filled by position: web root first, then vault root.
    std::unique_ptr<VararVault> openVault() {
        return std::make_unique<VararVault>(VararVault::Options{web, dir.path() / "vault"});
    }
    std::filesystem::path media() const { return dir.path() / "vault" / "Media"; }
    std::filesystem::path audio() const { return dir.path() / "vault" / "Audio"; }

    // Must stay declared above `web`, whose initializer calls dir.path(); members are initialized
    // in declaration order.
    TemporaryDirectory dir;
    const std::filesystem::path web = dir.path() / "web";
};

TEST_F(AudioMediaFilesTest, CountsSongsFoundLocally) {
    writeFile(web / "visuals" / "js" / "config.js",
              "{file: 'music/a.mp3'}, {file:\"music/b.ogg\"}, {file: 'music/a.mp3'}, {file: 'music/live/a.mp3'}");
    writeFile(web / "music" / "a.mp3", "web");
    auto vault = openVault();
    EXPECT_EQ(vault->audioMedia().songRelativeFiles(), (std::vector<std::string>{"music/a.mp3", "music/b.ogg",
                                                                     "music/live/a.mp3"}));
    EXPECT_EQ(vault->audioMedia().totalAudioCount(), 3);
    EXPECT_EQ(vault->audioMedia().cachedAudioCount(), 2);  // both a.mp3 entries find the one file

    // Written directly to disk while the vault is open. The count can rise from 2 to 3 only if it
    // is taken from the files at each call and not remembered from the first.
    writeFile(audio() / "b.ogg", "downloaded");
    EXPECT_EQ(vault->audioMedia().cachedAudioCount(), 3);
}

TEST_F(AudioMediaFilesTest, ConfigScriptThatIsNotUtf8GivesNoSongs) {
    // The byte FF cannot occur in UTF-8. The well-formed entry before it is dropped too, so the
    // script is refused as a whole and not read up to the bad byte.
    writeFile(web / "visuals" / "js" / "config.js", "{file: 'music/a.mp3'} \xFF");
    EXPECT_EQ(openVault()->totalAudioCount(), 0);
}

TEST_F(AudioMediaFilesTest, ResolvesAudioVaultFirstAndMediaInTheVaultOnly) {
    writeFile(web / "music" / "a.mp3", "web");
    writeFile(web / "music" / "web-only.mp3", "web");
    writeFile(web / "web-clip.mp4", "web");
    auto vault = openVault();
    // The same name now exists in both trees, so the path returned for it shows which one is
    // searched first.
    writeFile(audio() / "a.mp3", "vault");
    writeFile(media() / "clip.mp4", "clip");
    writeFile(media() / "clip..mp4", "dots");
    std::filesystem::create_directories(media() / "folder.mp4");

    // `found` is filled while the table is built, so every lookup runs before the first
    // comparison, and the files must be on disk by then.
    struct Row {
        std::string name;
        std::optional<std::filesystem::path> found;
        std::optional<std::filesystem::path> expected;
    };
    // "clip..mp4" exists in Media and is still refused, because of the two dots in its name.
    // "../../web/web-clip.mp4" is reduced to its last component, which Media does not hold, and
    // "music/" has no name left after the slash.
    const std::vector<Row> rows = {
        {"audio: vault copy first", vault->audioMedia().resolveAudioURL("music/a.mp3"), audio() / "a.mp3"},
        {"audio: base name only", vault->audioMedia().resolveAudioURL("music/live/web-only.mp3"), web / "music" / "web-only.mp3"},
        {"audio: missing", vault->audioMedia().resolveAudioURL("b.ogg"), std::nullopt},
        {"audio: dot dot", vault->audioMedia().resolveAudioURL(".."), std::nullopt},
        {"audio: empty", vault->audioMedia().resolveAudioURL("music/"), std::nullopt},
        {"media", vault->audioMedia().resolveMediaURL("clip.mp4"), media() / "clip.mp4"},
        {"media: base name only", vault->audioMedia().resolveMediaURL("x/y/clip.mp4"), media() / "clip.mp4"},
        {"media: dots in the name", vault->audioMedia().resolveMediaURL("clip..mp4"), std::nullopt},
        {"media: directory", vault->audioMedia().resolveMediaURL("folder.mp4"), std::nullopt},
        {"media: no web root fallback", vault->audioMedia().resolveMediaURL("../../web/web-clip.mp4"), std::nullopt},
        {"media: dot", vault->audioMedia().resolveMediaURL("."), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.found, row.expected);
    }
}

TEST_F(AudioMediaFilesTest, SavesClipsUnderTheirSlugAndAcceptedExtension) {
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    auto vault = openVault();
    struct Row {
        std::string name;
        std::string filename;
        std::string stored;  // empty: a generated "varar-clip-<seconds>.webm"
    };
    // The longest case is cut by bytes: a piece is "e" with two accents, 1 + 2 + 2 = 5 bytes, and
    // 50 pieces plus ".webm" make 255 bytes, the usual Linux limit for a file name. A 51st piece
    // would make 260. The cut falls between whole characters, not inside one.
    const std::vector<Row> rows = {
        {"upper-case extension", "My Clip.MOV", "my-clip.mov"},
        {"unknown extension becomes mp4", "clip.avi", "clip.mp4"},
        {"no extension", "clip", "clip.mp4"},
        {"underscore kept", "a_b--c.gif", "a_b-c.gif"},
        {"folders dropped", "../../x.webm", "x.webm"},
        {"long stem", std::string(100, 'z') + ".ogv", std::string(80, 'z') + ".ogv"},
        // 80 characters of 3 bytes: a 245-byte name, little room beside it.
        {"eighty three-byte characters", repeated("\xE6\x9D\xB1", 100) + ".webm", repeated("\xE6\x9D\xB1", 80) + ".webm"},
        // 80 characters of 5 bytes would make a 405-byte name.
        {"stem too long for a file name", repeated("e\xCC\x81\xCC\x81", 100) + ".webm",
         repeated("e\xCC\x81\xCC\x81", 50) + ".webm"},
        {"nothing left of the stem", "###.webm", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The clock is read on both sides of the save because a second may turn over in between; a
        // generated name must carry one of the two readings.
        const std::int64_t before = now();
        std::optional<std::string> stored = vault->audioMedia().saveMediaClip(row.filename, "bytes of " + row.name);
        const std::int64_t after = now();
        ASSERT_TRUE(stored.has_value());
        if (row.stored.empty()) {
            EXPECT_TRUE(*stored == "varar-clip-" + std::to_string(before) + ".webm" ||
                        *stored == "varar-clip-" + std::to_string(after) + ".webm")
                << *stored;
        } else {
            EXPECT_EQ(*stored, row.stored);
        }
        // Has to be read inside the loop: "clip.avi" and "clip" both end as clip.mp4, so the later
        // row replaces the bytes of the earlier one.
        EXPECT_EQ(readFile(media() / *stored), "bytes of " + row.name);
    }
    // From vault/Media, "../../x.webm" would lead to this place if the folders in the name were
    // followed.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.webm"));
}

TEST_F(AudioMediaFilesTest, EmptyClipIsRefusedAndASecondSaveReplacesTheFirst) {
    auto vault = openVault();
    EXPECT_EQ(vault->audioMedia().saveMediaClip("empty.webm", ""), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(media() / "empty.webm"));
    EXPECT_EQ(vault->audioMedia().saveMediaClip("take.webm", "first"), "take.webm");
    EXPECT_EQ(vault->audioMedia().saveMediaClip("take.webm", "second"), "take.webm");
    EXPECT_EQ(readFile(media() / "take.webm"), "second");
}

TEST_F(AudioMediaFilesTest, MediaDirectoryIsCreatedWhenMissing) {
    auto vault = openVault();
    // Removed only after the vault is open, so a directory made on opening cannot help: the save
    // itself has to create it.
    std::filesystem::remove_all(media());
    EXPECT_EQ(vault->audioMedia().saveMediaClip("clip.gif", "GIF89a"), "clip.gif");
    EXPECT_EQ(readFile(media() / "clip.gif"), "GIF89a");
}

}  // namespace
}  // namespace klv::test
