/*
 * Checks how a vault's settings travel between memory and settings.json, and how the vault's root
 * directory is chosen. The settings tests open a vault on a temporary directory, assign through
 * settings(), then either wait with waitUntilWritten or let the vault close before they read the
 * file or open a second vault on the same root. Assignments return before the file is written, so
 * reading it without one of those two steps would race with the write. The root tests change an
 * environment variable of the whole process and clear it after each test.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

// GoogleTest builds a new fixture for each test, so no settings file carries over between tests. A
// test that needs a restart opens a second vault in its own body.
class VaultSettingsTest : public ::testing::Test {
protected:
    // Each call builds a new vault over the same root, so a call made after the earlier vault is
    // destroyed acts as a restart.
    std::unique_ptr<VararVault> openVault() {
        return std::make_unique<VararVault>(VararVault::Options{sandbox.path() / "web", vaultRoot()});
    }
    std::filesystem::path vaultRoot() const { return sandbox.path() / "vault"; }
    std::filesystem::path settingsFile() const { return vaultRoot() / "settings.json"; }
    // Reads the disk anew on each call, so the pending write must have finished first.
    Dict storedSettings() const { return Dict::parse(test::readFile(settingsFile())); }

    // A fixture member outlives the locals of a test body, so the directory is still there when a
    // vault closes.
    test::TemporaryDirectory sandbox;
};

TEST_F(VaultSettingsTest, FreshVaultCreatesItsDirectoriesAndNoSettingsFile) {
    auto vault = openVault();
    for (const char* directory : {"Shows", "Audio", "Media"}) {
        EXPECT_TRUE(std::filesystem::is_directory(vaultRoot() / directory)) << directory;
    }
    // Opening alone writes no file; the values checked below are defaults held in memory.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_FALSE(vault->settings().offlineMode());
    EXPECT_FALSE(vault->settings().lanRemoteEnabled());
    EXPECT_EQ(vault->settings().preferredDisplayId(), std::nullopt);
    EXPECT_EQ(vault->settings().artNetConfig(), ArtNetConfig::defaultConfig);
}

TEST_F(VaultSettingsTest, AChangeWritesEveryKeyPrettyPrinted) {
    auto vault = openVault();
    vault->settings().setOfflineMode(true);
    vault->settings().waitUntilWritten();
    const std::string text = test::readFile(settingsFile());
    // The search text holds the line break and the two-space indent, so compact output would fail
    // here although it parses to the same values.
    EXPECT_NE(text.find("\n  \"offlineMode\": true"), std::string::npos) << text;
    const Dict settings = Dict::parse(text);
    // The eight keys are the ones checked one by one below. A setting added to the file has to be
    // counted here and in the other tests that expect 8.
    EXPECT_EQ(settings.size(), 8u);
    EXPECT_EQ(settings["offlineMode"], true);
    EXPECT_EQ(settings["lanRemoteEnabled"], false);
    EXPECT_EQ(settings["artNetConfig"], ArtNetConfig::defaultConfig.toDict());
    EXPECT_TRUE(settings["updatedAt"].is_number_float());
    // No preferred display is nullopt in memory but 0 in the file; ReadBackRules checks the way
    // back, where 0 is read as none.
    EXPECT_EQ(settings["preferredDisplayId"], 0);
    EXPECT_EQ(settings["sacnConfig"], SacnConfig::defaultConfig.toDict());
    EXPECT_EQ(settings["sacnCid"], vault->settings().sacnCid());
    EXPECT_EQ(settings["oscConfig"], (Dict{{"enabled", false}, {"port", 9000}}));
}

TEST_F(VaultSettingsTest, SacnConfigAndCidSurviveARestart) {
    SacnConfig sacn;
    sacn.enabled = true;
    sacn.universe = 42;
    sacn.sourceName = "FOH";
    std::string cid;
    {
        // The block closes the vault without waitUntilWritten, so the test also depends on closing
        // to finish the write. The CID is read before the assignment, which shows that the write
        // stores the existing one and does not make another.
        auto vault = openVault();
        cid = vault->settings().sacnCid();
        vault->settings().setSacnConfig(sacn);
    }
    EXPECT_TRUE(g_uuid_string_is_valid(cid.c_str())) << cid;
    auto reopened = openVault();
    EXPECT_EQ(reopened->settings().sacnConfig(), sacn);
    EXPECT_EQ(reopened->settings().sacnCid(), cid);
}

TEST_F(VaultSettingsTest, StoredSacnValuesAreCheckedOnLoad) {
    // The file is put in place before the vault opens, as these checks belong to loading. The
    // number 70000 is out of range and is brought down to 63999, while a priority of the wrong
    // type becomes 100.
    test::writeFile(settingsFile(), R"({"sacnConfig":{"universe":70000,"priority":"high"},"sacnCid":"not-a-uuid"})");
    auto vault = openVault();
    EXPECT_EQ(vault->settings().sacnConfig().universe, 63999);
    EXPECT_EQ(vault->settings().sacnConfig().priority, 100);
    const std::string cid = vault->settings().sacnCid();
    EXPECT_TRUE(g_uuid_string_is_valid(cid.c_str())) << "a CID made anew replaces " << cid;
}

TEST_F(VaultSettingsTest, EverySettingSurvivesARestart) {
    ArtNetConfig lighting;
    lighting.enabled = true;
    lighting.host = "10.0.0.9";
    lighting.universe = 3;
    {
        auto vault = openVault();
        vault->settings().setOfflineMode(true);
        vault->settings().setLanRemoteEnabled(true);
        // This value is above 2147483647, the largest signed 32-bit number, so a signed conversion
        // on the way to the file or back would change it.
        vault->settings().setPreferredDisplayId(3735928559u);
        vault->settings().setArtNetConfig(lighting);
        vault->settings().setOscConfig({.enabled = true, .port = 8000});
    }
    auto reopened = openVault();
    EXPECT_TRUE(reopened->settings().offlineMode());
    EXPECT_TRUE(reopened->settings().lanRemoteEnabled());
    EXPECT_EQ(reopened->settings().preferredDisplayId(), 3735928559u);
    EXPECT_EQ(reopened->settings().artNetConfig(), lighting);
    EXPECT_EQ(reopened->settings().oscConfig(), (OscConfig{.enabled = true, .port = 8000}));
}

// One settings file and what a vault opened on it must report; universe stands for the Art-Net
// configuration, whose other fields are not compared.
struct ReadBackRow {
    const char* name;
    const char* fileText;
    bool offlineMode;
    bool lanRemoteEnabled;
    std::optional<std::uint32_t> preferredDisplayId;
    std::int64_t universe;
};

TEST_F(VaultSettingsTest, ReadBackRules) {
    // A key that is absent or of an unusable type falls back to its default without affecting the
    // others. Numbers count as booleans (1 gives true, 0 gives false) but the string "true" does
    // not. Text that is no JSON object at all, such as the array or the empty file, gives the
    // defaults for everything.
    const ReadBackRow rows[] = {
        {"booleans", R"({"offlineMode":true,"lanRemoteEnabled":true})", true, true, std::nullopt, 0},
        {"one and zero count", R"({"offlineMode":1,"lanRemoteEnabled":0})", true, false, std::nullopt, 0},
        {"string true is false", R"({"offlineMode":"true"})", false, false, std::nullopt, 0},
        {"display 0 is none", R"({"preferredDisplayId":0})", false, false, std::nullopt, 0},
        {"display string is none", R"({"preferredDisplayId":"5"})", false, false, std::nullopt, 0},
        {"display number", R"({"preferredDisplayId":5})", false, false, 5u, 0},
        {"artNet as string keeps defaults", R"({"artNetConfig":"wash4"})", false, false, std::nullopt, 0},
        {"artNet with only universe", R"({"artNetConfig":{"universe":3}})", false, false, std::nullopt, 3},
        {"array top level", R"([{"offlineMode":true}])", false, false, std::nullopt, 0},
        {"not JSON", R"({"offlineMode":tru)", false, false, std::nullopt, 0},
        {"empty file", "", false, false, std::nullopt, 0},
    };
    for (const ReadBackRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The vault of the previous row is destroyed at the end of its iteration, so nothing is
        // still writing into the tree removed here.
        std::filesystem::remove_all(vaultRoot());
        test::writeFile(settingsFile(), row.fileText);
        auto vault = openVault();
        EXPECT_EQ(vault->settings().offlineMode(), row.offlineMode);
        EXPECT_EQ(vault->settings().lanRemoteEnabled(), row.lanRemoteEnabled);
        EXPECT_EQ(vault->settings().preferredDisplayId(), row.preferredDisplayId);
        EXPECT_EQ(vault->settings().artNetConfig().universe, row.universe);
        // Compared as raw text, since some rows cannot be parsed.
        EXPECT_EQ(test::readFile(settingsFile()), row.fileText) << "applying must not rewrite the file";
    }
}

TEST_F(VaultSettingsTest, EveryAssignmentRewritesTheWholeFile) {
    test::writeFile(settingsFile(), R"({"offlineMode":false,"handAdded":1,"updatedAt":1})");
    auto vault = openVault();
    // Assigns the value the file already holds: an unchanged value still causes a write. The file
    // is built from the known keys and not merged with the old one, which is why handAdded
    // disappears.
    vault->settings().setOfflineMode(false);
    vault->settings().waitUntilWritten();
    const Dict settings = storedSettings();
    EXPECT_FALSE(settings.contains("handAdded"));
    EXPECT_GT(settings["updatedAt"].get<double>(), 1.0);
    EXPECT_EQ(settings.size(), 8u);
}

TEST_F(VaultSettingsTest, UnwritableSettingsKeepTheValuesInMemory) {
    auto vault = openVault();
    // A directory in the file's place makes the write fail even for a privileged user, whom
    // permission bits would not stop.
    std::filesystem::create_directory(settingsFile());
    vault->settings().setOfflineMode(true);
    vault->settings().waitUntilWritten();
    EXPECT_TRUE(vault->settings().offlineMode());
    EXPECT_TRUE(std::filesystem::is_directory(settingsFile()));
}

// Whoever waits for an assignment learns whether it reached the disk: each
// waiter once, after the write that carries its assignment.
TEST_F(VaultSettingsTest, WaitersLearnWhetherTheirAssignmentWasWritten) {
    auto vault = openVault();
    std::mutex mutex;
    std::vector<std::string> outcomes;
    // The lock lets the callback run on whichever thread reports the write. An empty failure text
    // means success and is recorded as "written".
    const auto record = [&](std::string writeFailure) {
        std::lock_guard lock(mutex);
        outcomes.push_back(writeFailure.empty() ? "written" : writeFailure);
    };
    std::filesystem::create_directory(settingsFile());
    // Each assignment gets its own waiter. However the writes are grouped, three outcomes must
    // come from this loop.
    for (int i = 0; i < 3; ++i) {
        vault->settings().setOfflineMode(i % 2 == 0);
        vault->settings().whenWritten(record);
    }
    vault->settings().waitUntilWritten();
    // With no write pending, the callback gets the result of the last one. That write failed,
    // hence the fourth "Is a directory" in the expected list.
    vault->settings().whenWritten(record);  // nothing left to write: at once
    // Removes the empty directory, so that the next write can succeed and the last outcome differs
    // from the others.
    std::filesystem::remove(settingsFile());
    vault->settings().setOfflineMode(true);
    vault->settings().whenWritten(record);
    vault->settings().waitUntilWritten();
    std::lock_guard lock(mutex);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"Is a directory", "Is a directory", "Is a directory",
                                                  "Is a directory", "written"}));
    EXPECT_EQ(Dict::parse(test::readFile(settingsFile()))["offlineMode"], true);
}

TEST_F(VaultSettingsTest, ConcurrentReadsDuringWritesSeeWholeValues) {
    auto vault = openVault();
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        while (!stop) {
            const std::optional<std::uint32_t> display = vault->settings().preferredDisplayId();
            // The writer below only ever assigns nullopt or this number, so any other value would
            // be a mix of two states. Bad reads are counted here and checked after the join.
            if (display && *display != 3735928559u) ++badReads;
        }
    });
    ArtNetConfig changed;
    changed.universe = 7;
    changed.host = "10.0.0.7";
    // The last pass has i = 19, which is odd, so the configuration left in place is the changed
    // one with universe 7, as the final check expects.
    for (int i = 0; i < 20; ++i) {
        vault->settings().setArtNetConfig(i % 2 ? changed : ArtNetConfig::defaultConfig);
        vault->settings().setPreferredDisplayId(i % 2 ? std::optional<std::uint32_t>(3735928559u) : std::nullopt);
        vault->settings().setOfflineMode(i % 2);
    }
    // The reader loops until it sees this flag, so it must be set before the join.
    stop = true;
    reader.join();
    EXPECT_EQ(badReads, 0);
    vault->settings().waitUntilWritten();
    EXPECT_EQ(Dict::parse(test::readFile(settingsFile()))["artNetConfig"]["universe"], 7);
}

// The Art-Net configuration is kept as a value: what the file held at launch
// until the sender takes another, then that one in every later write.
TEST_F(VaultSettingsTest, WritesRecordTheLastArtNetConfigTaken) {
    test::writeFile(settingsFile(), R"({"artNetConfig":{"universe":4,"host":"10.0.0.4"}})");
    auto vault = openVault();
    const ArtNetConfig stored = vault->settings().artNetConfig();
    EXPECT_EQ(stored.universe, 4);

    vault->settings().setOfflineMode(true);
    vault->settings().waitUntilWritten();
    EXPECT_EQ(ArtNetConfig::fromDict(&storedSettings()["artNetConfig"], ArtNetConfig::defaultConfig), stored)
        << "a write of another setting keeps the configuration the file held";

    // Starts from the stored configuration, so the host from the file stays and the later
    // comparison covers it along with universe 9.
    ArtNetConfig current = stored;
    current.universe = 9;
    vault->settings().setArtNetConfig(current);
    vault->settings().waitUntilWritten();
    EXPECT_EQ(storedSettings()["artNetConfig"]["universe"], 9);
    // Assigns an unrelated setting, so the file read next comes from a further write that has to
    // carry universe 9 again.
    vault->settings().setLanRemoteEnabled(true);
    vault->settings().waitUntilWritten();
    const Dict settings = storedSettings();
    EXPECT_EQ(settings["artNetConfig"], current.toDict());
    EXPECT_EQ(settings.size(), 8u);
    EXPECT_EQ(settings["lanRemoteEnabled"], true);
    EXPECT_EQ(vault->settings().artNetConfig(), current);
}

// Assignments return before the disk has the file; the last one made before
// the vault closes is the one on disk, whichever threads made them.
TEST_F(VaultSettingsTest, TheLastAssignmentReachesTheDiskBeforeTheVaultCloses) {
    // The final values change with the round, so a file left over from the round before cannot
    // pass for the new one.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        {
            auto vault = openVault();
            std::vector<std::thread> writers;
            for (int thread = 0; thread < 3; ++thread) {
                writers.emplace_back([&vault, thread] {
                    // The threads assign numbers from 1000 to 1229, while the final ones run from
                    // 1 to 20. A late write of a thread's value would therefore show up in the
                    // file.
                    for (int i = 0; i < 30; ++i) vault->settings().setPreferredDisplayId(1000u + thread * 100 + i);
                });
            }
            // Joining first puts the two assignments below after those of all three threads.
            for (std::thread& writer : writers) writer.join();
            vault->settings().setOfflineMode(round % 2 == 0);
            vault->settings().setPreferredDisplayId(round + 1u);
        }
        const Dict settings = storedSettings();
        EXPECT_EQ(settings["preferredDisplayId"], round + 1);
        EXPECT_EQ(settings["offlineMode"], round % 2 == 0);
    }
    // The four entries are Shows, Audio, Media and settings.json.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(vaultRoot()), {}), 4) << "no temporary left";
}

class VaultRootTest : public ::testing::Test {
protected:
    // Runs after a failed test too, so a variable set by one test cannot steer the next.
    void TearDown() override { ::unsetenv("KLV_VARAR_VAULT_DIR"); }
};

TEST_F(VaultRootTest, EnvironmentVariableNamesTheVaultItself) {
    test::TemporaryDirectory sandbox;
    const auto chosen = sandbox.path() / "does" / "not" / "exist";
    ::setenv("KLV_VARAR_VAULT_DIR", chosen.c_str(), 1);
    // The path is taken as it stands, with no directory name appended, unlike the fallback, which
    // ends in KLVVarar.
    EXPECT_EQ(VararVault::chooseVaultRoot(), chosen);
    VararVault vault({sandbox.path(), VararVault::chooseVaultRoot()});
    EXPECT_TRUE(std::filesystem::is_directory(chosen / "Shows"));
}

TEST_F(VaultRootTest, EmptyVariableFallsBackToTheUserDataDirectory) {
    ::setenv("KLV_VARAR_VAULT_DIR", "", 1);
    const auto chosen = VararVault::chooseVaultRoot();
    // The parent depends on the user's environment, so the test only asks that there is one.
    EXPECT_EQ(chosen.filename(), "KLVVarar");
    EXPECT_NE(chosen.parent_path(), "");
}

TEST_F(VaultRootTest, RelativePathIsTakenFromTheWorkingDirectory) {
    ::setenv("KLV_VARAR_VAULT_DIR", "relative/vault", 1);
    // The result is expected as an absolute path, so a later change of working directory would not
    // move the vault.
    EXPECT_EQ(VararVault::chooseVaultRoot(), std::filesystem::current_path() / "relative" / "vault");
}

}  // namespace
}  // namespace klv
