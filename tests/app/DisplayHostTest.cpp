/*
 * Checks where the host puts its windows, and which links it opens itself or hands to the browser,
 * on X servers started by the tests. A test sends a command through DisplayHost and then compares
 * up to three witnesses: the page's report, the X server's view of the windows, and files in the
 * sandbox. Each test runs one host, and its blocks depend on their order, since an open projector,
 * a stored display choice or an open sheet stays for the blocks that follow.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "app/DisplayHost.h"
#include "common/Dict.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"
#include "support/TwoOutputDisplay.h"
#include "support/X11Windows.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::DisplayHost;
using test::projectorTitle;
using test::recorded;
using test::sheetTitle;

// One monitor (an Xvfb of the test's own, 1920 × 1080, no window manager):
// one host for every case, ending with the console's close.
TEST(DisplayHostTest, OneMonitorProjectorLinksAndWebViewServices) {
    // Declared before the host so that it is destroyed after it: the X server has to outlast its
    // client.
    test::PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    DisplayHost app(display.name());
    ASSERT_TRUE(app.windows.connected());
    ASSERT_NE(app.port, 0) << app.host->output();

    {
        SCOPED_TRACE("getDisplays lists the one monitor");
        Dict reply = app.call("getDisplays")["ok"];
        EXPECT_EQ(reply["count"], 1);
        // 0 goes with no display being preferred, as isPreferred below shows; an id that cannot be
        // read gives 0 too.
        EXPECT_EQ(reply["preferredDisplayId"], 0);
        ASSERT_EQ(reply["displays"].size(), 1u) << reply.dump();
        Dict display = reply["displays"][0];
        // With a single monitor the display and the X root window have the same size, so the
        // server itself supplies the expected values.
        EXPECT_EQ(display["width"], app.windows.rootWidth());
        EXPECT_EQ(display["height"], app.windows.rootHeight());
        EXPECT_EQ(display["pixelWidth"], display["width"]);
        EXPECT_EQ(display["isMain"], true);
        EXPECT_EQ(display["isExternal"], false);
        EXPECT_EQ(display["isPreferred"], false);
    }
    {
        SCOPED_TRACE("the projector opens windowed, 80 % of the workarea, centred, once");
        EXPECT_EQ(app.call("openProjector")["ok"]["projectorOpen"], true);
        const auto projector = app.waitForWindow(projectorTitle, [](const auto& window) { return window.viewable; });
        ASSERT_TRUE(projector) << app.lastSeen;
        // Without a window manager the workarea is the whole screen: 1920 × 1080
        // gives 1536 × 864, clamped to 1280 × 720.
        const int width = std::clamp(app.windows.rootWidth() * 8 / 10, 640, 1280);
        const int height = std::clamp(app.windows.rootHeight() * 8 / 10, 360, 720);
        // Centred on the screen: (1920 - 1280) / 2 = 320 across and (1080 - 720) / 2 = 180 down.
        EXPECT_EQ(projector->x, (app.windows.rootWidth() - width) / 2);
        EXPECT_EQ(projector->y, (app.windows.rootHeight() - height) / 2);
        EXPECT_EQ(projector->width, width);
        EXPECT_EQ(projector->height, height);
        EXPECT_FALSE(projector->states.contains("_NET_WM_STATE_ABOVE"));
        Dict report = app.waitForReport([](const Dict& state) { return state["projector"].is_object(); });
        EXPECT_EQ(report["projector"]["native"], true);
        EXPECT_EQ(report["projector"]["full"], false);
        EXPECT_EQ(report["projector"]["bridge"], false) << "the projector page has no bridge";

        // A second call has to reuse the window. The first one is known to be visible by now, so
        // another would raise the count to 2.
        EXPECT_EQ(app.call("openProjector")["ok"]["projectorOpen"], true);
        EXPECT_EQ(app.windows.countViewable(projectorTitle), 1);
        EXPECT_EQ(app.call("getRigStatus")["ok"]["displayCount"], 1);
    }
    {
        SCOPED_TRACE("setPreferredDisplay stores what it reads");
        // No attached display has this id. It is stored all the same, and the one display stays
        // unmarked.
        Dict absent = app.call("setPreferredDisplay", 12345)["ok"];
        EXPECT_EQ(absent["preferredDisplayId"], 12345);
        EXPECT_EQ(absent["displays"][0]["isPreferred"], false);
        EXPECT_EQ(absent["rigStatus"]["preferredDisplayId"], 12345);
        // The file is polled because it may be written after the reply. The default of 0 keeps a
        // missing file from passing.
        EXPECT_TRUE(test::waitFor([&] { return app.settings().value("preferredDisplayId", 0) == 12345; }, 20s));
        // The id may come bare, as above, or inside an object. "12x" must not be read as 12: the
        // whole text has to be a number, or the preference becomes 0.
        EXPECT_EQ(app.call("setPreferredDisplay", Dict{{"displayId", "12x"}})["ok"]["preferredDisplayId"], 0);
        const auto projector = app.windows.find(projectorTitle);
        ASSERT_TRUE(projector);
        EXPECT_TRUE(projector->decorated) << "one monitor: still windowed";
        EXPECT_FALSE(projector->states.contains("_NET_WM_STATE_FULLSCREEN"));
    }
    {
        SCOPED_TRACE("closeProjector closes it");
        EXPECT_EQ(app.call("closeProjector")["ok"]["projectorOpen"], false);
        EXPECT_TRUE(test::waitFor([&] { return app.windows.countViewable(projectorTitle) == 0; }, 10s));
    }
    {
        SCOPED_TRACE("a link to another host goes to the system browser, and no window opens");
        // The .invalid domain is reserved and never resolves, so the link cannot lead to a real
        // site.
        const std::string external = "http://stage-manual.invalid/guide?page=2";
        app.send({{"link", external}, {"name", "external"}});
        // Compared with the whole log, so this must stay the first block that reaches the browser;
        // it also shows that the link was handed over once.
        EXPECT_TRUE(test::waitFor([&] { return recorded(app.browserLog()) == external + "\n"; }, 20s))
            << recorded(app.browserLog());
        EXPECT_EQ(app.windows.countViewable(sheetTitle), 0);
    }
    {
        SCOPED_TRACE("the console page stays on its origin: another one goes to the browser");
        // The condition accepts the first report that comes. loadId is compared at the end of the
        // block to tell whether the console was loaded anew.
        const double loadId = app.waitForReport([](const Dict&) { return true; })["loadId"];
        const std::string elsewhere = "http://localhost:" + std::to_string(app.port) + "/visuals/sheet.html";
        app.send({{"navigate", elsewhere}, {"name", "navigate"}});
        // Searched for, not compared, since the log already holds the link of the block before.
        EXPECT_TRUE(test::waitFor(
            [&] { return recorded(app.browserLog()).find(elsewhere + "\n") != std::string::npos; }, 20s))
            << recorded(app.browserLog());
        EXPECT_EQ(app.call("getRigStatus")["ok"]["displayCount"], 1);
        EXPECT_EQ(app.waitForReport([](const Dict&) { return true; })["loadId"], loadId) << "the page was not replaced";
    }
    {
        SCOPED_TRACE("a link to the projector page opens the projector");
        // The projector was closed two blocks earlier, so the window counted here comes from the
        // link. It stays open for the file chooser check and for the shutdown order at the end.
        app.send({{"link", app.origin() + "/visuals/screen.html"}, {"name", "projector"}});
        EXPECT_TRUE(test::waitFor([&] { return app.windows.countViewable(projectorTitle) == 1; }, 20s));
        EXPECT_EQ(app.windows.countViewable(sheetTitle), 0);
    }
    {
        SCOPED_TRACE("a page of another origin in a popup cannot call the bridge");
        app.send({{"open", "http://localhost:" + std::to_string(app.port) + "/visuals/foreign.html"},
                  {"name", "foreign"}});
        Dict report = app.waitForReport([](const Dict& state) {
            // The query tells this sheet's report from those of the sheets opened later, which use
            // other values of from.
            return state["sheet"].is_object() && state["sheet"].value("query", "").starts_with("?from=foreign");
        });
        EXPECT_EQ(report["sheet"]["query"], "?from=foreign&posted=true&script=false")
            << "the page posted to the handler, without the host's script";
        EXPECT_EQ(report["sheet"]["bridge"], true) << "back on the host's origin, the same view has the bridge";
        EXPECT_EQ(app.windows.countViewable(sheetTitle), 1);
        // The sheet page's own message, posted after the foreign ones, is stored.
        EXPECT_TRUE(test::waitFor([&] { return app.settings().value("preferredDisplayId", 0) == 777; }, 20s));
        // The 777 was posted after the foreign messages, so once it is stored these two reads do
        // not come too early: had a foreign message switched offlineMode on, it would show.
        EXPECT_EQ(app.call("getRigStatus")["ok"]["offlineMode"], false);
        EXPECT_EQ(app.settings().value("offlineMode", false), false);
    }
    {
        SCOPED_TRACE("a link to another local page opens a sheet");
        app.send({{"link", app.origin() + "/visuals/sheet.html?from=link"}, {"name", "sheet"}});
        Dict report = app.waitForReport([](const Dict& state) {
            return state["sheet"].is_object() && state["sheet"].value("query", "") == "?from=link";
        });
        EXPECT_EQ(report["sheet"]["bridge"], true);
        // The popup of the block before is still open, so this sheet is the second.
        EXPECT_TRUE(test::waitFor([&] { return app.windows.countViewable(sheetTitle) == 2; }, 20s));
    }
    {
        SCOPED_TRACE("a sheet's calls are answered in the sheet, while the console's go on");
        app.send({{"link", app.origin() + "/visuals/sheet.html?from=answers"}, {"name", "answers"}});
        Dict report = app.waitForReport([](const Dict& state) { return state["sheetAnswers"].is_object(); });
        EXPECT_EQ(report["sheetAnswers"]["displayCount"], 1);
        EXPECT_EQ(report["sheetAnswers"]["displays"], 1);
        EXPECT_EQ(app.call("getDisplays")["ok"]["count"], 1);
    }
    {
        SCOPED_TRACE("a loopback page gets the microphone without a prompt");
        // DisplayHost asks for mock capture devices in the host's environment, so the one live
        // track does not depend on the machine having a microphone.
        app.send({{"microphone", true}});
        Dict report = app.waitForReport([](const Dict& state) { return state["mic"].is_object(); });
        EXPECT_EQ(report["mic"], (Dict{{"tracks", 1}, {"state", "live"}}));
    }
    {
        SCOPED_TRACE("a file input opens the file chooser on the console window");
        app.send({{"file", true}, {"multiple", true}});
        const auto chooser = app.waitForWindow("Open", [](const auto& window) { return window.viewable; });
        ASSERT_TRUE(chooser) << app.lastSeen;
        const auto console = app.windows.find("KLV Varar");
        ASSERT_TRUE(console);
        // The window is tied to the console by its id, which is what a window manager uses to keep
        // a dialog above its parent.
        EXPECT_EQ(chooser->transientFor, console->id);
        // Cancelled, the input keeps its empty state and the console is free again.
        ASSERT_TRUE(app.windows.requestClose("Open"));
        EXPECT_TRUE(test::waitFor([&] { return app.windows.countViewable("Open") == 0; }, 20s));
        // An answer shows that the console still works after the dialog; the projector is the one
        // opened by the link.
        EXPECT_EQ(app.call("getRigStatus")["ok"]["projectorOpen"], true);
        EXPECT_TRUE(app.waitForReport([](const Dict&) { return true; })["files"].is_null());
    }
    {
        SCOPED_TRACE("closing the console closes the projector, then quits");
        // Once the host has gone, the server takes down every window it left,
        // so the projector's going is read while the console still stands.
        const auto console = app.windows.find("KLV Varar");
        const auto projector = app.windows.find(projectorTitle);
        ASSERT_TRUE(console);
        ASSERT_TRUE(projector);
        // Watching has to start before the close request, or the first unmaps could be missed.
        // Both ids are taken earlier still, because a closed window can no longer be found by its
        // title.
        app.windows.watchUnmaps();
        ASSERT_TRUE(app.windows.requestClose("KLV Varar"));
        // No signal is sent here: the host has to end by itself, with code 0.
        EXPECT_EQ(app.host->waitForExit(30s), 0);
        std::vector<unsigned long> unmapped;
        EXPECT_TRUE(test::waitFor(
            [&] {
                unmapped = app.windows.unmapped();
                // Waiting for the console's id ensures that it is in the list when positions are
                // compared below.
                return std::find(unmapped.begin(), unmapped.end(), console->id) != unmapped.end();
            },
            10s));
        // A window that is not in the list gets the list's length as its position. With projector
        // then console the check is 0 < 1 and passes; with the console alone it is 1 < 0 and
        // fails, so a projector that was never unmapped is caught as well.
        const auto position = [&](unsigned long window) {
            return std::find(unmapped.begin(), unmapped.end(), window) - unmapped.begin();
        };
        EXPECT_LT(position(projector->id), position(console->id)) << "the projector was still up when the console went";
    }
}

// A laptop's screen, smaller than the console's preferred size: the console
// opens within it, and its page sees the rest of the window.
TEST(DisplayHostTest, ConsoleFitsALaptopScreen) {
    test::PrivateDisplay display({1366, 768});
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    DisplayHost app(display.name());
    ASSERT_NE(app.port, 0) << app.host->output();
    const auto console = app.waitForWindow("KLV Varar", [](const auto& window) { return window.viewable; });
    ASSERT_TRUE(console) << app.lastSeen;
    // The four checks together keep the whole window on the screen: both near edges from 0, the
    // far ones up to 1366 and 768.
    EXPECT_GE(console->x, 0) << app.lastSeen;
    EXPECT_GE(console->y, 0) << app.lastSeen;
    EXPECT_LE(console->x + console->width, 1366) << app.lastSeen;
    EXPECT_LE(console->y + console->height, 768) << app.lastSeen;
    EXPECT_GE(console->width, 900) << "the minimum width stays";
    const Dict viewport = app.waitForReport([](const Dict& state) { return state["viewport"].is_object(); })["viewport"];
    // The window less its borders, and its header and menu bars.
    EXPECT_LE(viewport["width"], console->width);
    // The frame may take less than 60 pixels of the width, and less than 120 of the height below:
    // a window 1000 wide needs a viewport of 941 to 1000.
    EXPECT_GT(viewport["width"], console->width - 60);
    EXPECT_LE(viewport["height"], console->height);
    EXPECT_GT(viewport["height"], console->height - 120);
}

// Two outputs side by side under a window manager: one host for every case.
TEST(DisplayHostTest, TwoOutputsProjectorFollowsTheDisplays) {
    test::TwoOutputDisplay display;
    // The display brings its own reason for not starting, which becomes the message of the skip or
    // failure.
    if (display.name().empty()) KLV_SKIP_OR_FAIL(display.failure());
    DisplayHost app(display.name());
    ASSERT_TRUE(app.windows.connected());
    ASSERT_NE(app.port, 0) << app.host->output();
    // The console on the first output.
    ASSERT_TRUE(app.waitForWindow("KLV Varar", [](const auto& window) { return window.viewable; })) << app.lastSeen;
    // The projector goes to the display the console is not on, so the console's place has to be
    // settled before it opens. The first output spans x from 0 to 1919, and the move is polled
    // because a window manager carries it out in its own time.
    app.windows.move("KLV Varar", 100, 100);
    ASSERT_TRUE(app.waitForWindow("KLV Varar", [](const auto& window) { return window.x < 1920; })) << app.lastSeen;

    Dict displays = app.call("getDisplays")["ok"];
    ASSERT_EQ(displays["count"], 2) << displays.dump();
    Dict first = displays["displays"][0];
    Dict second = displays["displays"][1];
    EXPECT_EQ(first["name"], "DUMMY0");
    EXPECT_EQ(first["isMain"], true);
    EXPECT_EQ(second["name"], "DUMMY1");
    EXPECT_EQ(second["isExternal"], true);
    EXPECT_NE(first["id"], second["id"]);

    // Place, size and state have to hold in the same look at the window, so a half-finished
    // change, such as the state set before the resize, keeps the wait going.
    const auto fullscreenOnSecond = [](const test::WindowFacts& window) {
        return window.x == 1920 && window.y == 0 && window.width == 1920 && window.height == 1080 &&
               window.states.contains("_NET_WM_STATE_FULLSCREEN");
    };
    // The size is the upper clamp of the 80 % rule, reached by any workarea of at least 1600 ×
    // 900, so a panel does not change it. The exact position is left open.
    const auto windowedOnFirst = [](const test::WindowFacts& window) {
        return window.x < 1920 && window.width == 1280 && window.height == 720 &&
               !window.states.contains("_NET_WM_STATE_FULLSCREEN");
    };
    {
        SCOPED_TRACE("the projector covers the second output, borderless and above");
        EXPECT_EQ(app.call("openProjector")["ok"]["projectorOpen"], true);
        const auto projector = app.waitForWindow(projectorTitle, fullscreenOnSecond);
        ASSERT_TRUE(projector) << app.lastSeen;
        EXPECT_TRUE(projector->states.contains("_NET_WM_STATE_ABOVE"));
        EXPECT_TRUE(projector->onAllDesktops);
        EXPECT_FALSE(projector->decorated);
        Dict report = app.waitForReport([](const Dict& state) {
            return state["projector"].is_object() && state["projector"].value("full", false);
        });
        EXPECT_EQ(report["projector"]["full"], true);
    }
    {
        SCOPED_TRACE("preferring the console's display puts it there, windowed");
        EXPECT_EQ(app.call("setPreferredDisplay", first["id"])["ok"]["preferredDisplayId"], first["id"]);
        const auto projector = app.waitForWindow(projectorTitle, windowedOnFirst);
        ASSERT_TRUE(projector) << app.lastSeen;
        // Going back to a window has to drop the state that the fullscreen projector had, not just
        // its size.
        EXPECT_FALSE(projector->states.contains("_NET_WM_STATE_ABOVE"));
    }
    {
        SCOPED_TRACE("a preferred display that is not attached falls back to the other display");
        // 999 stays stored for the blocks below, so there the projector follows the fallback: to
        // the first output while it is alone, and to the second when that returns.
        app.call("setPreferredDisplay", 999);
        EXPECT_TRUE(app.waitForWindow(projectorTitle, fullscreenOnSecond)) << app.lastSeen;
    }
    // Read before the unplugging, so that the refresh it causes is counted against a fixed number.
    const int refreshesBefore = app.waitForReport([](const Dict&) { return true; })["refreshes"];
    {
        SCOPED_TRACE("unplugging the second output moves the projector and refreshes the console");
        ASSERT_TRUE(display.setSecondOutput(false));
        EXPECT_TRUE(app.waitForWindow(projectorTitle, windowedOnFirst)) << app.lastSeen;
        Dict report = app.waitForReport(
            [&](const Dict& state) { return state.value("refreshes", 0) > refreshesBefore; });
        EXPECT_GT(report["refreshes"], refreshesBefore);
        // Losing a display announces nothing. The list is therefore still empty when the next
        // block waits for its first entry.
        EXPECT_EQ(report["detected"], Dict::array());
        EXPECT_EQ(app.call("getDisplays")["ok"]["count"], 1);
    }
    {
        SCOPED_TRACE("plugging it back in announces it once and moves the projector back");
        ASSERT_TRUE(display.setSecondOutput(true));
        Dict report = app.waitForReport([](const Dict& state) { return !state["detected"].empty(); });
        ASSERT_EQ(report["detected"].size(), 1u) << report.dump();
        // The id equals the one from before the unplugging, so an output keeps its identity when
        // it comes back and a stored preference can still match it.
        EXPECT_EQ(report["detected"][0], (Dict{{"id", second["id"]}, {"name", "DUMMY1"}, {"width", 1920},
                                               {"height", 1080}}));
        EXPECT_TRUE(app.waitForWindow(projectorTitle, fullscreenOnSecond)) << app.lastSeen;
        // The round trip gives a second announcement time to arrive before the entries are counted
        // again.
        app.call("getRigStatus");
        EXPECT_EQ(app.waitForReport([](const Dict&) { return true; })["detected"].size(), 1u);
    }
}

}  // namespace
}  // namespace klv
