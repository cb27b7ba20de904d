#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "BundledConsole.h"
#include "support/XwdImage.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// A scene change is shown by the console's preview this soon, however
// seldom the preview redraws while the projector draws.
constexpr auto previewFollows = 200ms;
// xwd starts as a process of its own before it reads the screen.
constexpr auto captureStart = 40ms;
constexpr int boxHalf = 24;

// The mean brightness (0 to 255) of the square around `centre` on the screen.
std::optional<double> brightnessAround(const std::string& display, test::ScreenPoint centre,
                                       const std::filesystem::path& file) {
    test::HostProcess xwd({"/usr/bin/xwd", "-silent", "-root", "-out", file.string()}, {{"DISPLAY", display}});
    const std::optional<int> status = xwd.waitForExit(10s);
    if (status != 0) {
        ADD_FAILURE() << "xwd ended with " << status.value_or(-1);
        return std::nullopt;
    }
    const std::optional<test::XwdImage> image = test::XwdImage::read(file);
    if (!image) return std::nullopt;
    double sum = 0;
    int count = 0;
    for (int y = centre.y - boxHalf; y < centre.y + boxHalf; ++y) {
        for (int x = centre.x - boxHalf; x < centre.x + boxHalf; ++x) {
            const std::uint32_t pixel = image->at(x, y);
            sum += ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
            count += 3;
        }
    }
    return sum / count;
}

TEST_F(BundledConsoleTest, ThePreviewFollowsTheLookAndTheStageShowsTheProjectorsFrameRate) {
    if (!std::filesystem::exists("/usr/bin/xwd")) KLV_SKIP_OR_FAIL("xwd (x11-apps) is not installed");
    ASSERT_NO_FATAL_FAILURE(startConsole());
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Open projector"));
    // On one screen the projector opens over the console; it goes to the
    // screen's lower right, as far from the preview as it can.
    ASSERT_TRUE(test::waitFor(
        [&] {
            test::HostProcess move({"/usr/bin/xdotool", "search", "--name", "KLV Projector Output", "windowmove",
                                    "960", "600"},
                                   {{"DISPLAY", display->name()}});
            return move.waitForExit(10s) == 0;
        },
        20s));

    {
        SCOPED_TRACE("the stage shows the projector's frame rate");
        const std::regex rate("Projector [0-9]+ fps");
        std::string shown;
        EXPECT_TRUE(test::waitFor(
            [&] {
                for (const std::string& text : controls->shownTexts(test::ControlRole::page)) {
                    std::smatch found;
                    if (std::regex_search(text, found, rate)) shown = found.str();
                }
                return !shown.empty();
            },
            20s))
            << "no frame rate on the stage";
    }

    // The preview lies above the performance buttons.
    const std::optional<test::ScreenPoint> blackout = waitForControl(test::ControlRole::toggleButton, "Blackout");
    ASSERT_TRUE(blackout);
    const test::ScreenPoint inPreview{blackout->x, blackout->y - 140};
    const std::filesystem::path screenshot = sandbox.path() / "screen.xwd";

    // The star field is black but for its stars; the plasma fills the frame.
    struct Step {
        const char* scene;
        bool bright;
    };
    const Step steps[] = {{"starfield", false}, {"plasma", true}, {"starfield", false}, {"plasma", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.scene);
        postAction(std::string("scene:") + step.scene);
        std::this_thread::sleep_for(previewFollows - captureStart);
        const std::optional<double> brightness = brightnessAround(display->name(), inPreview, screenshot);
        ASSERT_TRUE(brightness) << "no screenshot";
        if (step.bright) {
            EXPECT_GT(*brightness, 40) << "the preview did not show the new scene within 200 ms";
        } else {
            EXPECT_LT(*brightness, 25) << "the preview did not show the new scene within 200 ms";
        }
    }
}

}  // namespace
}  // namespace klv
