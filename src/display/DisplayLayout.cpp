/*
 * Makes the decisions about displays from plain values: which one the projector takes, how large
 * windows are, which new display is announced and what records the page receives. Nothing here
 * calls the toolkit or keeps state, so a result depends on the arguments alone. Returned indices
 * refer to the vector passed in, and callers must use them with that same vector. An id of 0
 * stands for a display without a name as well as for no preference, which is why several functions
 * test for it.
 */
#include "display/DisplayLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/LenientValues.h"

namespace klv {
namespace {

// An index past the end counts as no console. Each caller picks its own substitute: the first
// display for the projector's target, 0 for the announcement.
std::optional<std::uint32_t> consoleDisplayId(const std::vector<DisplayInfo>& displays,
                                              std::optional<std::size_t> consoleScreen) {
    if (consoleScreen && *consoleScreen < displays.size()) return displays[*consoleScreen].id;
    return std::nullopt;
}

// Rounds to the nearest pixel where a cast would cut off: 1.5 times 1367 is 2050.5 and gives 2051.
int pixels(double scale, int points) { return static_cast<int>(std::lround(scale * points)); }

}  // namespace

std::uint32_t displayIdentifier(std::string_view connectorName) {
    if (connectorName.empty()) return 0;
    std::uint32_t hash = 2166136261u;
    // The bytes are taken as unsigned; a negative char would be sign-extended and flip the upper
    // bits of the hash too.
    for (unsigned char byte : connectorName) {
        hash ^= byte;
        hash *= 16777619u;
    }
    // 0 means "no identifier", so a name that hashes to it takes the next value.
    return hash != 0 ? hash : 1;
}

std::vector<Dict> listDisplayDicts(const std::vector<DisplayInfo>& displays,
                                   std::optional<std::uint32_t> preferredDisplayId) {
    const std::uint32_t preferred = preferredDisplayId.value_or(0);
    std::vector<Dict> list;
    for (std::size_t index = 0; index < displays.size(); ++index) {
        const DisplayInfo& display = displays[index];
        // The first display counts as main even when none is marked primary, so a list that is not
        // empty has a main display.
        const bool isMain = index == 0 || display.isPrimary;
        list.push_back(Dict{
            {"id", display.id},
            {"name", display.name},
            {"width", display.frame.width},
            {"height", display.frame.height},
            {"pixelWidth", pixels(display.scaleFactor, display.frame.width)},
            {"pixelHeight", pixels(display.scaleFactor, display.frame.height)},
            {"isMain", isMain},
            {"isExternal", !isMain},
            {"isPreferred", preferred != 0 && display.id == preferred},
        });
    }
    return list;
}

Dict announcedDisplayDict(const DisplayInfo& display) {
    return Dict{{"id", display.id}, {"name", display.name}, {"width", display.frame.width},
                {"height", display.frame.height}};
}

ProjectorTarget resolveProjectorTargetScreen(const std::vector<DisplayInfo>& displays,
                                             std::optional<std::size_t> consoleScreen,
                                             std::optional<std::uint32_t> preferredDisplayId) {
    if (displays.empty()) return {};
    const std::uint32_t consoleId = consoleDisplayId(displays, consoleScreen).value_or(displays.front().id);
    // A preferred display that is attached wins even if it holds the console, but is then used
    // windowed. With the console on A and B beside it, no preference gives B fullscreen,
    // preferring A gives A windowed, and preferring a detached C falls through to B.
    if (preferredDisplayId.value_or(0) != 0) {
        for (std::size_t index = 0; index < displays.size(); ++index) {
            if (displays[index].id != *preferredDisplayId) continue;
            return {index, displays.size() >= 2 && displays[index].id != consoleId};
        }
    }
    if (displays.size() == 1) return {0, false};
    for (std::size_t index = 0; index < displays.size(); ++index) {
        if (displays[index].id != consoleId) return {index, true};
    }
    // Reached when every display shares the console's id, as two nameless ones with id 0 do. There
    // are at least two here, so index 1 exists.
    return {1, true};
}

DisplayRect windowedProjectorFrame(const DisplayRect& visibleFrame) {
    // A visible frame of 1920 × 1040 gives 1536 × 832, clamped to 1280 × 720 and placed 320 and
    // 160 in from its corner. In one narrower than 640 the minimum wins, and the window overhangs
    // both sides equally.
    const int width = std::clamp(static_cast<int>(visibleFrame.width * 0.8), 640, 1280);
    const int height = std::clamp(static_cast<int>(visibleFrame.height * 0.8), 360, 720);
    return {visibleFrame.x + (visibleFrame.width - width) / 2, visibleFrame.y + (visibleFrame.height - height) / 2,
            width, height};
}

std::optional<std::size_t> displayHoldingMost(const std::vector<DisplayInfo>& displays, const DisplayRect& window) {
    std::optional<std::size_t> holder;
    long long largest = 0;
    for (std::size_t index = 0; index < displays.size(); ++index) {
        const DisplayRect& frame = displays[index].frame;
        const long long width = std::min(frame.x + frame.width, window.x + window.width) - std::max(frame.x, window.x);
        const long long height =
            std::min(frame.y + frame.height, window.y + window.height) - std::max(frame.y, window.y);
        // No overlap is skipped before multiplying, since two negative sides would give a positive
        // area. On a tie the earlier display stays.
        if (width <= 0 || height <= 0 || width * height <= largest) continue;
        largest = width * height;
        holder = index;
    }
    return holder;
}

WindowSize consoleFirstSize(const DisplayRect& area, const WindowSize& margins) {
    constexpr WindowSize preferred{1380, 860};
    // The minimum is applied last and so beats the fit. An area of 1366 × 728 with margins of 52 ×
    // 90 gives 1314 × 638.
    return {std::max(consoleMinimumSize.width - margins.width, std::min(preferred.width, area.width - margins.width)),
            std::max(consoleMinimumSize.height - margins.height,
                     std::min(preferred.height, area.height - margins.height))};
}

std::optional<std::size_t> displayToAnnounce(const std::vector<DisplayInfo>& displays,
                                             const std::set<std::uint32_t>& knownIds,
                                             std::optional<std::size_t> consoleScreen) {
    if (displays.size() < 2) return std::nullopt;
    const std::uint32_t primaryId = displays.front().id;
    const std::uint32_t consoleId = consoleDisplayId(displays, consoleScreen).value_or(0);
    for (std::size_t index = 0; index < displays.size(); ++index) {
        const std::uint32_t id = displays[index].id;
        // With the console on no display consoleId is 0, which also passes over displays without a
        // name.
        if (!knownIds.contains(id) && id != primaryId && id != consoleId) return index;
    }
    return std::nullopt;
}

std::set<std::uint32_t> displayIdentifiers(const std::vector<DisplayInfo>& displays) {
    std::set<std::uint32_t> ids;
    for (const DisplayInfo& display : displays) ids.insert(display.id);
    return ids;
}

std::uint32_t preferredDisplayParam(const Dict& params) {
    const Dict* value = member(params, "displayId");
    // "id" is consulted only when "displayId" is not found; an unusable "displayId" gives 0.
    if (value == nullptr) value = member(params, "id");
    if (value == nullptr) return 0;
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        std::uint32_t parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // The whole text must be digits within range: "12ab", "-1", an empty string and
        // "4294967296" all give 0.
        return error == std::errc{} && end == text.data() + text.size() ? parsed : 0;
    }
    return uint32FromNumber(*value).value_or(0);
}

}  // namespace klv
