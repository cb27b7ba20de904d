// The OSC input's settings and status as the page reads and sets them.
#include "CoreRig.h"

namespace klv::test {
namespace {

using OscBridgeTest = CoreRig;

TEST_F(OscBridgeTest, TheSettingIsStoredSanitisedAndTheStatusFollowsIt) {
    EXPECT_EQ(replyTo({{"id", 1}, {"method", "getOscConfig"}}), (Dict{{"enabled", false}, {"port", 9000}}));
    struct Row {
        const char* name;
        Dict config;
        Dict stored;
    };
    const std::vector<Row> rows{
        {"a privileged port keeps the current one", {{"enabled", false}, {"port", 80}},
         {{"enabled", false}, {"port", 9000}}},
        {"a port alone keeps the switch", {{"port", 9100}}, {{"enabled", false}, {"port", 9100}}},
        {"a port as text is no port", {{"port", "9200"}}, {{"enabled", false}, {"port", 9100}}},
    };
    // Order matters, as each row starts from what the one before stored. Port 80 is refused and
    // 9000 stays, 9100 is then accepted, and the text "9200" leaves 9100 in place.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(replyTo({{"id", 2}, {"method", "setOscConfig"}, {"params", row.config}}), row.stored);
        // The reply and the stored setting are checked apart, so a reply that merely echoed the
        // request would not pass.
        EXPECT_EQ(vault->settings().oscConfig().toDict(), row.stored);
    }
    EXPECT_EQ(Dict::parse(readFile(vault->settings().settingsPath()))["oscConfig"],
              (Dict{{"enabled", false}, {"port", 9100}}));
    // The status adds live facts to the stored pair. The switch was never turned on, so nothing is
    // listening.
    EXPECT_EQ(replyTo({{"id", 3}, {"method", "getOscStatus"}}),
              (Dict{{"enabled", false}, {"port", 9100}, {"listening", false}, {"paired", 0}, {"dropped", 0}}));
}

}  // namespace
}  // namespace klv::test
