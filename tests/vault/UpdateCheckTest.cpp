/*
 * Checks what a vault answers to checkAppUpdate for many manifests and for a service that is
 * silent, skipped, badly addressed or behind HTTPS. A test writes a manifest under the service
 * root, starts a stub that copies it, opens a vault on the stub's base and compares the returned
 * Dict. The stub's request log then shows whether the manifest was fetched once or not at all. The
 * last tests choose the service base or the trusted authority through environment variables, set
 * by ScopedEnvironment values that outlive the vaults using them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

// Passed as the running version in these tests. It also stands in the expected latestVersion
// wherever the manifest gives no usable version.
constexpr const char* current = "2.4.0";
// The running version's Debian package under the service's base.
constexpr const char* runningPackage = "videos/downloads/klv-varar_2.4.0_amd64.deb";

class UpdateCheckTest : public test::VaultServiceTest {
protected:
    // Must run before the service starts: the stub serves a copy of the root, so a manifest
    // written later would not be seen.
    void serveManifest(const std::string& text) const {
        test::writeFile(serviceRoot() / "visuals/shows/manifest.json", text);
    }
};

// The whole answer of a check that failed: the latest version repeats the running one and the
// address points to the running version's package, so neither field is empty.
Dict failedOutcome(const std::string& base) {
    return {{"ok", false},          {"offline", false},       {"currentVersion", current},
            {"latestVersion", current}, {"updateAvailable", false}, {"dmgUrl", base + runningPackage},
            {"message", "Could not check for updates right now"}};
}

struct ManifestRow {
    // Also becomes the end of the test's name, so it has to be unique among the rows and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    const char* manifest;        // nullptr: the service answers 500
    bool ok;
    const char* latestVersion;
    bool updateAvailable;
    const char* dmgUrl;          // a path is under the service's base
    const char* message;
};

// Failure messages and test listings name the row.
void PrintTo(const ManifestRow& row, std::ostream* out) { *out << row.name; }

// Joins the service fixture with a row as parameter, so each row gets a fresh sandbox, stub and
// vault.
class UpdateManifestTest : public UpdateCheckTest, public ::testing::WithParamInterface<ManifestRow> {};

// A row without a manifest writes no file and makes the stub answer that path with 500 instead.
// The whole Dict is compared, so an extra or missing key fails as well as a wrong value.
TEST_P(UpdateManifestTest, AnswersWithTheSevenKeys) {
    const ManifestRow& row = GetParam();
    std::vector<std::string> statuses;
    if (row.manifest != nullptr) {
        serveManifest(row.manifest);
    } else {
        statuses.push_back("/visuals/shows/manifest.json=500");
    }
    const std::string base = startService(statuses).base();
    auto vault = openVault(base);

    const Dict result = checkUpdate(*vault, current);
    const Dict expected{
        {"ok", row.ok},
        {"offline", false},
        {"currentVersion", current},
        {"latestVersion", row.latestVersion},
        {"updateAvailable", row.updateAvailable},
        {"dmgUrl", std::string(row.dmgUrl).find("://") != std::string::npos ? row.dmgUrl : base + row.dmgUrl},
        {"message", row.message},
    };
    EXPECT_EQ(result, expected);
    // One request in all: the check reads the manifest and does not touch the installer it names.
    EXPECT_EQ(service->requestedPaths(), std::vector<std::string>{"/visuals/shows/manifest.json"});
}

// Versions compare by number, so 10.0 is newer than 2.4.0 although it sorts before it as text, and
// 2.4 is not newer. For a newer version the address is the manifest's trimmed dmgUrl, if that is a
// string with something in it; otherwise it is built from the version, or is the running package
// when the version contains a slash or a space. An object without a usable version still counts as
// a successful check with nothing new, whereas an array, a page of HTML or a 500 is a failed one.
INSTANTIATE_TEST_SUITE_P(
    Rows, UpdateManifestTest,
    ::testing::Values(
        ManifestRow{"NewerWithALineBreak", R"({"appVersion": "2.5\n"})", true, "2.5", true,
                    "videos/downloads/klv-varar_2.5_amd64.deb", "KLV Varar 2.5 is available"},
        ManifestRow{"SameVersionShorter", R"({"appVersion": "2.4"})", true, "2.4", false,
                    "videos/downloads/klv-varar_2.4.0_amd64.deb", "KLV Varar 2.4.0 is up to date"},
        ManifestRow{"NumericNotTextual", R"({"appVersion": "10.0"})", true, "10.0", true,
                    "videos/downloads/klv-varar_10.0_amd64.deb", "KLV Varar 10.0 is available"},
        ManifestRow{"LettersCountZero", R"({"appVersion": "beta3"})", true, "beta3", false,
                    "videos/downloads/klv-varar_2.4.0_amd64.deb", "KLV Varar 2.4.0 is up to date"},
        ManifestRow{"PreReleaseOfANewerVersion", R"({"appVersion": "2.5~rc1"})", true, "2.5~rc1", true,
                    "videos/downloads/klv-varar_2.5~rc1_amd64.deb", "KLV Varar 2.5~rc1 is available"},
        // The manifest's version cannot lead the address out of the downloads.
        ManifestRow{"NewerVersionWithSlashes", R"({"appVersion": "2.5/../../shows/x"})", true, "2.5/../../shows/x",
                    true, "videos/downloads/klv-varar_2.4.0_amd64.deb", "KLV Varar 2.5/../../shows/x is available"},
        ManifestRow{"NewerVersionWithASpace", R"({"appVersion": "2.5 beta"})", true, "2.5 beta", true,
                    "videos/downloads/klv-varar_2.4.0_amd64.deb", "KLV Varar 2.5 beta is available"},
        ManifestRow{"InstallerAddressTrimmed", R"({"appVersion": "2.5", "dmgUrl": " https://cdn.example/KLV.deb\n"})",
                    true, "2.5", true, "https://cdn.example/KLV.deb", "KLV Varar 2.5 is available"},
        ManifestRow{"InstallerAddressOnlySpaces", R"({"appVersion": "2.5", "dmgUrl": "   "})", true, "2.5", true,
                    "videos/downloads/klv-varar_2.5_amd64.deb", "KLV Varar 2.5 is available"},
        ManifestRow{"InstallerAddressNotAString", R"({"appVersion": "2.5", "dmgUrl": 7})", true, "2.5", true,
                    "videos/downloads/klv-varar_2.5_amd64.deb", "KLV Varar 2.5 is available"},
        ManifestRow{"NoVersion", R"({"shows": []})", true, current, false, runningPackage,
                    "KLV Varar 2.4.0 is up to date"},
        ManifestRow{"VersionNotAString", R"({"appVersion": 3})", true, current, false, runningPackage,
                    "KLV Varar 2.4.0 is up to date"},
        ManifestRow{"VersionOnlySpaces", R"({"appVersion": " \t "})", true, current, false, runningPackage,
                    "KLV Varar 2.4.0 is up to date"},
        ManifestRow{"TopLevelArray", R"([{"appVersion": "9.0"}])", false, current, false, runningPackage,
                    "Could not check for updates right now"},
        ManifestRow{"NotJson", "<html>maintenance</html>", false, current, false, runningPackage,
                    "Could not check for updates right now"},
        ManifestRow{"ServerError", nullptr, false, current, false, runningPackage,
                    "Could not check for updates right now"}),
    [](const ::testing::TestParamInfo<ManifestRow>& info) { return std::string(info.param.name); });

// The kernel completes the connection but no reply follows, so it is the 400 ms of silentTimeouts
// that ends the check. The outcome is the same as for a server error.
TEST_F(UpdateCheckTest, AServiceThatNeverAnswersGivesTheFailedOutcome) {
    test::SilentListener silent;
    auto vault = openVault(silent.base(), silentTimeouts);
    EXPECT_EQ(checkUpdate(*vault, current), failedOutcome(silent.base()));
}

// The service is running and offers 9.0, so the empty request log shows that the setting stopped
// the check, not a service that could not be reached.
TEST_F(UpdateCheckTest, OfflineModeSkipsTheCheckWithoutARequest) {
    serveManifest(R"({"appVersion": "9.0"})");
    const std::string base = startService().base();
    auto vault = openVault(base);
    vault->settings().setOfflineMode(true);

    // latestVersion is the running version, not 9.0, because the manifest was never read.
    const Dict expected{{"ok", false},
                        {"offline", true},
                        {"currentVersion", current},
                        {"latestVersion", current},
                        {"updateAvailable", false},
                        {"dmgUrl", base + runningPackage},
                        {"message", "Venue Offline Mode active \xE2\x80\x94 update check skipped"}};
    EXPECT_EQ(checkUpdate(*vault, current), expected);
    EXPECT_TRUE(service->requestedPaths().empty());
}

// The space in the host keeps the base from forming a URL, so no service is needed. The message
// differs from the one for a failed request.
TEST_F(UpdateCheckTest, ABaseThatMakesNoURLIsReported) {
    auto vault = openVault("https://varar klv.example/");
    const Dict result = checkUpdate(*vault, current);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["offline"], false);
    EXPECT_EQ(result["message"], "Invalid update manifest URL");
    // The package address is plain joining of base and path, so it is filled in even though the
    // base is unusable.
    EXPECT_EQ(result["dmgUrl"], std::string("https://varar klv.example/") + runningPackage);
    // Four of the keys are compared above; the size shows that this early exit returns as many
    // keys as the other answers.
    EXPECT_EQ(result.size(), 7u);
}

TEST_F(UpdateCheckTest, ChecksOverHttpsWithTheServiceCertificate) {
    test::TestCertificate certificate(sandbox.path());
    serveManifest(R"({"appVersion": "2.5"})");
    // This vault is not made by openVault, which takes no authority file, so the directory that
    // openVault would create is made here.
    std::filesystem::create_directories(webRoot());
    test::ServiceStub secure({.root = serviceRoot(), .tls = &certificate});
    // Declared after the stub and so destroyed before it: the server is still running while the
    // vault shuts down.
    VararVault vault({.webRoot = webRoot(),
                      .vaultRoot = vaultRoot(),
                      .productionBase = secure.base(),
                      .serviceTimeouts = answeredTimeouts,
                      .serviceCaFile = certificate.authority});

    const Dict result = checkUpdate(vault, current);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["latestVersion"], "2.5");
    EXPECT_EQ(secure.requestedPaths(), std::vector<std::string>{"/visuals/shows/manifest.json"});
}

// A staging or test service's authority comes from the environment; without
// it the system's store refuses the service's certificate.
TEST_F(UpdateCheckTest, TheEnvironmentNamesTheAuthorityThatHttpsTrusts) {
    test::TestCertificate certificate(sandbox.path());
    serveManifest(R"({"appVersion": "2.5"})");
    test::ServiceStub secure({.root = serviceRoot(), .tls = &certificate});
    // Without it first: GIO's TLS backend resumes a session it made with the
    // same server in this process without checking the certificate again.
    {
        // The null value stands for an unset variable, so the refusal does not depend on the
        // environment the tests were started in. The vault is made and used inside this block,
        // while the variable is absent.
        test::ScopedEnvironment noAuthority("KLV_VARAR_TLS_CA_FILE", nullptr);
        auto vault = openVault(secure.base());
        const Dict refused = checkUpdate(*vault, current);
        EXPECT_EQ(refused["ok"], false);
        EXPECT_EQ(refused["message"], "Could not check for updates right now");
    }
    // Server and manifest are the same as in the block above. The variable is the only difference,
    // so the success below is due to it.
    test::ScopedEnvironment authority("KLV_VARAR_TLS_CA_FILE", certificate.authority.c_str());
    auto vault = openVault(secure.base());
    const Dict result = checkUpdate(*vault, current);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["latestVersion"], "2.5");
    // The refused handshake never reaches a request.
    EXPECT_EQ(secure.requestedPaths(), std::vector<std::string>{"/visuals/shows/manifest.json"});
}

TEST(ProductionBaseTest, TheEnvironmentOverridesTheProductOrigin) {
    struct Row {
        const char* name;
        const char* value;
        std::string base;
    };
    const Row rows[] = {
        {"unset", nullptr, "https://varar.klv.example/"},
        {"empty", "", "https://varar.klv.example/"},
        {"with slash", "http://127.0.0.1:8080/staging/", "http://127.0.0.1:8080/staging/"},
        {"without slash", "http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one pass of the loop, so a row's value does not carry over into the next.
        test::ScopedEnvironment environment("KLV_VARAR_SERVICE_BASE", row.value);
        EXPECT_EQ(VararVault::chooseProductionBase(), row.base);
    }
    EXPECT_EQ(std::string(VararVault::productionOrigin).rfind("https://", 0), 0u);
}

TEST_F(UpdateCheckTest, AVaultSendsItsRequestsToTheServiceNamedByTheEnvironment) {
    serveManifest(R"({"appVersion": "2.5"})");
    // Set before the vault is made. The pointer stays good because the fixture keeps the service
    // and its base string.
    test::ScopedEnvironment environment("KLV_VARAR_SERVICE_BASE", startService().base().c_str());
    std::filesystem::create_directories(webRoot());
    // No productionBase is given, so the variable has to supply it. The package address and the
    // stub's log below both show that it did.
    VararVault vault({.webRoot = webRoot(), .vaultRoot = vaultRoot()});

    const Dict result = checkUpdate(vault, current);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["dmgUrl"], service->base() + "videos/downloads/klv-varar_2.5_amd64.deb");
    EXPECT_EQ(service->requestedPaths(), std::vector<std::string>{"/visuals/shows/manifest.json"});
}

}  // namespace
}  // namespace klv
