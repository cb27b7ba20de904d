#include <gtest/gtest.h>

#include "CoreRig.h"
#include "bridge/PageScripts.h"
#include "support/RawClient.h"

namespace klv {
namespace {

using PageRefresh = RigState::PageRefresh;

class ShellCommandsTest : public test::CoreRig {};

// What the page learns before its first load is done is either kept for it
// (links) or not meant for a page that cannot take it yet (MIDI, the remote,
// a display, the audio inputs, a rig refresh); what a menu command sends goes whenever the
// view is there.
TEST_F(ShellCommandsTest, ConsolePageHoldsLinksAndDropsEventsUntilTheFirstLoad) {
    midiNames = {"Pad"};
    midi->refreshSources();
    const std::string deepLink = "zarozorere://scene/7";
    const std::filesystem::path show = sandbox.path() / "set.klvshow";
    test::writeFile(show, R"({"id":"Set"})");
    shell->applicationOpen({deepLink, "file://" + show.string()});
    consolePage->remoteAction("blackout");
    consolePage->midiReceived({0x90, 60, 100});
    consolePage->midiBatchDelivered();
    consolePage->displayDetected({{"id", 2}});
    consolePage->audioInputsChanged();
    consolePage->refreshRig();
    shell->blackoutMenu();
    EXPECT_EQ(evaluated, std::vector<std::string>{blackoutScript()});
    EXPECT_TRUE(desktop.calls.empty());

    evaluated.clear();
    consolePage->loadFinished();
    EXPECT_EQ(evaluated, (std::vector<std::string>{
                             midiInputsScript({"Pad"}),
                             connectMidiScript(),
                             openDeepLinkScript(deepLink),
                             importShowPackageScript(R"({"id":"Set"})"),
                         }));
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"present", "present"}));

    // Ready: events reach the page, a burst of notes in one statement.
    evaluated.clear();
    consolePage->midiReceived({0x90, 60, 100});
    consolePage->midiReceived({0x80, 60, 0});
    consolePage->midiBatchDelivered();
    consolePage->midiBatchDelivered();
    consolePage->remoteAction("blackout");
    consolePage->audioInputsChanged();
    shell->applicationOpen({"https://example.invalid/", deepLink});
    EXPECT_EQ(evaluated, (std::vector<std::string>{
                             midiBytesScript({0x90, 60, 100}) + midiBytesScript({0x80, 60, 0}),
                             remoteActionScript("blackout"),
                             audioInputsChangedScript(audioInputs.listInputDevices()),
                             openDeepLinkScript(deepLink),
                         }));
}

// A command the menu and the bridge share is the same change of the same
// owner; the page hears of it unless it made the change itself.
TEST_F(ShellCommandsTest, MenuTogglesChangeTheOwnerAndRefreshThePage) {
    consolePage->loadFinished();
    shell->toggleOfflineMenu();
    EXPECT_TRUE(vault->settings().offlineMode());
    shell->toggleLanRemoteMenu();
    EXPECT_TRUE(vault->settings().lanRemoteEnabled());
    const Dict lan = server->lanRemoteStatus();
    ASSERT_EQ(lan["enabled"], true) << lan;
    EXPECT_TRUE(test::isListening(lan["port"].get<std::uint16_t>()));
    EXPECT_EQ(settledRigChanges(), std::vector<PageRefresh>{PageRefresh::yes}) << "two changes in a turn, one signal";

    evaluated.clear();
    EXPECT_EQ(replyTo({{"id", 1}, {"method", "setOfflineMode"}, {"params", {{"offlineMode", false}}}})["offlineMode"],
              false);
    shell->toggleLanRemoteMenu();
    EXPECT_FALSE(vault->settings().lanRemoteEnabled());
    EXPECT_EQ(server->lanRemoteStatus()["enabled"], false);
    EXPECT_EQ(settledRigChanges(), (std::vector<PageRefresh>{PageRefresh::yes, PageRefresh::no, PageRefresh::yes}))
        << "the page that made a change itself is not asked to re-read the rig";

    evaluated.clear();
    shell->checkCrateMenu();
    EXPECT_EQ(evaluated, (std::vector<std::string>{refreshRigScript(), crateCheckScript()}));
}

// Show files: what the desktop's chooser names is read as UTF-8 text or
// written whole; a cancelled chooser or an unreadable file answers "no".
TEST_F(ShellCommandsTest, ShowFilesGoThroughTheChooser) {
    const std::filesystem::path show = sandbox.path() / "set.klvshow";
    test::writeFile(show, R"({"id":"Set"})");
    const std::filesystem::path notText = sandbox.path() / "binary.klvshow";
    test::writeFile(notText, std::string("\xff\xfe", 2));
    struct Row {
        const char* name;
        std::optional<std::filesystem::path> chosen;
        Dict reply;
    } rows[] = {
        {"a show", show, {{"ok", true}, {"content", R"({"id":"Set"})"}, {"filename", "set.klvshow"}}},
        {"not UTF-8", notText, {{"ok", false}, {"content", ""}, {"filename", ""}}},
        {"cancelled", std::nullopt, {{"ok", false}, {"content", ""}, {"filename", ""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.chosen = row.chosen;
        EXPECT_EQ(replyTo({{"id", 2}, {"method", "importShowFile"}}), row.reply);
    }

    const std::filesystem::path exported = sandbox.path() / "out" / "late.klvshow";
    std::filesystem::create_directories(exported.parent_path());
    desktop.chosen = exported;
    desktop.calls.clear();
    EXPECT_EQ(replyTo({{"id", 3},
                       {"method", "exportShowFile"},
                       {"params", {{"filename", "late.klvshow"}, {"content", "{\"cues\":[]}"}}}}),
              (Dict{{"ok", true}, {"filename", "late.klvshow"}}));
    EXPECT_EQ(test::readFile(exported), "{\"cues\":[]}");
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"save late.klvshow"});
    desktop.chosen = sandbox.path() / "missing-folder" / "x.klvshow";
    EXPECT_EQ(replyTo({{"id", 4}, {"method", "exportShowFile"}, {"params", {{"content", "{}"}}}}),
              (Dict{{"ok", false}, {"filename", ""}}));
    EXPECT_EQ(desktop.calls.back(), "save klv-show.klvshow");

    evaluated.clear();
    desktop.chosen = show;
    shell->openShowMenu();
    EXPECT_EQ(evaluated, std::vector<std::string>{importShowPackageScript(R"({"id":"Set"})")});
}

}  // namespace
}  // namespace klv
