#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dict.h"

namespace klv {

// A rectangle in the window system's logical pixels (GTK's "points").
struct DisplayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const DisplayRect&) const = default;
};

// One attached display as the window system describes it; the plain values
// that every decision about displays is made from.
struct DisplayInfo {
    std::uint32_t id = 0;  // 0 when the display has no connector name
    std::string name;
    DisplayRect frame;
    DisplayRect visibleFrame;  // the frame less panels and docks
    double scaleFactor = 1;
    bool isPrimary = false;
};

// The identifier of a display: a non-zero FNV-1a hash of its connector name
// ("HDMI-1"), stable while the display stays attached; 0 for no name.
std::uint32_t displayIdentifier(std::string_view connectorName);

// The record the console page gets for each display, in the given order.
std::vector<Dict> listDisplayDicts(const std::vector<DisplayInfo>& displays,
                                   std::optional<std::uint32_t> preferredDisplayId);

// The shorter record that announces a newly attached display.
Dict announcedDisplayDict(const DisplayInfo& display);

// Where the projector goes: the index of the target display (none when there
// is no display), and whether it covers that display without a frame.
struct ProjectorTarget {
    std::optional<std::size_t> screen;
    bool borderlessFullscreen = false;

    bool operator==(const ProjectorTarget&) const = default;
};

// `consoleScreen` is the index of the display holding the console window,
// none when there is no console window or it is on no display.
ProjectorTarget resolveProjectorTargetScreen(const std::vector<DisplayInfo>& displays,
                                             std::optional<std::size_t> consoleScreen,
                                             std::optional<std::uint32_t> preferredDisplayId);

// The windowed projector on a display: 80 % of the visible frame, clamped to
// 640…1280 × 360…720, centred in the visible frame.
DisplayRect windowedProjectorFrame(const DisplayRect& visibleFrame);

// The index of the display whose frame holds the largest part of `window`;
// none when the window is on no display. A window that only touches another
// display (its shadow, a size near the display's) counts as on the one that
// holds most of it.
std::optional<std::size_t> displayHoldingMost(const std::vector<DisplayInfo>& displays, const DisplayRect& window);

struct WindowSize {
    int width = 0;
    int height = 0;

    bool operator==(const WindowSize&) const = default;
};

// The console window's size when it opens, without what the toolkit draws
// around it (`margins`: its shadows and title bar): 1380 × 860, less where
// that with its margins would not fit `area` (the work area of the monitor
// it opens on); never below the console's minimum, 900 × 640, which bounds
// the window with its margins.
WindowSize consoleFirstSize(const DisplayRect& area, const WindowSize& margins);
inline constexpr WindowSize consoleMinimumSize{900, 640};

// Which display a display change announces to the console page: the first
// one, in order, that was not among `knownIds`, is not the first display and
// does not hold the console window. At most one per change.
std::optional<std::size_t> displayToAnnounce(const std::vector<DisplayInfo>& displays,
                                             const std::set<std::uint32_t>& knownIds,
                                             std::optional<std::size_t> consoleScreen);

std::set<std::uint32_t> displayIdentifiers(const std::vector<DisplayInfo>& displays);

// The display id a page sent to "setPreferredDisplay": "displayId", else
// "id"; a number wraps to 32 bits, a string must be a decimal 32-bit number;
// anything else is 0, no preference.
std::uint32_t preferredDisplayParam(const Dict& params);

}  // namespace klv
