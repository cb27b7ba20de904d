#include <gtest/gtest.h>

#include <signal.h>

#include <regex>

#include "BundledConsole.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// The host with the LAN remote on, and the stage remote page in a browser of
// its own on the same display, as a phone on the venue network would open it.
class StageRemoteBrowserTest : public BundledConsoleTest {
protected:
    void TearDown() override {
        closeBrowser();
        BundledConsoleTest::TearDown();
    }

    // The pairing address as the console's Remote panel shows it, its host
    // part replaced with the loopback address: the LAN listener takes
    // connections on every IPv4 address, and tests reach it only there.
    void readPairingAddress(std::string& address) {
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::tab, "Remote"));
        const std::regex shown(R"(http://[0-9.]+:([0-9]+)/remote\?k=([A-Za-z0-9_-]+))");
        std::smatch found;
        std::string text;
        test::waitFor(
            [&] {
                for (const std::string& page : controls->shownTexts(test::ControlRole::page)) {
                    text = page;
                    if (std::regex_search(text, found, shown)) return true;
                }
                return false;
            },
            30s);
        ASSERT_FALSE(found.empty()) << "no pairing address on the console: " << text;
        EXPECT_EQ(found[1].str(), std::to_string(lanPort)) << "the address names another port than the LAN listener's";
        address = "http://127.0.0.1:" + found[1].str() + "/remote?k=" + found[2].str();
    }

    void openBrowser(const std::string& address) {
        closeBrowser();
        // Each browser a profile of its own, as a second phone would be.
        const auto profile = sandbox.path() / ("browser-" + std::to_string(++browsers));
        for (const char* directory : {"data", "cache", "config"}) {
            std::filesystem::create_directories(profile / directory);
        }
        browser = std::make_unique<test::HostProcess>(
            std::vector<std::string>{KLV_REMOTE_BROWSER, address},
            std::map<std::string, std::string>{{"DISPLAY", display->name()},
                                               {"XDG_DATA_HOME", (profile / "data").string()},
                                               {"XDG_CACHE_HOME", (profile / "cache").string()},
                                               {"XDG_CONFIG_HOME", (profile / "config").string()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}});
        remote = std::make_unique<test::AccessibleControls>(browser->pid());
    }

    void closeBrowser() {
        if (!browser || browser->waitForExit(0ms)) return;
        const std::vector<pid_t> helpers = browser->childProcesses();
        browser->signal(SIGTERM);
        browser->waitForExit(20s);
        test::waitForProcessesToEnd(helpers, 20s);
    }

    std::optional<test::ScreenPoint> waitForRemoteControl(test::ControlRole role, const std::string& name) const {
        std::optional<test::ScreenPoint> found;
        test::waitFor([&] { return (found = remote->find(role, name)).has_value(); }, 30s);
        return found;
    }

    void clickRemoteControl(test::ControlRole role, const std::string& name) {
        const auto centre = waitForRemoteControl(role, name);
        ASSERT_TRUE(centre) << "no control \"" << name << "\" on the remote page";
        ASSERT_TRUE(display->click(*centre));
    }

    std::string remotePageText() const {
        std::string text;
        for (const std::string& page : remote->shownTexts(test::ControlRole::page)) text += page;
        return text;
    }

    std::unique_ptr<test::HostProcess> browser;
    std::unique_ptr<test::AccessibleControls> remote;
    int browsers = 0;
};

// A performer's phone, paired through the address the console shows: real
// pointer clicks on the remote page's controls, read back from the state the
// console page publishes. Opened without the key, the page tells how to pair
// and drives nothing.
TEST_F(StageRemoteBrowserTest, PairedRemotePageDrivesTheConsole) {
    switchOnLanRemote();
    ASSERT_NO_FATAL_FAILURE(startConsole());
    ASSERT_NE(lanPort, 0);
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
    std::string address;
    ASSERT_NO_FATAL_FAILURE(readPairingAddress(address));

    ASSERT_NO_FATAL_FAILURE(openBrowser(address));
    // Scene buttons show once the page has read the console's state.
    ASSERT_TRUE(waitForRemoteControl(test::ControlRole::button, "Tunnel"))
        << "the remote page did not connect: " << remotePageText();

    struct Step {
        const char* name;
        test::ControlRole role;
        std::string target;
        Dict expected;
    };
    // Jam mode and the waves and bars scenes are left out: under a software
    // renderer, their shaders stall the page for many seconds the first time.
    // From nebula, the last scene, "next" wraps around to the first.
    const Step steps[] = {
        {"a scene button", test::ControlRole::button, "Tunnel", {{"scene", "tunnel"}, {"sceneLabel", "Tunnel"}}},
        {"another scene button", test::ControlRole::button, "Nebula", {{"scene", "nebula"}}},
        {"the blackout button", test::ControlRole::toggleButton, "Blackout", {{"blackout", true}}},
        {"the next button", test::ControlRole::button, "Next", {{"scene", "aurora"}, {"blackout", true}}},
        {"the blackout button again", test::ControlRole::toggleButton, "Blackout", {{"blackout", false}}},
        {"the previous button", test::ControlRole::button, "Previous", {{"scene", "nebula"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(clickRemoteControl(step.role, step.target));
        const Dict state = waitForNextState(step.expected);
        ASSERT_TRUE(holds(state, step.expected));
    }

    const std::string unpaired = address.substr(0, address.find("?k="));
    ASSERT_NO_FATAL_FAILURE(openBrowser(unpaired));
    const std::string hint = "Not paired: scan the QR code in the console\u2019s Remote panel";
    std::string text;
    EXPECT_TRUE(test::waitFor([&] { return (text = remotePageText()).find(hint) != std::string::npos; }, 30s))
        << text;
    ASSERT_NO_FATAL_FAILURE(clickRemoteControl(test::ControlRole::toggleButton, "Blackout"));
    // An action from this computer after the click: the console follows it,
    // and only it.
    ASSERT_NO_FATAL_FAILURE(postAction("scene:tunnel"));
    const Dict state = waitForNextState({{"scene", "tunnel"}});
    EXPECT_EQ(state["blackout"], false) << "the unpaired page switched blackout on";
}

}  // namespace
}  // namespace klv
