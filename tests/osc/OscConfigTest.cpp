// The OSC settings record as the page and the settings file send it.
#include <gtest/gtest.h>

#include "osc/OscConfig.h"

namespace klv {
namespace {

struct ConfigRow {
    const char* name;
    const char* dict;
    OscConfig expected;
};

TEST(OscConfigTest, EachKeyIsTakenOnlyWhenItIsOfTheRightKindAndInRange) {
    const OscConfig current{.enabled = true, .port = 8000};
    const std::vector<ConfigRow> rows{
        {"both keys", R"({"enabled":false,"port":9001})", {.enabled = false, .port = 9001}},
        {"nothing", R"({})", current},
        {"not an object", R"([1,2])", current},
        {"enabled as a number", R"({"enabled":0})", current},
        {"lowest port", R"({"port":1024})", {.enabled = true, .port = 1024}},
        {"highest port", R"({"port":65535})", {.enabled = true, .port = 65535}},
        {"a privileged port", R"({"port":1023})", current},
        {"past the highest port", R"({"port":65536})", current},
        {"a negative port", R"({"port":-9000})", current},
        {"a fractional port", R"({"port":9000.5})", current},
        {"a port as a string", R"({"port":"9000"})", current},
    };
    for (const ConfigRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Dict dict = Dict::parse(row.dict);
        EXPECT_EQ(OscConfig::fromDict(&dict, current), row.expected);
    }
    EXPECT_EQ(OscConfig::fromDict(nullptr, current), current);
    EXPECT_EQ(OscConfig{}.toDict(), (Dict{{"enabled", false}, {"port", 9000}}));
}

}  // namespace
}  // namespace klv
