#include <gtest/gtest.h>

#include <string_view>

#include "ShellHost.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

constexpr const char* bareSubtitle = "Cloud Crate Online \u00b7 1 Display \u00b7 0/2 Audio \u00b7 No MIDI";

TEST_F(ShellHostTest, MenuBarCommandsThroughTheirActionsAndKeys) {
    ASSERT_NO_FATAL_FAILURE(startConsole());

    const std::vector<std::string> expectedMenus{
        "KLV Varar: About KLV Varar [app.about]",
        "KLV Varar: Check for Updates... [app.check-updates]",
        "KLV Varar: ---",
        "KLV Varar: Toggle Venue Offline Mode [app.toggle-offline] <Control><Shift>o",
        "KLV Varar: Check Cloud Show Crate [app.check-crate] <Control>r",
        "KLV Varar: ---",
        "KLV Varar: Hide KLV Varar [app.hide] <Control>h",
        "KLV Varar: Quit KLV Varar [app.quit] <Control>q",
        "File: Open Show Package (.klvshow)... [app.open-show] <Control>o",
        "File: Export Show Package (.klvshow)... [app.export-show] <Control>s",
        "File: ---",
        "File: Sync Studio Audio for Offline Use [app.sync-audio]",
        "Edit: Undo [app.undo] <Control>z",
        "Edit: Redo [app.redo] <Control><Shift>z",
        "Edit: ---",
        "Edit: Cut [app.cut] <Control>x",
        "Edit: Copy [app.copy] <Control>c",
        "Edit: Paste [app.paste] <Control>v",
        "Edit: Select All [app.select-all] <Control>a",
        "Varar: Open Projector Output [app.open-projector] <Control><Shift>p",
        "Varar: Toggle Jam Showcase Mode [app.toggle-jam-mode] <Control>j",
        "Varar: Toggle LAN Varar Remote [app.toggle-lan-remote]",
        "Varar: Art-Net DMX Test Flash [app.test-art-net-flash]",
        "Varar: ---",
        "Varar: Blackout Varar [app.blackout]",
        "Varar: Show Quick Tour & Shortcuts [app.tour] <Control>slash",
        "Window: Minimize [app.minimize] <Control>m",
        "Window: Show Console Window [app.focus-console] <Control>1",
        "Window: Show Projector Window [app.open-projector] <Control>2",
        "Window: ---",
        "Window: KLV Varar [app.show-window(uint32 1)]",
    };
    EXPECT_EQ(exportedMenuBar(), expectedMenus);
    // Every action of the menu bar and no other, each enabled; the window
    // list's takes a window's number.
    const std::vector<std::string> expectedActions{
        "about", "blackout", "check-crate", "check-updates", "copy", "cut", "export-show", "focus-console",
        "hide", "minimize", "open-projector", "open-show", "paste", "quit", "redo", "select-all",
        "show-window u", "sync-audio", "test-art-net-flash", "toggle-jam-mode", "toggle-lan-remote",
        "toggle-offline", "tour", "undo",
    };
    EXPECT_EQ(exportedActions(), expectedActions);

    // A bare rig: four parts.
    EXPECT_TRUE(waitForLabel(bareSubtitle));

    // Each command that reaches the page, once through its action and once
    // through its key equivalent on the page.
    struct PageCommand {
        const char* action;
        const char* keys;  // nullptr: the item has none
        std::vector<std::string> kinds;
    };
    const std::vector<PageCommand> pageCommands{
        {"check-crate", "ctrl+r", {"refresh", "crate"}},
        {"toggle-jam-mode", "ctrl+j", {"jam"}},
        {"tour", "ctrl+slash", {"tour"}},
        {"blackout", nullptr, {"act"}},
        {"sync-audio", nullptr, {"refresh"}},
    };
    for (const PageCommand& command : pageCommands) {
        SCOPED_TRACE(command.action);
        std::size_t before = events().size();
        activate(command.action);
        EXPECT_TRUE(waitForEvent(command.kinds.back(), before));
        EXPECT_EQ(kindsAfter(before), command.kinds);
        if (command.keys == nullptr) continue;
        SCOPED_TRACE(command.keys);
        before = events().size();
        ASSERT_TRUE(pressKeys(command.keys));
        EXPECT_TRUE(waitForEvent(command.kinds.back(), before));
        EXPECT_EQ(kindsAfter(before), command.kinds);
    }

    // Offline mode, through its action and back through its key.
    std::size_t before = events().size();
    activate("toggle-offline");
    EXPECT_TRUE(waitForEvent("refresh", before));
    EXPECT_TRUE(waitForSetting("offlineMode", true));
    EXPECT_TRUE(waitForLabel("Venue Offline Mode \u00b7 1 Display \u00b7 0/2 Audio \u00b7 No MIDI"));
    before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+shift+o"));
    EXPECT_TRUE(waitForEvent("refresh", before));
    EXPECT_TRUE(waitForLabel(bareSubtitle));
    EXPECT_TRUE(waitForSetting("offlineMode", false));

    // The LAN remote and Art-Net on universe 3 end the subtitle.
    before = events().size();
    activate("toggle-lan-remote");
    EXPECT_TRUE(waitForEvent("refresh", before));
    EXPECT_TRUE(waitForSetting("lanRemoteEnabled", true));
    EXPECT_EQ(host->listeningPorts().size(), 2u);
    before = events().size();
    remoteAction("artNetOn");
    ASSERT_TRUE(waitForEvent("artNet", before));
    EXPECT_TRUE(waitForLabel(std::string(bareSubtitle) + " \u00b7 LAN Remote \u00b7 DMX U3"));

    // The rig status reads each value from its owner at the time of the call.
    before = events().size();
    remoteAction("rigStatus");
    const auto rig = waitForEvent("rigStatus", before);
    ASSERT_TRUE(rig);
    Dict report = (*rig)["reply"];
    EXPECT_EQ(report.size(), 16u) << report;
    EXPECT_EQ(report["offlineMode"], false);
    EXPECT_EQ(report["totalAudioCount"], 2);
    EXPECT_EQ(report["displayCount"], 1);
    EXPECT_EQ(report["externalProjector"], false);
    EXPECT_EQ(report["midiInputs"], Dict::array());
    EXPECT_EQ(report["lanRemote"]["enabled"], true);
    EXPECT_EQ(report["artNet"]["universe"], 3);
    EXPECT_EQ(report["vaultPath"], vault().string());

    // The test flash sends packets to the configured node (127.0.0.1).
    const auto packetsSent = [&] {
        const std::size_t mark = events().size();
        remoteAction("artNetStatus");
        const auto status = waitForEvent("artNet", mark);
        return status ? (*status)["reply"].value("packetsSent", -1) : -1;
    };
    const int sentBefore = packetsSent();
    ASSERT_GE(sentBefore, 0);
    activate("test-art-net-flash");
    EXPECT_TRUE(test::waitFor([&] { return packetsSent() > sentBefore; }, 30s));

    activate("toggle-lan-remote");
    EXPECT_TRUE(test::waitFor([&] { return host->listeningPorts().size() == 1; }, 30s));
    EXPECT_TRUE(waitForSetting("lanRemoteEnabled", false));

    // The Edit commands act on the focused field of the page.
    before = events().size();
    remoteAction("focusEditor");
    ASSERT_TRUE(waitForEvent("focused", before));
    activate("select-all");
    activate("copy");
    before = events().size();
    remoteAction("caretToEnd");
    ASSERT_TRUE(waitForEvent("caret", before));
    activate("paste");
    EXPECT_TRUE(waitForEditor("hellohello")) << remoteState();
    activate("undo");
    EXPECT_TRUE(waitForEditor("hello")) << remoteState();
    activate("redo");
    EXPECT_TRUE(waitForEditor("hellohello")) << remoteState();
    activate("select-all");
    activate("cut");
    EXPECT_TRUE(waitForEditor("")) << remoteState();
    ASSERT_TRUE(pressKeys("ctrl+v"));
    EXPECT_TRUE(waitForEditor("hellohello")) << remoteState();
    // And through their keys.
    const std::vector<std::pair<std::vector<std::string>, std::string>> editKeys{
        {{"ctrl+z"}, ""},
        {{"ctrl+shift+z"}, "hellohello"},
        {{"ctrl+a", "ctrl+x"}, ""},
        {{"ctrl+v", "ctrl+v"}, "hellohellohellohello"},
        {{"ctrl+a", "ctrl+c", "ctrl+x"}, ""},
        {{"ctrl+v"}, "hellohellohellohello"},
    };
    for (const auto& [keys, text] : editKeys) {
        SCOPED_TRACE(keys.front());
        for (const std::string& key : keys) ASSERT_TRUE(pressKeys(key));
        EXPECT_TRUE(waitForEditor(text)) << remoteState();
    }

    // Ctrl+S stays the page's while the page handles it.
    remoteAction("keepSave");
    ASSERT_TRUE(test::waitFor([&] { return remoteState().value("keepSave", false); }, 30s));
    before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+s"));
    EXPECT_TRUE(waitForEvent("pageSave", before));
    // A key the page leaves alone goes to the menu (Ctrl+J), which shows that
    // the page's Ctrl+S did not reach the export command meanwhile.
    ASSERT_TRUE(pressKeys("ctrl+j"));
    EXPECT_TRUE(waitForEvent("jam", before));
    EXPECT_EQ(kindsAfter(before), (std::vector<std::string>{"pageSave", "jam"}));

    // Minimise, hide and bring back: through the actions (the window list's
    // item for the console among them), then the keys.
    struct AwayAndBack {
        const char* away;
        const char* back;
        std::optional<guint32> window;  // the window list's number for the console
    };
    for (const AwayAndBack& row : std::vector<AwayAndBack>{{"minimize", "focus-console", std::nullopt},
                                                           {"hide", "focus-console", std::nullopt},
                                                           {"minimize", "show-window", 1}}) {
        SCOPED_TRACE(std::string(row.away) + " " + row.back);
        activate(row.away);
        EXPECT_TRUE(waitForVisibility("hidden")) << remoteState();
        activate(row.back, row.window ? g_variant_new_uint32(*row.window) : nullptr);
        EXPECT_TRUE(waitForVisibility("visible")) << remoteState();
    }
    ASSERT_TRUE(waitForWindow(consoleTitle));
    ASSERT_TRUE(pressKeys("ctrl+m"));
    EXPECT_TRUE(waitForVisibility("hidden")) << remoteState();
    activate("focus-console");
    EXPECT_TRUE(waitForVisibility("visible")) << remoteState();
    ASSERT_TRUE(waitForWindow(consoleTitle));
    ASSERT_TRUE(pressKeys("ctrl+h"));
    EXPECT_TRUE(waitForVisibility("hidden")) << remoteState();
    activate("focus-console");
    EXPECT_TRUE(waitForVisibility("visible")) << remoteState();

    // "Open Projector Output", its key and the Window menu's Ctrl+2 open the
    // projector: one action with two keys keeps both.
    for (const char* keys : {"", "ctrl+shift+p", "ctrl+2"}) {
        SCOPED_TRACE(keys);
        ASSERT_TRUE(waitForWindow(consoleTitle));
        if (std::string_view(keys).empty()) {
            activate("open-projector");
        } else {
            ASSERT_TRUE(pressKeys(keys));
        }
        EXPECT_TRUE(test::waitFor([&] { return windowShown("KLV Projector Output"); }, 30s));
        // The projector has the keyboard; "Show Console Window" brings the console back.
        ASSERT_TRUE(waitForWindow("KLV Projector Output"));
        ASSERT_TRUE(pressKeys("ctrl+1"));
        EXPECT_TRUE(waitForWindow(consoleTitle));
        remoteAction("closeProjector");
        EXPECT_TRUE(waitForWindow("KLV Projector Output", false));
    }

    // About shows the standard about dialog.
    activate("about");
    EXPECT_TRUE(waitForWindow("About KLV Varar"));
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(waitForWindow("About KLV Varar", false));
    ASSERT_TRUE(waitForWindow(consoleTitle));

    // Quit ends the host the normal way.
    ASSERT_TRUE(pressKeys("ctrl+q"));
    EXPECT_EQ(host->waitForExit(30s), 0);
}

}  // namespace
}  // namespace klv
