/*
 * Checks how ArtNetConfig turns loosely typed dictionaries into values within range. fromDict
 * takes a dictionary, which may be null, and a fallback that stands in for absent keys and values
 * of the wrong type; what comes from the fallback is sanitised as well. toDict is the way back,
 * and sanitized() applies the range rules to a configuration already filled in. The tests mostly
 * compare whole configurations, so a change to an unrelated field fails them too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "artnet/ArtNetConfig.h"

namespace klv {
namespace {

struct SanitiseRow {
    const char* name;
    Dict input;
    ArtNetConfig expected;
};

// Builds a default configuration with one change. It takes a plain function pointer, so the
// lambdas passed to it cannot capture anything.
ArtNetConfig with(void (*change)(ArtNetConfig&)) {
    ArtNetConfig config;
    change(config);
    return config;
}

TEST(ArtNetConfigFromDict, SanitisesEveryField) {
    // Numbers above the range are clamped (universe 99 to 15, start channel 500 to 480), while
    // unusable text gives the default. A start channel may come as a string, but "12.5" is refused
    // although the number 12.9 is cut to 12. A dimmer string with a leading space is refused,
    // whereas a host is trimmed first. An infinite or NaN dimmer string still counts as a number
    // and ends at 0 or 1.
    const SanitiseRow rows[] = {
        {"empty dictionary", Dict::object(), ArtNetConfig{}},
        {"host trimmed", {{"host", " 10.0.0.7\n"}}, with([](ArtNetConfig& c) { c.host = "10.0.0.7"; })},
        {"host of three octets", {{"host", "10.0.0"}}, ArtNetConfig{}},
        {"empty host", {{"host", ""}}, ArtNetConfig{}},
        {"host name", {{"host", "stage-node"}}, ArtNetConfig{}},
        {"octet above 255", {{"host", "256.1.1.1"}}, ArtNetConfig{}},
        {"universe below range", {{"universe", -3}}, ArtNetConfig{}},
        {"universe above range", {{"universe", 99}}, with([](ArtNetConfig& c) { c.universe = 15; })},
        {"start channel 0", {{"startChannel", 0}}, ArtNetConfig{}},
        {"start channel 500", {{"startChannel", 500}}, with([](ArtNetConfig& c) { c.startChannel = 480; })},
        {"start channel string", {{"startChannel", "12"}}, with([](ArtNetConfig& c) { c.startChannel = 12; })},
        {"start channel decimal string", {{"startChannel", "12.5"}}, ArtNetConfig{}},
        {"start channel fraction", {{"startChannel", 12.9}}, with([](ArtNetConfig& c) { c.startChannel = 12; })},
        {"mode in capitals", {{"mode", "Wash4"}}, ArtNetConfig{}},
        {"mode par6", {{"mode", "par6"}}, with([](ArtNetConfig& c) { c.mode = "par6"; })},
        {"dimmer above 1", {{"masterDimmer", 1.7}}, with([](ArtNetConfig& c) { c.masterDimmer = 1.0; })},
        {"dimmer below 0", {{"masterDimmer", -0.2}}, with([](ArtNetConfig& c) { c.masterDimmer = 0.0; })},
        {"dimmer string", {{"masterDimmer", "0.5"}}, with([](ArtNetConfig& c) { c.masterDimmer = 0.5; })},
        {"dimmer integer", {{"masterDimmer", 1}}, with([](ArtNetConfig& c) { c.masterDimmer = 1.0; })},
        {"dimmer string with space", {{"masterDimmer", " 0.5"}}, ArtNetConfig{}},
        {"dimmer letters", {{"masterDimmer", "bright"}}, ArtNetConfig{}},
        {"dimmer string inf", {{"masterDimmer", "inf"}}, with([](ArtNetConfig& c) { c.masterDimmer = 1.0; })},
        {"dimmer string -inf", {{"masterDimmer", "-inf"}}, with([](ArtNetConfig& c) { c.masterDimmer = 0.0; })},
        {"dimmer string nan", {{"masterDimmer", "nan"}}, with([](ArtNetConfig& c) { c.masterDimmer = 1.0; })},
        {"enabled as string", {{"enabled", "true"}}, ArtNetConfig{}},
        {"enabled as number", {{"enabled", 1}}, ArtNetConfig{}},
        {"enabled", {{"enabled", true}}, with([](ArtNetConfig& c) { c.enabled = true; })},
    };
    for (const SanitiseRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ArtNetConfig::fromDict(&row.input, ArtNetConfig::defaultConfig), row.expected);
    }
}

TEST(ArtNetConfigFromDict, AbsentDictionaryGivesTheFallbackSanitised) {
    ArtNetConfig fallback;
    // Neither value is usable, so the fallback cannot pass through as it is: universe 40 is
    // clamped to 15 and the mode returns to its default.
    fallback.universe = 40;
    fallback.mode = "strobe";
    ArtNetConfig expected;
    expected.universe = 15;
    EXPECT_EQ(ArtNetConfig::fromDict(nullptr, fallback), expected);
    // An empty dictionary must act just like a null pointer.
    const Dict empty = Dict::object();
    EXPECT_EQ(ArtNetConfig::fromDict(&empty, fallback), expected);
}

TEST(ArtNetConfigFromDict, MistypedValuesKeepTheFallback) {
    ArtNetConfig fallback;
    fallback.enabled = true;
    fallback.host = "10.1.2.3";
    fallback.universe = 4;
    fallback.startChannel = 33;
    fallback.mode = "rgbw4";
    fallback.masterDimmer = 0.4;
    // One wrong type for each key. The fallback above holds valid values throughout, since
    // fromDict sanitises it too and would alter others.
    const Dict mistyped{{"enabled", "no"}, {"host", 7},       {"universe", "four"},
                        {"startChannel", nullptr}, {"mode", 3}, {"masterDimmer", Dict::array()}};
    EXPECT_EQ(ArtNetConfig::fromDict(&mistyped, fallback), fallback);
}

TEST(ArtNetConfigDict, RoundTripsThroughToDict) {
    ArtNetConfig config;
    config.enabled = true;
    config.host = "192.168.1.50";
    config.universe = 3;
    config.startChannel = 101;
    config.mode = "single";
    config.masterDimmer = 0.33;
    const Dict dict = config.toDict();
    // One key for each of the six fields set above; a new key in toDict() means a change here.
    EXPECT_EQ(dict.size(), 6u);
    // fromDict also reads numbers from strings, so the round trip alone might not notice a changed
    // type.
    EXPECT_TRUE(dict["masterDimmer"].is_number_float());
    EXPECT_TRUE(dict["universe"].is_number_integer());
    EXPECT_EQ(ArtNetConfig::fromDict(&dict, ArtNetConfig::defaultConfig), config);
}

TEST(ArtNetConfig, SanitisedNonFiniteDimmer) {
    ArtNetConfig config;
    config.masterDimmer = std::numeric_limits<double>::infinity();
    EXPECT_EQ(config.sanitized().masterDimmer, 1.0);
    config.masterDimmer = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(config.sanitized().masterDimmer, 0.0);
    // NaN compares false with everything, so a plain clamp would hand it through; it needs a case
    // of its own, which gives full brightness.
    config.masterDimmer = std::nan("");
    EXPECT_EQ(config.sanitized().masterDimmer, 1.0);
}

TEST(ArtNetConfig, ChannelCountFollowsTheMode) {
    // The sender's status reports the same counts as channelCount: 24 for par6, 4 for single.
    const std::pair<const char*, std::int64_t> rows[] = {{"wash4", 16}, {"rgbw4", 16}, {"par6", 24}, {"single", 4}};
    for (const auto& [mode, count] : rows) {
        SCOPED_TRACE(mode);
        ArtNetConfig config;
        config.mode = mode;
        EXPECT_EQ(config.channelCount(), count);
    }
}

TEST(ArtNetConfig, Ipv4ValidationFollowsInetPton) {
    EXPECT_TRUE(ArtNetConfig::isValidIPv4("255.255.255.255"));
    EXPECT_TRUE(ArtNetConfig::isValidIPv4("2.0.0.1"));
    EXPECT_FALSE(ArtNetConfig::isValidIPv4(""));
    // The check itself does no trimming; fromDict takes a host with spaces around it because it
    // trims first.
    EXPECT_FALSE(ArtNetConfig::isValidIPv4("1.2.3.4 "));
    EXPECT_FALSE(ArtNetConfig::isValidIPv4("::1"));
    // Seven characters of a valid address, a NUL and an "x" make 9. Read as a C string, the text
    // would end at the NUL and pass, so the whole length has to count.
    EXPECT_FALSE(ArtNetConfig::isValidIPv4(std::string("1.2.3.4\0x", 9)));
}

}  // namespace
}  // namespace klv
