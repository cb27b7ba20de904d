// Each OSC message of the console's address space as plain values, and the
// page action it asks for, or none.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "osc/OscCommand.h"

namespace klv {
namespace {

using Arguments = std::vector<OscArgument>;

struct CommandRow {
    const char* name;
    std::string path;
    Arguments arguments;
    std::optional<std::string> expected;
};

TEST(OscCommandTest, EachAddressGivesItsActionOrNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<CommandRow> rows{
        {"scene by number", "/klv/scene", {3}, "scene-number:3"},
        {"first scene", "/klv/scene", {1}, "scene-number:1"},
        {"tenth scene", "/klv/scene", {10}, "scene-number:10"},
        {"scene 0", "/klv/scene", {0}, std::nullopt},
        {"scene 11", "/klv/scene", {11}, std::nullopt},
        {"scene as a float", "/klv/scene", {3.0F}, std::nullopt},
        {"scene by name", "/klv/scene", {std::string("rings")}, "scene:rings"},
        {"scene with an empty name", "/klv/scene", {std::string()}, std::nullopt},
        {"scene name of 65 bytes", "/klv/scene", {std::string(65, 'a')}, std::nullopt},
        {"scene with two arguments", "/klv/scene", {3, 4}, std::nullopt},
        {"scene without argument", "/klv/scene", {}, std::nullopt},
        {"next", "/klv/next", {}, "next"},
        {"next with an argument", "/klv/next", {1.0F}, std::nullopt},
        {"prev", "/klv/prev", {}, "prev"},
        {"cue 1", "/klv/cue", {1}, "cue:1"},
        {"cue 0", "/klv/cue", {0}, std::nullopt},
        {"negative cue", "/klv/cue", {-2}, std::nullopt},
        {"cue as a string", "/klv/cue", {std::string("1")}, std::nullopt},
        {"blackout toggles", "/klv/blackout", {}, "blackout"},
        {"blackout on", "/klv/blackout", {1}, "blackout:on"},
        {"blackout off", "/klv/blackout", {0}, "blackout:off"},
        {"blackout 2", "/klv/blackout", {2}, std::nullopt},
        {"blackout as a float", "/klv/blackout", {1.0F}, std::nullopt},
        {"burst", "/klv/burst", {}, "burst"},
        {"jam on", "/klv/jam", {1}, "jammode:on"},
        {"jam off", "/klv/jam", {0}, "jammode:off"},
        {"jam without argument", "/klv/jam", {}, std::nullopt},
        {"intensity", "/klv/intensity", {0.25F}, "intensity:0.25"},
        {"intensity 0", "/klv/intensity", {0.0F}, "intensity:0"},
        {"intensity 1", "/klv/intensity", {1.0F}, "intensity:1"},
        {"intensity above 1", "/klv/intensity", {1.01F}, std::nullopt},
        {"intensity below 0", "/klv/intensity", {-0.1F}, std::nullopt},
        {"intensity NaN", "/klv/intensity", {nan}, std::nullopt},
        {"intensity as an integer", "/klv/intensity", {1}, std::nullopt},
        {"colour A", "/klv/color/a", {std::string("#ff00AA")}, "color-a:#ff00AA"},
        {"colour B", "/klv/color/b", {std::string("#000000")}, "color-b:#000000"},
        {"colour without hash", "/klv/color/a", {std::string("ff00aa")}, std::nullopt},
        {"colour not hex", "/klv/color/b", {std::string("#ff00ag")}, std::nullopt},
        {"colour too long", "/klv/color/a", {std::string("#ff00aa0")}, std::nullopt},
        {"colour as an integer", "/klv/color/a", {0xff00aa}, std::nullopt},
        {"bpm", "/klv/bpm", {128.5F}, "bpm:128.5"},
        {"bpm 40", "/klv/bpm", {40.0F}, "bpm:40"},
        {"bpm 240", "/klv/bpm", {240.0F}, "bpm:240"},
        {"bpm 39.9", "/klv/bpm", {39.9F}, std::nullopt},
        {"bpm 241", "/klv/bpm", {241.0F}, std::nullopt},
        {"bpm infinite", "/klv/bpm", {std::numeric_limits<float>::infinity()}, std::nullopt},
        {"bpm as an integer", "/klv/bpm", {120}, std::nullopt},
        {"tap", "/klv/tap", {}, "tap"},
        {"another type tag", "/klv/tap", {OscOtherType{'T'}}, std::nullopt},
        {"pairing is no action", "/klv/pair", {std::string("key")}, std::nullopt},
        {"the state address is no action", "/klv/state", {}, std::nullopt},
        {"outside the console's space", "/other/scene", {3}, std::nullopt},
        {"a trailing slash", "/klv/next/", {}, std::nullopt},
        {"case matters", "/KLV/next", {}, std::nullopt},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(oscPageAction(row.path, row.arguments), row.expected);
    }
}

TEST(OscCommandTest, OnlyAPairMessageWithOneStringPresentsAKey) {
    EXPECT_EQ(oscPairingKey("/klv/pair", {std::string("abc")}), std::optional<std::string_view>("abc"));
    EXPECT_EQ(oscPairingKey("/klv/pair", {}), std::nullopt);
    EXPECT_EQ(oscPairingKey("/klv/pair", {std::string("abc"), std::string("abc")}), std::nullopt);
    EXPECT_EQ(oscPairingKey("/klv/pair", {42}), std::nullopt);
    EXPECT_EQ(oscPairingKey("/klv/scene", {std::string("abc")}), std::nullopt);
}

}  // namespace
}  // namespace klv
