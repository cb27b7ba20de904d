#include <gtest/gtest.h>

#include <signal.h>

#include "app/DisplayHost.h"
#include "common/Dict.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"
#include "support/WestonSession.h"
#include "support/XwdImage.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::DisplayHost;
using test::WestonSession;

// The colours the displays test pages paint their whole viewport with.
constexpr std::uint32_t consoleColour = 0x28c878;
constexpr std::uint32_t projectorColour = 0xdc28a0;
constexpr std::size_t outputArea = std::size_t(WestonSession::outputWidth) * WestonSession::outputHeight;

// How many of output `output`'s pixels show the projector page now.
std::size_t projectorPixels(const WestonSession& weston, int output) {
    const auto shot = weston.screenshot(output);
    return shot ? shot->count(projectorColour) : 0;
}

// Waits until the projector page covers all of `full` and none of the other
// output, or for a windowed projector, part of `windowed` and none of the
// other.
::testing::AssertionResult projectorShownOn(const WestonSession& weston, int output, bool fullScreen) {
    std::size_t here = 0;
    std::size_t there = 0;
    const bool shown = test::waitFor(
        [&] {
            here = projectorPixels(weston, output);
            there = projectorPixels(weston, 1 - output);
            return there == 0 && (fullScreen ? here == outputArea : here >= outputArea / 2);
        },
        30s);
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "projector pixels: " << here << " on output " << output << ", " << there
                                         << " on the other, of " << outputArea << " each";
}

// The real host under weston with two 1280 × 720 outputs: one session for
// every case, with a second launch on the first one's vault.
TEST(WaylandHostTest, TwoOutputsConsoleProjectorAndDisplayIds) {
    test::PrivateDisplay x({2 * WestonSession::outputWidth, WestonSession::outputHeight});
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
    WestonSession weston(x.name());
    if (!weston.running()) KLV_SKIP_OR_FAIL(weston.failure());

    DisplayHost first(x.name(), weston.clientEnvironment());
    ASSERT_NE(first.port, 0) << first.host->output();
    {
        SCOPED_TRACE("the console fits the first output, all of its page on it");
        Dict viewport;
        test::PixelBounds bounds;
        std::size_t shown = 0;
        // The page reports each size it is given; the window is settled when
        // what the output shows of the page is the size the page last saw.
        const bool settled = test::waitFor(
            [&] {
                viewport = first.waitForReport([](const Dict& state) { return state["viewport"].is_object(); })
                               ["viewport"];
                const auto shot = weston.screenshot(0);
                if (!shot) return false;
                bounds = test::boundsOf(*shot, consoleColour);
                shown = shot->count(consoleColour);
                return bounds.width == viewport["width"] && bounds.height == viewport["height"];
            },
            30s);
        EXPECT_TRUE(settled) << "viewport " << viewport.dump() << ", on the output " << bounds.width << " x "
                             << bounds.height << " at " << bounds.x << ", " << bounds.y;
        EXPECT_LE(viewport["width"], WestonSession::outputWidth);
        EXPECT_LE(viewport["height"], WestonSession::outputHeight);
        EXPECT_EQ(shown, std::size_t(bounds.width) * bounds.height) << "part of the page is off the output";
        EXPECT_EQ(projectorPixels(weston, 1), 0u);
    }
    Dict ids;
    {
        SCOPED_TRACE("getDisplays names the two outputs apart");
        Dict reply = first.call("getDisplays")["ok"];
        ASSERT_EQ(reply["count"], 2) << reply.dump();
        ids = Dict::array({reply["displays"][0]["id"], reply["displays"][1]["id"]});
        EXPECT_NE(ids[0], 0);
        EXPECT_NE(ids[1], 0);
        EXPECT_NE(ids[0], ids[1]) << reply.dump();
        EXPECT_EQ(reply["displays"][0]["isMain"], true);
        EXPECT_EQ(reply["displays"][1]["width"], WestonSession::outputWidth);
    }
    {
        SCOPED_TRACE("the projector goes full screen on the second output");
        EXPECT_EQ(first.call("openProjector")["ok"]["projectorOpen"], true);
        Dict report = first.waitForReport([](const Dict& state) {
            return state["projector"].is_object() && state["projector"].value("full", false);
        });
        EXPECT_EQ(report["projector"]["full"], true);
        EXPECT_TRUE(projectorShownOn(weston, 1, true));
    }
    {
        SCOPED_TRACE("preferring the first output puts it there, windowed beside the console");
        EXPECT_EQ(first.call("setPreferredDisplay", ids[0])["ok"]["preferredDisplayId"], ids[0]);
        EXPECT_TRUE(projectorShownOn(weston, 0, false));
    }
    first.host->stop(SIGTERM, 20s);

    // Launched again on the same vault, the host names the outputs as before
    // and still prefers the first.
    DisplayHost second(x.name(), [&] {
        auto environment = weston.clientEnvironment();
        environment["KLV_VARAR_VAULT_DIR"] = first.vault().string();
        return environment;
    }());
    ASSERT_NE(second.port, 0) << second.host->output();
    Dict reply = second.call("getDisplays")["ok"];
    ASSERT_EQ(reply["count"], 2) << reply.dump();
    EXPECT_EQ(reply["displays"][0]["id"], ids[0]);
    EXPECT_EQ(reply["displays"][1]["id"], ids[1]);
    EXPECT_EQ(reply["preferredDisplayId"], ids[0]);
    EXPECT_EQ(reply["displays"][0]["isPreferred"], true);
    EXPECT_EQ(second.call("openProjector")["ok"]["projectorOpen"], true);
    EXPECT_TRUE(projectorShownOn(weston, 0, false));
}

}  // namespace
}  // namespace klv
