/*
 * Drives show export, show import and the update check in one running host, using real key
 * presses, actions called over D-Bus and remote actions. Results are read back from the page's
 * events, the files on disk, the dialogs' text and the addresses handed to the browser. The steps
 * build on each other: each dialog must be gone before the next keys are sent, and the list of
 * opened addresses grows through the whole test.
 */
#include <gtest/gtest.h>

#include "ShellHost.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

TEST_F(ShellHostTest, ShowFileDialogsAndTheUpdateCheck) {
    ASSERT_NO_FATAL_FAILURE(startConsole());
    const auto target = sandbox.path() / "cwd" / "klv-show.klvshow";
    // Quote, backslash, line break and U+2028 are characters that careless quoting between page
    // and host would damage, so the file must match this text exactly.
    const std::string exported = "quote \" backslash \\ line\nbreak \u2028 separator";

    // Export offers the default name in the host's working directory;
    // replacing the existing file writes a new one and renames it over the
    // old, so a second name for the old file keeps the old text whole.
    test::writeFile(target, "old show");
    std::filesystem::create_hard_link(target, sandbox.path() / "old-link");
    // The number of events so far is the index of the next one. Waiting from there keeps an
    // earlier event of the same kind from being taken for the new one.
    std::size_t before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+s"));
    ASSERT_TRUE(waitForEvent("export", before));
    ASSERT_TRUE(waitForWindow("Export Show Package"));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(test::waitFor([&] { return alertText().find("already exists") != std::string::npos; }, 30s));
    // Answers the overwrite question; the export reply can come only after it.
    ASSERT_TRUE(pressKeys("alt+r"));
    const auto saved = waitForEvent("exportReply", before);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["reply"], (Dict{{"ok", true}, {"filename", "klv-show.klvshow"}}));
    EXPECT_EQ(test::readFile(target), exported);
    EXPECT_EQ(test::readFile(sandbox.path() / "old-link"), "old show");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.path() / "cwd")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"klv-show.klvshow"}) << "no temporary file is left";

    // A cancelled export writes nothing and answers "ok" false.
    before = events().size();
    activate("export-show");
    ASSERT_TRUE(waitForWindow("Export Show Package"));
    ASSERT_TRUE(pressKeys("Escape"));
    const auto cancelled = waitForEvent("exportReply", before);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ((*cancelled)["reply"], (Dict{{"ok", false}, {"filename", ""}}));
    // Keys go to the active window, so the console must have the keyboard again before ctrl+o is
    // pressed below.
    ASSERT_TRUE(waitForWindow(consoleTitle));

    // Open through the menu key and through the bridge: the chosen file's text
    // goes to the page unchanged.
    const std::string show = "{\"id\": \"opened\"}\n\"quoted\" \\ \u2028";
    const auto chosen = sandbox.path() / "chosen.klvshow";
    test::writeFile(chosen, show);
    before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+o"));
    ASSERT_TRUE(waitForWindow("Open Show Package"));
    ASSERT_TRUE(typeLocation(chosen));
    const auto opened = waitForEvent("import", before);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["content"], show);
    // The menu key delivered an "import" event holding the content. The bridge request instead
    // gets a reply that also carries "ok" and the bare file name.
    before = events().size();
    remoteAction("importFile");
    ASSERT_TRUE(waitForWindow("Open Show Package"));
    ASSERT_TRUE(typeLocation(chosen));
    const auto read = waitForEvent("importReply", before);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["reply"], (Dict{{"ok", true}, {"content", show}, {"filename", "chosen.klvshow"}}));

    // The update check's three outcomes.
    const std::string installer = "https://downloads.example/KLV-Varar.dmg";
    // The pieces join into one JSON object whose dmgUrl is the installer address. Version 9.9.9 is
    // above the 2.4.0 that the last step treats as up to date.
    serveManifest(R"({"appVersion": "9.9.9", "dmgUrl": ")" + installer + R"("})");
    activate("check-updates");
    ASSERT_TRUE(waitForWindow("KLV Varar Update Available"));
    EXPECT_TRUE(
        test::waitFor([&] { return alertText().find("KLV Varar 9.9.9 is available") != std::string::npos; }, 30s))
        << alertText();
    EXPECT_NE(alertText().find("Download Update"), std::string::npos) << alertText();
    EXPECT_NE(alertText().find("Later"), std::string::npos) << alertText();
    // Return takes the dialog's default answer, which must hand the installer address to the
    // browser.
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(test::waitFor([&] { return openedAddresses() == std::vector<std::string>{installer}; }, 30s))
        << test::readFile(sandbox.path() / "opened.txt");

    // The 9.9.9 manifest is still being served, so the same window appears again. This time Escape
    // has to act as "Later".
    activate("check-updates");
    ASSERT_TRUE(waitForWindow("KLV Varar Update Available"));
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(waitForWindow("KLV Varar Update Available", false));

    serveManifest(R"({"appVersion": "2.4.0"})");
    activate("check-updates");
    ASSERT_TRUE(waitForWindow("KLV Varar 2.4.0"));
    EXPECT_TRUE(
        test::waitFor([&] { return alertText().find("KLV Varar 2.4.0 is up to date") != std::string::npos; }, 30s))
        << alertText();
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(waitForWindow("KLV Varar 2.4.0", false));
    // The log is never cleared, so exactly one entry means that only the first dialog opened an
    // address.
    EXPECT_EQ(openedAddresses(), std::vector<std::string>{installer}) << "\"Later\" opened nothing";
}

}  // namespace
}  // namespace klv
