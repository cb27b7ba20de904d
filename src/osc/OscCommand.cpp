/*
 * Turns one parsed OSC message into the text of a page action, or nothing when the message does
 * not fit. oscPageAction compares the address exactly and hands the arguments to the helper for
 * the shape that address takes: a switch, a level, a colour, a scene or a bare trigger. Each
 * helper checks count, type and range before it builds any text, so a refused message leaves no
 * partial action. Nothing here keeps state; the pairing address is read separately by
 * oscPairingKey.
 */
#include "osc/OscCommand.h"

#include <charconv>
#include <cmath>

namespace klv {
namespace {

constexpr std::int32_t sceneCount = 10;
// The page's scene names are short words; the stage remote takes no longer ones.
constexpr std::size_t maxSceneNameBytes = 64;

// Null unless there is exactly one argument and it holds a T. Types are not converted, so an int 1
// sent to a float address is refused. The pointer refers into `arguments`.
template <typename T>
const T* only(const std::vector<OscArgument>& arguments) {
    return arguments.size() == 1 ? std::get_if<T>(&arguments.front()) : nullptr;
}

// The shortest text that reads back as the same float.
std::string number(float value) {
    // The shortest form of a float fits well within 32 characters, so the conversion cannot run
    // out of room.
    char text[32];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return std::string(text, result.ptr);
}

bool isHexColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (char c : text.substr(1)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

std::optional<std::string> switchAction(std::string_view action, const std::vector<OscArgument>& arguments) {
    const std::int32_t* on = only<std::int32_t>(arguments);
    // Only 0 and 1 count as a switch; a 2 is refused rather than read as on.
    if (on == nullptr || (*on != 0 && *on != 1)) return std::nullopt;
    return std::string(action) + (*on == 1 ? ":on" : ":off");
}

std::optional<std::string> sceneAction(const std::vector<OscArgument>& arguments) {
    // The argument's type picks the prefix: int 3 gives "scene-number:3", while the string "3"
    // gives "scene:3".
    if (const std::int32_t* index = only<std::int32_t>(arguments)) {
        if (*index < 1 || *index > sceneCount) return std::nullopt;
        return "scene-number:" + std::to_string(*index);
    }
    if (const std::string* name = only<std::string>(arguments)) {
        // The limit counts bytes, so a name with multi-byte characters reaches it sooner.
        if (name->empty() || name->size() > maxSceneNameBytes) return std::nullopt;
        return "scene:" + *name;
    }
    return std::nullopt;
}

std::optional<std::string> levelAction(std::string_view action, const std::vector<OscArgument>& arguments,
                                       float low, float high) {
    const float* value = only<float>(arguments);
    // NaN fails both comparisons.
    if (value == nullptr || !(*value >= low && *value <= high)) return std::nullopt;
    return std::string(action) + ":" + number(*value);
}

std::optional<std::string> colourAction(std::string_view action, const std::vector<OscArgument>& arguments) {
    const std::string* colour = only<std::string>(arguments);
    if (colour == nullptr || !isHexColour(*colour)) return std::nullopt;
    return std::string(action) + ":" + *colour;
}

std::optional<std::string> trigger(std::string_view action, const std::vector<OscArgument>& arguments) {
    // Any argument refuses the message, so "/klv/next" with a 0 or a 1 does nothing.
    if (!arguments.empty()) return std::nullopt;
    return std::string(action);
}

}  // namespace

std::optional<std::string> oscPageAction(std::string_view path, const std::vector<OscArgument>& arguments) {
    if (path == "/klv/scene") return sceneAction(arguments);
    if (path == "/klv/next") return trigger("next", arguments);
    if (path == "/klv/prev") return trigger("prev", arguments);
    if (path == "/klv/cue") {
        const std::int32_t* cue = only<std::int32_t>(arguments);
        // Cues count from 1, with no upper limit applied here.
        if (cue == nullptr || *cue < 1) return std::nullopt;
        return "cue:" + std::to_string(*cue);
    }
    // A bare message gives "blackout"; one with an int gives "blackout:on" or "blackout:off".
    if (path == "/klv/blackout") return arguments.empty() ? "blackout" : switchAction("blackout", arguments);
    if (path == "/klv/burst") return trigger("burst", arguments);
    if (path == "/klv/jam") return switchAction("jammode", arguments);
    if (path == "/klv/intensity") return levelAction("intensity", arguments, 0.0F, 1.0F);
    if (path == "/klv/color/a") return colourAction("color-a", arguments);
    if (path == "/klv/color/b") return colourAction("color-b", arguments);
    if (path == "/klv/bpm") return levelAction("bpm", arguments, 40.0F, 240.0F);
    if (path == "/klv/tap") return trigger("tap", arguments);
    return std::nullopt;
}

std::optional<std::string_view> oscPairingKey(std::string_view path, const std::vector<OscArgument>& arguments) {
    if (path != oscPairPath) return std::nullopt;
    const std::string* key = only<std::string>(arguments);
    if (key == nullptr) return std::nullopt;
    // The view points into the string held by `arguments`, so it must not outlive them.
    return std::string_view(*key);
}

}  // namespace klv
