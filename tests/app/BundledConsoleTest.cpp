#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "BundledConsole.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Seconds since the epoch of a UTC time written "2025-02-01T20:00:00.000Z";
// nothing when the text is not such a time.
std::optional<std::time_t> utcSeconds(const std::string& text) {
    std::tm parts{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        consumed != 19) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return ::timegm(&parts);
}

TEST_F(BundledConsoleTest, SelfTestReportsTheBundledConsole) {
    host = std::make_unique<test::HostProcess>(std::vector<std::string>{binary.string(), "--self-test"},
                                               hostEnvironment());
    ASSERT_EQ(host->waitForExit(60s), 0) << host->output();
    const Dict report = Dict::parse(host->output(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << host->output();

    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["webViewReady"], true);
    EXPECT_EQ(report["midiPolyfill"], true);
    EXPECT_GE(report.value("scenes", 0), 8);
    EXPECT_GT(report.value("gpuScenesCount", 0), 0);
    EXPECT_GT(report.value("jamRecipesCount", 0), 0);
    EXPECT_EQ(report["projectName"], "KLV Live Set");
    EXPECT_EQ(report["artNetReady"], true);
    EXPECT_EQ(report["lanRemoteSupported"], true);
    // A new vault starts with the web root's demo shows.
    const Dict manifest = Dict::parse(test::readFile(bundledWebRoot / "visuals" / "shows" / "manifest.json"));
    EXPECT_EQ(report["vaultShows"], manifest["shows"].size());
    // Every song of the console's list ships with the web root.
    EXPECT_GT(report.value("totalAudio", 0), 0);
    EXPECT_EQ(report["cachedAudio"], report["totalAudio"]);
}

// A performer at the console: real pointer clicks on the controls the page
// shows and real key presses, read back from the state the page publishes
// and from the vault.
TEST_F(BundledConsoleTest, PerformerClicksScenesTogglesJamModeAndSavesTheShow) {
    ASSERT_NO_FATAL_FAILURE(startConsole());
    // On a first launch the quick tour covers the console and takes the keys.
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
    ASSERT_TRUE(waitForControl(test::ControlRole::toggleButton, "Jam mode")) << "the tour did not close";

    enum class Gesture { click, toggle, keys };
    struct Step {
        const char* name;
        Gesture gesture;
        std::string target;
        Dict expected;
    };
    const Step steps[] = {
        {"a scene button", Gesture::click, "2 Tunnel", {{"scene", "tunnel"}, {"sceneLabel", "Tunnel"}}},
        {"a scene key", Gesture::keys, "4", {{"scene", "plasma"}}},
        {"the jam mode button", Gesture::toggle, "Jam mode", {{"jamMode", true}}},
        {"the jam mode key", Gesture::keys, "j", {{"jamMode", false}}},
        {"the blackout key", Gesture::keys, "b", {{"blackout", true}}},
        {"the blackout button", Gesture::toggle, "Blackout", {{"blackout", false}}},
        {"a cue from the live look", Gesture::click, "Add cue from live look",
         {{"cue", {{"index", 0}, {"count", 1}, {"name", "Cue 1"}}}}},
    };
    Dict state;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.gesture == Gesture::keys) {
            ASSERT_TRUE(display->pressKeys(step.target));
        } else {
            ASSERT_NO_FATAL_FAILURE(clickControl(
                step.gesture == Gesture::click ? test::ControlRole::button : test::ControlRole::toggleButton,
                step.target));
        }
        state = waitForNextState(step.expected);
        ASSERT_TRUE(holds(state, step.expected));
    }
    EXPECT_EQ(state["projectName"], "KLV Live Set");

    const auto savedFrom = std::time(nullptr);
    ASSERT_TRUE(display->pressKeys("ctrl+s"));
    const Dict saved = waitForVaultShow("klv-live-set.klvshow");
    EXPECT_EQ(saved["format"], "klvshow");
    EXPECT_EQ(saved["id"], "klv-live-set");
    EXPECT_EQ(saved["projectName"], "KLV Live Set");
    ASSERT_EQ(saved["cues"].size(), 1u) << saved;
    EXPECT_EQ(saved["cues"][0]["name"], "Cue 1");
    EXPECT_EQ(saved["cues"][0]["scene"], state["scene"]) << "the cue keeps the look that was live";
    EXPECT_EQ(saved["cues"][0]["colorA"], state["colorA"]);
    EXPECT_EQ(saved["cues"][0]["colorB"], state["colorB"]);
    const auto updatedAt = utcSeconds(saved.value("updatedAt", ""));
    ASSERT_TRUE(updatedAt) << saved["updatedAt"];
    EXPECT_GE(*updatedAt, savedFrom - 60) << saved["updatedAt"] << " is not the time of the save";
    EXPECT_LE(*updatedAt, std::time(nullptr) + 60) << saved["updatedAt"];

    // A renamed show saves under its new name; the first file stays.
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::entry, "Project name"));
    ASSERT_TRUE(display->pressKeys("ctrl+a"));
    ASSERT_TRUE(display->type("Encore Night"));
    ASSERT_TRUE(display->pressKeys("Return"));
    waitForNextState({{"projectName", "Encore Night"}});
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Save to vault"));
    const Dict renamed = waitForVaultShow("encore-night.klvshow");
    EXPECT_EQ(renamed["id"], "encore-night");
    EXPECT_EQ(renamed["projectName"], "Encore Night");
    EXPECT_EQ(renamed["cues"], saved["cues"]);
    EXPECT_EQ(Dict::parse(test::readFile(vault() / "Shows" / "klv-live-set.klvshow"))["projectName"], "KLV Live Set");

    // The next launch comes without the tour (whose dialog hides the page from
    // the accessibility tree): it asks the host only for what the host answers,
    // so no error notice shows. The page's storage belongs to its address, so
    // the tour stays closed only on the same port, which no other test's
    // listener takes meanwhile.
    const std::uint16_t firstPort = port;
    ASSERT_NO_FATAL_FAILURE(stopHost());
    ASSERT_NO_FATAL_FAILURE(launchHost());
    ASSERT_EQ(port, firstPort) << "another host took the loopback port";
    const std::set<std::string> errors = errorNoticesWithin(10s);
    EXPECT_TRUE(errors.empty()) << "error notices at launch: " << Dict(errors).dump();
    EXPECT_TRUE(waitForControl(test::ControlRole::toggleButton, "Jam mode"))
        << "the console did not load; buttons shown: " << Dict(controls->shownTexts(test::ControlRole::button)).dump();
}

// What a stage remote does: actions posted to the loopback server reach the
// page (jam mode as a click on its button), and the page's published state
// follows each one.
TEST_F(BundledConsoleTest, RemoteActionsDriveTheConsole) {
    ASSERT_NO_FATAL_FAILURE(startConsole());

    struct Row {
        const char* action;
        Dict expected;
    };
    // Jam mode walks the scenes of the default recipe, which never include
    // nebula, so the scene action after it is always a change; from nebula,
    // the last scene, "next" wraps around to the first.
    const Row rows[] = {
        {"scene:waves", {{"scene", "waves"}, {"sceneLabel", "Waves"}}},
        {"jammode", {{"jamMode", true}}},
        {"jammode", {{"jamMode", false}}},
        {"scene:nebula", {{"scene", "nebula"}}},
        {"blackout", {{"blackout", true}}},
        {"next", {{"scene", "aurora"}, {"blackout", true}}},
        // The absolute forms that OSC messages become.
        {"scene-number:3", {{"scene", "kaleido"}}},
        {"blackout:off", {{"blackout", false}}},
        {"intensity:0.25", {{"intensity", 0.25}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        ASSERT_NO_FATAL_FAILURE(postAction(row.action));
        const Dict state = waitForNextState(row.expected);
        ASSERT_TRUE(holds(state, row.expected));
        EXPECT_EQ(state["projectName"], "KLV Live Set");
    }
}

}  // namespace
}  // namespace klv
