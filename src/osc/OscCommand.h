#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace klv {

// One argument of an OSC message as the console reads it: the three types its
// address space takes, and every other type tag as `OscOtherType`.
struct OscOtherType {
    char tag = '\0';
    bool operator==(const OscOtherType&) const = default;
};
using OscArgument = std::variant<std::int32_t, float, std::string, OscOtherType>;

inline constexpr std::string_view oscPairPath = "/klv/pair";
inline constexpr std::string_view oscStatePath = "/klv/state";

// The page action an OSC message asks for: "scene-number:3", "scene:NAME",
// "next", "prev", "cue:N", "blackout", "blackout:on"/"blackout:off", "burst",
// "jammode:on"/"jammode:off", "intensity:V", "color-a:#rrggbb",
// "color-b:#rrggbb", "bpm:V", "tap". Nothing for an address outside the
// console's space, the pairing address, a wrong type or a value out of range.
std::optional<std::string> oscPageAction(std::string_view path, const std::vector<OscArgument>& arguments);

// The key a "/klv/pair s KEY" message presents; nothing for any other message.
std::optional<std::string_view> oscPairingKey(std::string_view path, const std::vector<OscArgument>& arguments);

}  // namespace klv
