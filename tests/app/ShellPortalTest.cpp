#include <gtest/gtest.h>

#include "ShellHost.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

constexpr const char* installer = "https://downloads.example/KLV-Varar.dmg";

// The desktop portal's file chooser and link opening, as GTK and GIO use
// them: the host's own code asks GTK for a file chooser and for a link to be
// shown, and never the portal itself.
class ShellPortalTest : public ShellHostTest {
protected:
    void SetUp() override {
        ShellHostTest::SetUp();
        test::writeFile(chosen, show);
        portal = std::make_unique<test::FakePortal>(bus, chosen);
        ASSERT_TRUE(portal->isRunning());
        serveManifest(R"({"appVersion": "9.9.9", "dmgUrl": ")" + std::string(installer) + R"("})");
    }

    // The portal's calls but for the sleep guard's.
    std::vector<std::string> dialogCalls() const {
        std::vector<std::string> calls;
        for (const std::string& call : portal->calls()) {
            if (call.starts_with("OpenFile") || call.starts_with("OpenURI")) calls.push_back(call);
        }
        return calls;
    }

    // "Download Update" in the update dialog shows the installer's address.
    void downloadTheUpdate() {
        activate("check-updates");
        ASSERT_TRUE(waitForWindow("KLV Varar Update Available"));
        ASSERT_TRUE(pressKeys("Return"));
    }

    const std::string show = "{\"id\": \"through the portal\"}";
    const std::filesystem::path chosen = sandbox.path() / "chosen.klvshow";
    std::unique_ptr<test::FakePortal> portal;
};

TEST_F(ShellPortalTest, OutsideASandboxTheDialogIsGtksOwnAndLinksGoToTheBrowser) {
    ASSERT_NO_FATAL_FAILURE(startConsole());
    const std::size_t before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+o"));
    ASSERT_TRUE(waitForWindow("Open Show Package")) << "GTK's own dialog, in this process";
    ASSERT_TRUE(typeLocation(chosen));
    const auto opened = waitForEvent("import", before);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["content"], show);
    ASSERT_NO_FATAL_FAILURE(downloadTheUpdate());
    EXPECT_TRUE(test::waitFor([&] { return openedAddresses() == std::vector<std::string>{installer}; }, 30s))
        << "the default browser, found by GIO";
    EXPECT_EQ(dialogCalls(), std::vector<std::string>{});
}

// GIO still prefers a handler of the desktop's own for a link: the portal's
// OpenURI is its fallback, for a sandbox that has none.
TEST_F(ShellPortalTest, WithGtkUsePortalTheDialogsGoThroughThePortalAndLinksStillToTheBrowser) {
    extraEnvironment = {{"GTK_USE_PORTAL", "1"}};
    ASSERT_NO_FATAL_FAILURE(startConsole());
    const std::size_t before = events().size();
    ASSERT_TRUE(pressKeys("ctrl+o"));
    const auto opened = waitForEvent("import", before);
    ASSERT_TRUE(opened) << "the portal's answer reached the page; its calls: " << testing::PrintToString(portal->calls());
    EXPECT_EQ((*opened)["content"], show);
    EXPECT_FALSE(windowShown("Open Show Package")) << "no dialog of this process's own";
    // The chooser names the console window by its X11 handle.
    EXPECT_EQ(dialogCalls(), std::vector<std::string>{"OpenFile x11|Open Show Package"});
    ASSERT_NO_FATAL_FAILURE(downloadTheUpdate());
    EXPECT_TRUE(test::waitFor([&] { return openedAddresses() == std::vector<std::string>{installer}; }, 30s));
    EXPECT_EQ(dialogCalls(), std::vector<std::string>{"OpenFile x11|Open Show Package"});
}

}  // namespace
}  // namespace klv
