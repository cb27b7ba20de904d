#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <random>
#include <set>
#include <span>

#include "common/Dict.h"
#include "common/Files.h"
#include "support/HostProcess.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Rounds of start, save, SIGKILL; KLV_DURABILITY_ROUNDS raises it for a soak.
int roundCount() {
    const char* configured = std::getenv("KLV_DURABILITY_ROUNDS");
    const int rounds = configured != nullptr ? std::atoi(configured) : 0;
    return rounds > 0 ? rounds : 4;
}

bool isTemporaryName(const std::string& name) {
    return name.starts_with(".") && name.find(".tmp-") != std::string::npos;
}

// The writer's pid in a temporary file's name (".<name>.tmp-<pid>-<n>-<hex>").
pid_t temporaryWriter(const std::string& name) {
    const std::size_t marker = name.rfind(".tmp-");
    return static_cast<pid_t>(std::atoi(name.c_str() + marker + 5));
}

// The real host on a page that saves in a loop, killed at random moments.
class DurabilityHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/saves");
    }

    std::filesystem::path vault() const { return sandbox.path() / "vault"; }

    std::vector<std::filesystem::path> vaultDirectories() const {
        return {vault(), vault() / "Shows", vault() / "Media", vault() / "Audio"};
    }

    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> found;
        for (const auto& directory : vaultDirectories()) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
                if (isTemporaryName(entry.path().filename().string())) found.push_back(entry.path().string());
            }
        }
        return found;
    }

    // Starts the host and returns its loopback port, 0 when it never served.
    std::uint16_t startHost() {
        host = std::make_unique<test::HostProcess>(
            std::vector<std::string>{binary.string()},
            std::map<std::string, std::string>{{"KLV_VARAR_VAULT_DIR", vault().string()},
                                               {"KLV_VARAR_SERVICE_BASE", "http://127.0.0.1:9/"},
                                               {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                                               {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}});
        std::uint16_t port = 0;
        test::waitFor([&] { return (port = test::healthyLoopbackPort(host->listeningPorts())) != 0; }, 60s);
        return port;
    }

    // Rewritten in place by every round: checked after each kill.
    void checkSettingsParse() {
        if (!std::filesystem::exists(vault() / "settings.json")) return;
        const std::optional<std::string> settings = readWholeFile(vault() / "settings.json");
        ASSERT_TRUE(settings.has_value());
        EXPECT_TRUE(Dict::parse(*settings, nullptr, false).is_object()) << *settings;
        ++filesChecked;
    }

    // Every show file and the settings on disk parse.
    void checkEveryFileParses() {
        checkSettingsParse();
        for (const auto& entry : std::filesystem::directory_iterator(vault() / "Shows")) {
            if (entry.path().extension() != ".klvshow") continue;
            const std::optional<std::string> text = readWholeFile(entry.path());
            ASSERT_TRUE(text.has_value()) << entry.path();
            EXPECT_TRUE(Dict::parse(*text, nullptr, false).is_object()) << entry.path();
            ++filesChecked;
        }
    }

    // The saves the page reported are on disk as it saved them. Files are
    // checked once, in the round that reported them; the last check of the
    // test looks at them all again.
    void checkReportedSaves(std::span<const Dict> shows, std::span<const Dict> clips) {
        for (const Dict& show : shows) {
            const auto path = vault() / "Shows" / (show["slug"].get<std::string>() + ".klvshow");
            const Dict stored = Dict::parse(readWholeFile(path).value_or(""), nullptr, false);
            EXPECT_EQ(stored.value("id", ""), show["id"]) << path;
        }
        for (const Dict& clip : clips) {
            const auto path = vault() / "Media" / clip["filename"].get<std::string>();
            std::error_code error;
            EXPECT_EQ(std::filesystem::file_size(path, error), clip["size"].get<std::uintmax_t>()) << path;
        }
        filesChecked += shows.size() + clips.size();
    }

    // The show rewritten in place every round holds the last reported save
    // or a later one, never an older or a torn one.
    void checkRollingShow(const Dict& lastReport) {
        const int rolling = lastReport.value("rolling", -1);
        if (rolling < 0) return;
        const auto path = vault() / "Shows" / (lastReport["rollingSlug"].get<std::string>() + ".klvshow");
        const Dict stored = Dict::parse(readWholeFile(path).value_or(""), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        EXPECT_EQ(stored.value("run", ""), lastReport["run"]);
        EXPECT_GE(stored.value("seq", -1), rolling);
        ++filesChecked;
    }

    test::TemporaryDirectory sandbox;
    std::filesystem::path binary;
    std::unique_ptr<test::HostProcess> host;
    std::vector<Dict> reportedShows;
    std::vector<Dict> reportedClips;
    std::size_t filesChecked = 0;
};

TEST_F(DurabilityHostTest, SavesSurviveSigkillAndTheNextStartSweepsTemporaries) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> extraSaves(0, 2000);
    std::set<pid_t> killed;
    std::size_t temporariesSeen = 0;
    const int rounds = roundCount();

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint16_t port = startHost();
        ASSERT_NE(port, 0) << host->output();
        // The vault sweeps before the server starts: a killed run's
        // temporaries are gone by now.
        for (const std::string& path : temporaryFiles()) {
            EXPECT_EQ(killed.count(temporaryWriter(std::filesystem::path(path).filename().string())), 0u) << path;
        }

        // Let the page save for a random while past its first reported save.
        Dict report;
        ASSERT_TRUE(test::waitFor(
            [&] {
                report = test::loopbackRemoteState(port);
                return report.contains("failure") || report.value("settingsWrites", 0) > 0;
            },
            60s));
        ASSERT_FALSE(report.contains("failure")) << report["failure"];
        const auto saveUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(extraSaves(random));
        test::waitFor([&] { return std::chrono::steady_clock::now() >= saveUntil; }, 5s);
        report = test::loopbackRemoteState(port);
        ASSERT_TRUE(report.is_object());
        host->signal(SIGKILL);
        ASSERT_TRUE(host->waitForExit(20s).has_value());
        killed.insert(host->pid());

        // A kill rarely lands between a write's create and rename; leave one
        // such half-written temporary of the killed host in every directory
        // too, as that would look.
        for (const auto& directory : vaultDirectories()) {
            test::writeFile(directory / (".half.klvshow.tmp-" + std::to_string(host->pid()) + "-0-5eed"), "{\"id\":");
        }
        const std::vector<Dict> shows = report["shows"];
        const std::vector<Dict> clips = report["clips"];
        reportedShows.insert(reportedShows.end(), shows.begin(), shows.end());
        reportedClips.insert(reportedClips.end(), clips.begin(), clips.end());
        temporariesSeen += temporaryFiles().size() - vaultDirectories().size();
        checkReportedSaves(shows, clips);
        checkRollingShow(report);
        checkSettingsParse();
        if (HasFatalFailure()) return;
    }

    // A last start sweeps what the last kill left; its own writes finish
    // before it exits.
    ASSERT_NE(startHost(), 0u);
    host->signal(SIGTERM);
    ASSERT_TRUE(host->waitForExit(30s).has_value());
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>());
    checkEveryFileParses();
    checkReportedSaves(reportedShows, reportedClips);
    std::printf("[ figures ] %d SIGKILL rounds, %zu reported saves, %zu files checked, %zu temporaries left by "
                "kills (besides those planted) and swept\n",
                rounds, reportedShows.size() + reportedClips.size(), filesChecked, temporariesSeen);
}

}  // namespace
}  // namespace klv
