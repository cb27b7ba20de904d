#include <gtest/gtest.h>

#include <memory>

#include "ShellHost.h"
#include "support/WestonSession.h"
#include "support/X11Windows.h"

namespace klv {
namespace {

// The shell host tests' fixture with the host under weston, in the test's
// Xvfb: keys reach weston through its output's X window, which hands them to
// the window it has focused.
class ShellWaylandTest : public ShellHostTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShellHostTest::SetUp());
        weston = std::make_unique<test::WestonSession>(display.name());
        if (!weston->running()) KLV_SKIP_OR_FAIL(weston->failure());
        extraEnvironment = weston->clientEnvironment();
    }

    void TearDown() override {
        ShellHostTest::TearDown();
        weston.reset();
    }

    std::unique_ptr<test::WestonSession> weston;
};

// Menu keys, a link from a second launch and a show file: the paths the X11
// cases cover at length, each once more under Wayland.
TEST_F(ShellWaylandTest, MenuKeysLinksAndShowFilesUnderWayland) {
    ASSERT_NO_FATAL_FAILURE(launchHost({"zarozorere://first"}));
    // The shell page loads once this file is there (openPage's first step;
    // its second, the X11 window check, does not apply here).
    test::writeFile(vault() / "Media" / "go.txt", "go");
    ASSERT_TRUE(waitForEvent("loaded")) << remoteState();
    EXPECT_TRUE(waitForEvent("deepLink", 0, [](const Dict& event) { return event["url"] == "zarozorere://first"; }));

    test::X11Windows windows(display.name());
    ASSERT_TRUE(windows.focus("Weston Compositor - screen0"));
    std::size_t before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+j"));
    EXPECT_TRUE(waitForEvent("jam", before)) << "the menu key did not reach the console";

    before = events().size();
    EXPECT_EQ(launchAgain({"zarozorere://second?q=1"}), 0);
    EXPECT_TRUE(waitForEvent("deepLink", before,
                             [](const Dict& event) { return event["url"] == "zarozorere://second?q=1"; }));

    const std::string show = "{\"projectName\": \"Wayland \\\"set\\\"\"}\n";
    test::writeFile(sandbox.path() / "wayland.klvshow", show);
    before = events().size();
    EXPECT_EQ(launchAgain({(sandbox.path() / "wayland.klvshow").string()}), 0);
    const auto imported = waitForEvent("import", before);
    ASSERT_TRUE(imported);
    EXPECT_EQ((*imported)["content"], show);
}

}  // namespace
}  // namespace klv
