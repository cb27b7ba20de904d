/*
 * Checks how a stored dictionary becomes a sACN configuration and how a configuration is written
 * back. The table starts from the defaults and gives mostly one field per row, the second test
 * starts from a fallback that differs from the defaults, and the last pins the written record.
 */
#include <gtest/gtest.h>

#include <string>

#include "artnet/SacnConfig.h"

namespace klv {
namespace {

struct SanitiseRow {
    const char* name;
    Dict input;
    SacnConfig expected;
};

// Builds an expected value from the defaults with one change, so a row also demands that the
// fields it does not name stay as they were. The rows' lambdas capture nothing, which lets them
// convert to this plain function pointer.
SacnConfig with(void (*change)(SacnConfig&)) {
    SacnConfig config;
    change(config);
    return config;
}

// Numbers beyond a range move to its nearest end, as 64000 becomes 63999 and priority 201 becomes
// 200, while a value of the wrong type or form leaves the default. Priority 0 is valid and must
// survive, unlike universe 0 and ttl 0, which end as 1.
TEST(SacnConfigFromDict, SanitisesEveryField) {
    const SanitiseRow rows[] = {
        {"empty dictionary", Dict::object(), SacnConfig{}},
        {"enabled", {{"enabled", true}}, with([](SacnConfig& c) { c.enabled = true; })},
        {"enabled as string", {{"enabled", "true"}}, SacnConfig{}},
        {"universe 0", {{"universe", 0}}, SacnConfig{}},
        {"universe 63999", {{"universe", 63999}}, with([](SacnConfig& c) { c.universe = 63999; })},
        {"universe 64000", {{"universe", 64000}}, with([](SacnConfig& c) { c.universe = 63999; })},
        {"universe string", {{"universe", "7"}}, with([](SacnConfig& c) { c.universe = 7; })},
        {"universe letters", {{"universe", "seven"}}, SacnConfig{}},
        {"priority 0", {{"priority", 0}}, with([](SacnConfig& c) { c.priority = 0; })},
        {"priority 201", {{"priority", 201}}, with([](SacnConfig& c) { c.priority = 200; })},
        {"priority below 0", {{"priority", -1}}, with([](SacnConfig& c) { c.priority = 0; })},
        {"unicast host trimmed", {{"host", " 10.0.0.9 "}}, with([](SacnConfig& c) { c.host = "10.0.0.9"; })},
        {"host name", {{"host", "stage-node"}}, SacnConfig{}},
        {"host of three octets", {{"host", "10.0.0"}}, SacnConfig{}},
        {"host as number", {{"host", 10}}, SacnConfig{}},
        {"source name", {{"sourceName", "FOH"}}, with([](SacnConfig& c) { c.sourceName = "FOH"; })},
        {"empty source name", {{"sourceName", "  "}}, SacnConfig{}},
        {"63 bytes kept", {{"sourceName", std::string(63, 'a')}},
         with([](SacnConfig& c) { c.sourceName = std::string(63, 'a'); })},
        {"64 bytes cut", {{"sourceName", std::string(64, 'a')}},
         with([](SacnConfig& c) { c.sourceName = std::string(63, 'a'); })},
        // 62 ASCII bytes and a two-byte "é" would end at byte 64: the letter
        // goes whole.
        {"cut between characters", {{"sourceName", std::string(62, 'a') + "\u00e9"}},
         with([](SacnConfig& c) { c.sourceName = std::string(62, 'a'); })},
        {"ttl 0", {{"ttl", 0}}, SacnConfig{}},
        {"ttl 32", {{"ttl", 32}}, with([](SacnConfig& c) { c.ttl = 32; })},
        {"ttl 300", {{"ttl", 300}}, with([](SacnConfig& c) { c.ttl = 255; })},
    };
    for (const SanitiseRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SacnConfig::fromDict(&row.input, SacnConfig::defaultConfig), row.expected);
    }
}

TEST(SacnConfigFromDict, MissingKeysKeepTheFallback) {
    SacnConfig fallback;
    fallback.enabled = true;
    fallback.universe = 12;
    fallback.host = "127.0.0.1";
    // The unreadable universe must leave the fallback's 12, not the default 1, which is why the
    // fallback differs from the defaults here.
    const Dict change{{"priority", 150}, {"universe", "not a number"}};
    SacnConfig expected = fallback;
    expected.priority = 150;
    EXPECT_EQ(SacnConfig::fromDict(&change, fallback), expected);
    // A null dictionary means no change at all.
    EXPECT_EQ(SacnConfig::fromDict(nullptr, fallback), fallback);
}

TEST(SacnConfig, RecordHasItsKeys) {
    // The whole record is compared, so a key added to or dropped from toDict fails here until this
    // text follows.
    EXPECT_EQ(SacnConfig{}.toDict(), Dict::parse(R"({"enabled": false, "universe": 1, "priority": 100, "host": "",
                                                    "sourceName": "KLV Varar", "ttl": 1})"));
}

}  // namespace
}  // namespace klv
