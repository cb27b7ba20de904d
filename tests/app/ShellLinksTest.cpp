#include <gtest/gtest.h>

#include <algorithm>

#include "ShellHost.h"
#include "support/X11Windows.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

TEST_F(ShellHostTest, LinksAndShowFilesFromOutsideReachThePageInOrder) {
    // The first link comes with the launch, the second from another launch
    // while the page is still held back: both wait for the page, in order.
    ASSERT_NO_FATAL_FAILURE(launchHost({"zarozorere://first"}));
    EXPECT_EQ(launchAgain({"ZAROZORERE://show/demo"}), 0);
    EXPECT_TRUE(kindsAfter(0).empty()) << "the page is still loading";
    ASSERT_NO_FATAL_FAILURE(openPage());
    ASSERT_TRUE(
        waitForEvent("deepLink", 0, [](const Dict& event) { return event["url"] == "ZAROZORERE://show/demo"; }));
    Dict all = events();
    ASSERT_EQ(all.size(), 3u) << all;
    EXPECT_EQ(all[0]["kind"], "loaded");
    EXPECT_EQ(all[1], (Dict{{"kind", "deepLink"}, {"url", "zarozorere://first"}, {"loaded", true}}));
    EXPECT_EQ(all[2], (Dict{{"kind", "deepLink"}, {"url", "ZAROZORERE://show/demo"}, {"loaded", true}}));

    // While the host runs, a link from another launch arrives at once.
    std::size_t before = events().size();
    EXPECT_EQ(launchAgain({"zarozorere:late?q=%22x%22"}), 0);
    EXPECT_TRUE(waitForEvent("deepLink", before,
                             [](const Dict& event) { return event["url"] == "zarozorere:late?q=%22x%22"; }));

    // A show file's text arrives unchanged.
    const std::string show = "{\"projectName\": \"say \\\"hi\\\" \\\\ back\"}\nline two\r\n\u2028 \u2029 end";
    test::writeFile(sandbox.path() / "quoted.klvshow", show);
    before = events().size();
    EXPECT_EQ(launchAgain({(sandbox.path() / "quoted.klvshow").string()}), 0);
    const auto imported = waitForEvent("import", before);
    ASSERT_TRUE(imported);
    EXPECT_EQ((*imported)["content"], show);

    // With the console minimised, neither a file that is not UTF-8 nor a link
    // of another scheme reaches the page or brings the window back; a show
    // link does.
    activate("minimize");
    ASSERT_TRUE(waitForVisibility("hidden")) << remoteState();
    test::writeFile(sandbox.path() / "latin1.klvshow", "caf\xe9 \xff\xfe");
    before = events().size();
    EXPECT_EQ(launchAgain({(sandbox.path() / "latin1.klvshow").string()}), 0);
    EXPECT_EQ(launchAgain({"https://example.invalid/show"}), 0);
    EXPECT_EQ(launchAgain({"zarozorere://marker"}), 0);
    ASSERT_TRUE(
        waitForEvent("deepLink", before, [](const Dict& event) { return event["url"] == "zarozorere://marker"; }));
    EXPECT_TRUE(waitForVisibility("visible"));
    std::vector<std::string> kinds = kindsAfter(before);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"deepLink", "visibility"}))
        << "only the show link and the window it brought back";
    EXPECT_TRUE(openedAddresses().empty()) << "the web link went to no browser";

    // A launch without arguments, as from the desktop's menu, while the
    // console is minimised through the window manager: the console comes back
    // to the front, and its page is told only that it is visible again.
    test::X11Windows windows(display.name());
    ASSERT_TRUE(windows.connected());
    const auto inFront = [&](const test::WindowFacts& window) {
        return window.viewable && !window.states.contains("_NET_WM_STATE_HIDDEN") &&
               windows.activeWindow() == window.id;
    };
    std::optional<test::WindowFacts> console;
    ASSERT_TRUE(test::waitFor(
        [&] {
            console = windows.find(consoleTitle);
            return console && inFront(*console);
        },
        30s));
    ASSERT_TRUE(windows.iconify(consoleTitle));
    ASSERT_TRUE(test::waitFor(
        [&] {
            console = windows.find(consoleTitle, false);
            return console && !console->viewable && console->states.contains("_NET_WM_STATE_HIDDEN");
        },
        30s))
        << "the window manager did not minimise the console";
    ASSERT_TRUE(waitForVisibility("hidden")) << remoteState();
    before = events().size();
    EXPECT_EQ(launchAgain({}), 0);
    const bool back = test::waitFor(
        [&] {
            console = windows.find(consoleTitle, false);
            return console && inFront(*console);
        },
        30s);
    ASSERT_TRUE(console);
    EXPECT_TRUE(back) << *console << "; active window 0x" << std::hex << windows.activeWindow();
    EXPECT_TRUE(waitForVisibility("visible")) << remoteState();
    EXPECT_EQ(kindsAfter(before), std::vector<std::string>{"visibility"});
}

}  // namespace
}  // namespace klv
