/*
 * Runs a vault against a local stub service and checks where the list of shows and the text of a
 * single show come from. checkCrate takes the service's manifest, or the web root's list when that
 * fails. pull looks an identifier up in the list, downloads the file named there and stores it
 * under the identifier inside the download; without a usable download it answers from the vault
 * copy, then from the web root. Tests that rely on the service's list therefore call checkCrate
 * before pull. The stub records the requested paths, which shows what was asked for and when
 * nothing was.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// The web root ships two shows; its manifest names one by a file whose name
// differs from the identifier's slug.
constexpr const char* webRootManifest =
    R"({"shows": [{"id": "Opening", "file": "visuals/shows/first-act.klvshow"}, {"id": "Late Set", "note": "no file"}]})";
// The uneven spacing is deliberate test data: parsing and writing the JSON again would lose it, so
// equality with this text shows that a show is passed on byte for byte.
constexpr const char* bundledFirstAct = R"({"id": "first-act",   "title": "bundled"})";

constexpr const char* serviceManifest = R"({"shows": [
  {"id": "Neon", "file": "visuals/shows/neon.klvshow", "art": "neon.png"},
  {"id": "Caf\u00e9", "file": "visuals/shows/cafe.klvshow"},
  {"id": "Array", "file": "visuals/shows/array.klvshow"}
], "appVersion": "2.5"})";
// The identifier differs from the manifest's "Neon", so the name of the stored file tells which of
// the two was used.
constexpr const char* neonShow = "{\"id\":\"Neon Night 2\",\n  \"cues\": [1, 2]}";

class CloudCrateTest : public test::VaultServiceTest {
protected:
    // Runs before each test body, so the web root's list and bundled show are in place before a
    // test opens its vault.
    CloudCrateTest() {
        test::writeFile(webRoot() / "visuals/shows/manifest.json", webRootManifest);
        test::writeFile(webRoot() / "visuals/shows/first-act.klvshow", bundledFirstAct);
    }

    // The list expected on fallback: all entries as written, including the one that names no file.
    std::vector<Dict> webRootShows() const { return Dict::parse(webRootManifest)["shows"]; }
    void serve(const std::string& path, const std::string& content) const {
        test::writeFile(serviceRoot() / path, content);
    }
    std::filesystem::path showsDir() const { return vaultRoot() / "Shows"; }
};

TEST_F(CloudCrateTest, CrateComesFromTheServiceManifest) {
    serve("visuals/shows/manifest.json", serviceManifest);
    auto vault = openVault(startService().base());

    const Crate crate = checkCrate(*vault);
    EXPECT_TRUE(crate.fromService);
    EXPECT_EQ(crate.shows, Dict::parse(serviceManifest)["shows"].get<std::vector<Dict>>());
    EXPECT_EQ(service->requestedPaths(), std::vector<std::string>{"/visuals/shows/manifest.json"});
    EXPECT_EQ(service->userAgents(), std::vector<std::string>{"KLVVararLinux/2.4.0"});
}

TEST_F(CloudCrateTest, PullByManifestEntryStoresTheShowUnderItsOwnIdentifier) {
    serve("visuals/shows/manifest.json", serviceManifest);
    serve("visuals/shows/neon.klvshow", neonShow);
    auto vault = openVault(startService().base());
    // The result is ignored, but the call is needed: it gives the vault the service's list, in
    // which the pull below finds "Neon" and its file.
    checkCrate(*vault);

    EXPECT_EQ(pull(*vault, "Neon"), neonShow);
    EXPECT_EQ(service->requestedPaths().back(), "/visuals/shows/neon.klvshow");
    // Two identifiers are at work: "Neon" chose the path to request, while "Neon Night 2" from the
    // download becomes the file name neon-night-2.
    EXPECT_EQ(test::readFile(showsDir() / "neon-night-2.klvshow"), neonShow);
    EXPECT_FALSE(std::filesystem::exists(showsDir() / "neon.klvshow"));
}

// The two spellings of the accented letter are canonically equivalent in Unicode but differ as
// bytes, 65 CC 81 against C3 A9, so a plain string comparison of identifiers would not match them.
TEST_F(CloudCrateTest, PullFindsAnIdentifierInAnotherUnicodeForm) {
    serve("visuals/shows/manifest.json", serviceManifest);
    serve("visuals/shows/cafe.klvshow", R"({"projectName": "Cafe"})");
    auto vault = openVault(startService().base());
    checkCrate(*vault);

    // "Cafe" + combining acute accent against the manifest's precomposed form.
    EXPECT_EQ(pull(*vault, "Cafe\u0301"), R"({"projectName": "Cafe"})");
    EXPECT_EQ(service->requestedPaths().back(), "/visuals/shows/cafe.klvshow");
}

TEST_F(CloudCrateTest, PullWhoseDownloadIsAnArrayAnswersItButStoresNothing) {
    serve("visuals/shows/manifest.json", serviceManifest);
    serve("visuals/shows/array.klvshow", "[1, 2]");
    auto vault = openVault(startService().base());
    checkCrate(*vault);
    // Listed after the vault is open and the crate is checked, so files that those steps may have
    // put there do not count as stored by the pull.
    const std::vector<std::string> before = filesIn(showsDir());

    EXPECT_EQ(pull(*vault, "Array"), "[1, 2]");
    EXPECT_EQ(filesIn(showsDir()), before);
}

TEST_F(CloudCrateTest, PullOfAnUnknownIdentifierAsksForItsSlug) {
    serve("visuals/shows/manifest.json", serviceManifest);
    serve("visuals/shows/late-set.klvshow", R"({"id": "Late Set"})");
    auto vault = openVault(startService().base());
    checkCrate(*vault);

    // The service's list has no such entry, so the path is built from the identifier itself: "Late
    // Set" becomes late-set.klvshow.
    EXPECT_EQ(pull(*vault, "Late Set"), R"({"id": "Late Set"})");
    EXPECT_EQ(service->requestedPaths().back(), "/visuals/shows/late-set.klvshow");
    EXPECT_EQ(test::readFile(showsDir() / "late-set.klvshow"), R"({"id": "Late Set"})");

    // Nowhere to be found: not on the service, not in the vault, not in the web root.
    EXPECT_EQ(pull(*vault, "Ghost Show"), std::nullopt);
    // The service is still asked once for the slug before the pull gives up and returns nothing.
    EXPECT_EQ(service->requestedPaths().back(), "/visuals/shows/ghost-show.klvshow");
}

// A pull answered late must not replace the version the user saved while it
// ran; one that started after the save still stores the download.
TEST_F(CloudCrateTest, APullFinishingAfterASaveOfTheSameShowLeavesTheSave) {
    serve("visuals/shows/manifest.json", serviceManifest);
    serve("visuals/shows/neon.klvshow", neonShow);
    // The one-second delay keeps the answer back long enough for the save below to happen while
    // the pull is running.
    auto vault = openVault(startService({}, {"/visuals/shows/neon.klvshow=delay:1"}).base());
    checkCrate(*vault);

    // The outer optional tells whether the callback has run, the inner one whether it brought a
    // show; a single optional could not tell "not yet" from "not found".
    std::optional<std::optional<std::string>> pulled;
    vault->service().pullCloudShow("Neon", [&](std::optional<std::string> json) { pulled = std::move(json); });
    // Waiting for the request to reach the service places the save between request and answer.
    // back() needs a list that is not empty, which the manifest request made by checkCrate
    // provides.
    ASSERT_TRUE(test::waitFor([&] { return service->requestedPaths().back() == "/visuals/shows/neon.klvshow"; }));
    // Has the same identifier as the download, so both want the file neon-night-2.klvshow; with
    // another one there would be no conflict to test.
    const std::string mine = R"({"id":"Neon Night 2","edited":"by the user"})";
    ASSERT_EQ(vault->shows().saveVaultShow(mine), "neon-night-2");
    ASSERT_TRUE(test::waitFor([&] { return pulled.has_value(); }));
    EXPECT_EQ(*pulled, neonShow) << "the page still gets the download";
    EXPECT_EQ(test::readFile(showsDir() / "neon-night-2.klvshow"), mine);

    // This pull starts after the save, so its download does replace the user's version.
    EXPECT_EQ(pull(*vault, "Neon"), neonShow);
    EXPECT_EQ(test::readFile(showsDir() / "neon-night-2.klvshow"), neonShow);
}

struct BadDownloadRow {
    const char* name;
    const char* behaviour;  // for service_stub.py's --behave; none: served in full
    std::size_t showCap;
};

// A download that is cut off, never ends or passes the show cap leaves the
// good copy in the vault as it was, and the page gets that copy.
TEST_F(CloudCrateTest, ABadDownloadNeverReplacesTheVaultCopy) {
    const std::string good = R"({"id":"Neon","cues":[1]})";
    // Well-formed and with the same identifier as the good copy, so storing it by mistake would
    // overwrite that copy. Its 8192 filler bytes exceed the 4096 cap of the last row but stay
    // below the 64 KiB and 1 MiB of the others, where the stub's behaviour, not the file's size,
    // makes the download fail.
    const std::string tooLarge = R"({"id":"Neon","filler":")" + std::string(8192, 'x') + R"("})";
    const BadDownloadRow rows[] = {
        {"stalls halfway", "/visuals/shows/neon.klvshow=stall", 1 << 20},
        {"never ends", "/visuals/shows/neon.klvshow=endless", 64 * 1024},
        {"past the cap", nullptr, 4096},
    };
    for (const BadDownloadRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty sandbox so that a file from the row before cannot pass for
        // the kept copy. The service's files and the good copy have to be written again for that
        // reason.
        std::filesystem::remove_all(sandbox.path());
        serve("visuals/shows/manifest.json", serviceManifest);
        serve("visuals/shows/neon.klvshow", tooLarge);
        test::writeFile(showsDir() / "neon.klvshow", good);
        std::vector<std::string> behaviours;
        if (row.behaviour != nullptr) behaviours.push_back(row.behaviour);
        // A stalled show gives up after a second without a byte.
        auto vault = openVault(startService({}, behaviours).base(), VararVault::ServiceTimeouts{10s, 1s, 10s},
                               VararVault::ServiceBodyLimits{.manifest = 1 << 20, .show = row.showCap, .audio = 1 << 20});
        // The manifest has a limit of its own, so even the row with the small show cap must get
        // the service's list; otherwise the pull below would not be testing the intended download.
        ASSERT_TRUE(checkCrate(*vault).fromService);

        EXPECT_EQ(pull(*vault, "Neon"), good);
        EXPECT_EQ(test::readFile(showsDir() / "neon.klvshow"), good);
        // The directory holds the good copy and nothing else, so no partial or temporary file of
        // the failed download is left.
        EXPECT_EQ(filesIn(showsDir()), std::vector<std::string>{"neon.klvshow"});
    }
}

TEST_F(CloudCrateTest, AnEmptyCrateIsASuccessAndPullsThenSearchTheWebRootList) {
    serve("visuals/shows/manifest.json", R"({"shows": []})");
    serve("visuals/shows/first-act.klvshow", R"({"id": "first-act", "title": "from the service"})");
    auto vault = openVault(startService().base());

    const Crate crate = checkCrate(*vault);
    EXPECT_TRUE(crate.fromService);
    EXPECT_TRUE(crate.shows.empty());

    // The empty list has no entry for "Opening", so the web root's list supplies the file
    // first-act.klvshow, and that path is requested from the service. The answer is the service's
    // version, not the bundled one.
    EXPECT_EQ(pull(*vault, "Opening"), R"({"id": "first-act", "title": "from the service"})");
    EXPECT_EQ(service->requestedPaths().back(), "/visuals/shows/first-act.klvshow");
}

// How the service fails a request, or why no request is made.
enum class Outage { missingFile, serverError, notJson, notUtf8, shapeOnly, noAnswer, invalidBase, offline };

struct CrateFailureRow {
    // Becomes part of the test's name, so it must be unique within the suite and use only letters,
    // digits and underscores.
    const char* name;
    Outage outage;
    // Null means that no manifest is put on the service.
    const char* manifest;
};

// Failure messages and test listings name the row.
void PrintTo(const CrateFailureRow& row, std::ostream* out) { *out << row.name; }

class CrateFailureTest : public CloudCrateTest, public ::testing::WithParamInterface<CrateFailureRow> {};

TEST_P(CrateFailureTest, FallsBackToTheWebRootList) {
    const CrateFailureRow& row = GetParam();
    if (row.manifest != nullptr) serve("visuals/shows/manifest.json", row.manifest);
    std::vector<std::string> statuses;
    if (row.outage == Outage::serverError) statuses.push_back("/visuals/shows/manifest.json=500");
    // Started for each row, also when the vault is pointed elsewhere or goes offline, so that the
    // recorded requests can be checked at the end.
    const std::string base = startService(statuses).base();
    // Declared before the vault, so it is destroyed after it and its address stays valid for the
    // vault's whole life.
    test::SilentListener silent;
    auto vault = row.outage == Outage::noAnswer      ? openVault(silent.base(), silentTimeouts)
                 : row.outage == Outage::invalidBase ? openVault("https://varar klv.example/")
                                                     : openVault(base);
    if (row.outage == Outage::offline) vault->settings().setOfflineMode(true);

    const Crate crate = checkCrate(*vault);
    EXPECT_FALSE(crate.fromService);
    EXPECT_EQ(crate.shows, webRootShows());
    if (row.outage == Outage::offline || row.outage == Outage::invalidBase) {
        EXPECT_TRUE(service->requestedPaths().empty());
    }
}

// One entry that is not an object spoils the whole list: "StringAmongShows" falls back although
// its first entry is well formed. The rows for a server error, an invalid base and offline mode
// put a valid manifest on the service, so their fallback cannot come from a missing or broken
// file.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrateFailureTest,
    ::testing::Values(
        CrateFailureRow{"StringAmongShows", Outage::shapeOnly,
                        R"({"shows": [{"id": "Neon", "file": "visuals/shows/neon.klvshow"}, "Late Set"]})"},
        CrateFailureRow{"ShowsNotAnArray", Outage::shapeOnly, R"({"shows": {"id": "Neon"}})"},
        CrateFailureRow{"NoShowsKey", Outage::shapeOnly, R"({"appVersion": "2.5"})"},
        CrateFailureRow{"TopLevelArray", Outage::shapeOnly, R"([{"id": "Neon"}])"},
        CrateFailureRow{"NotJson", Outage::notJson, "<html>maintenance</html>"},
        CrateFailureRow{"NotFound", Outage::missingFile, nullptr},
        CrateFailureRow{"ServerError", Outage::serverError, serviceManifest},
        CrateFailureRow{"NoAnswer", Outage::noAnswer, nullptr},
        CrateFailureRow{"InvalidBase", Outage::invalidBase, serviceManifest},
        CrateFailureRow{"Offline", Outage::offline, serviceManifest}),
    [](const ::testing::TestParamInfo<CrateFailureRow>& info) { return std::string(info.param.name); });

struct PullFallbackRow {
    const char* name;
    Outage outage;
};

// Failure messages and test listings name the row.
void PrintTo(const PullFallbackRow& row, std::ostream* out) { *out << row.name; }

class PullFallbackTest : public CloudCrateTest, public ::testing::WithParamInterface<PullFallbackRow> {};

// Whatever keeps the download from arriving, the pull answers from the vault
// copy, else from the web root's, which it copies into the vault.
TEST_P(PullFallbackTest, AnswersFromTheVaultThenTheWebRoot) {
    const PullFallbackRow& row = GetParam();
    std::vector<std::string> statuses;
    // A server error falls through so that a valid show also lies on the service. That show has no
    // title and so differs from the bundled one, which would reveal an answer taken from the
    // service. For a missing file or no answer, nothing is served.
    switch (row.outage) {
        case Outage::serverError: statuses.push_back("/visuals/shows/first-act.klvshow=500"); [[fallthrough]];
        case Outage::offline:
        case Outage::invalidBase: serve("visuals/shows/first-act.klvshow", R"({"id": "first-act"})"); break;
        case Outage::notJson: serve("visuals/shows/first-act.klvshow", "<html>maintenance</html>"); break;
        case Outage::notUtf8: serve("visuals/shows/first-act.klvshow", "\"\xff\xfe\""); break;
        default: break;
    }
    const std::string base = startService(statuses).base();
    test::SilentListener silent;
    auto vault = row.outage == Outage::noAnswer      ? openVault(silent.base(), silentTimeouts)
                 : row.outage == Outage::invalidBase ? openVault("https://varar klv.example/")
                                                     : openVault(base);
    if (row.outage == Outage::offline) vault->settings().setOfflineMode(true);
    // Takes away a copy that opening the vault may have made, so the first pull has to go on to
    // the web root. Removing a file that does not exist is no error here.
    std::filesystem::remove(showsDir() / "first-act.klvshow");

    // The list sends "Opening" to first-act.klvshow, although checkCrate was not called; the slug
    // of the identifier alone would not lead to that file.
    EXPECT_EQ(pull(*vault, "Opening"), bundledFirstAct);
    EXPECT_EQ(test::readFile(showsDir() / "first-act.klvshow"), bundledFirstAct);

    const std::string mine = R"({"id": "first-act", "title": "changed by the user"})";
    // Overwrites the copy the first pull has just stored. The second pull must return this text,
    // which shows that the vault is searched before the web root.
    test::writeFile(showsDir() / "first-act.klvshow", mine);
    EXPECT_EQ(pull(*vault, "Opening"), mine);

    EXPECT_EQ(pull(*vault, "Ghost Show"), std::nullopt);
    if (row.outage == Outage::offline || row.outage == Outage::invalidBase) {
        EXPECT_TRUE(service->requestedPaths().empty());
    }
}

// "NotJson" counts as a failed download, unlike the array in the test further up, which is valid
// JSON and is handed to the caller even though it is not stored.
INSTANTIATE_TEST_SUITE_P(Rows, PullFallbackTest,
                         ::testing::Values(PullFallbackRow{"NotFound", Outage::missingFile},
                                           PullFallbackRow{"ServerError", Outage::serverError},
                                           PullFallbackRow{"NotJson", Outage::notJson},
                                           PullFallbackRow{"NotUtf8", Outage::notUtf8},
                                           PullFallbackRow{"NoAnswer", Outage::noAnswer},
                                           PullFallbackRow{"InvalidBase", Outage::invalidBase},
                                           PullFallbackRow{"Offline", Outage::offline}),
                         [](const ::testing::TestParamInfo<PullFallbackRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace klv
