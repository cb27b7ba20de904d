#include <gtest/gtest.h>

#include "common/JsonLiteral.h"

namespace klv {
namespace {

TEST(JsonLiteral, IsCompactWithUtf8Text) {
    EXPECT_EQ(jsonLiteral(Dict{{"a", 1}}), R"({"a":1})");
    EXPECT_EQ(jsonLiteral("Caf\u00e9 \"quoted\""), "\"Caf\u00e9 \\\"quoted\\\"\"");
    EXPECT_EQ(jsonLiteral(nullptr), "null");
    EXPECT_EQ(jsonLiteral(Dict::array({1, true, "x"})), R"([1,true,"x"])");
}

TEST(JsonLiteral, EscapesLineAndParagraphSeparators) {
    EXPECT_EQ(jsonLiteral("a\u2028b\u2029c"), R"("a\u2028b\u2029c")");
    EXPECT_EQ(jsonLiteral(Dict{{"k\u2028", "\u2029"}}), R"({"k\u2028":"\u2029"})");
}

TEST(JsonLiteral, KeepsOtherCharactersNearTheSeparators) {
    // U+2027 and U+202A share the first two UTF-8 bytes with the separators.
    EXPECT_EQ(jsonLiteral("\u2027\u202a"), "\"\u2027\u202a\"");
}

TEST(JsonLiteral, UnserialisableValueGivesNull) {
    EXPECT_EQ(jsonLiteral(std::string("\xff\xfe")), "null");
}

// Text from outside may nest values far deeper than a copy or a dump of the
// parsed value can recurse; what lies at the bound's depth and below is left
// out, and what is left copies and dumps like any value.
TEST(ParseBoundedJson, LeavesOutWhatIsNestedTooDeep) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const struct {
        const char* name;
        std::string text;
        std::string kept;  // compact, or "discarded"
        bool tooDeep;
    } rows[] = {
        {"shallow", R"({"a":[1,{"b":null}],"c":"d"})", R"({"a":[1,{"b":null}],"c":"d"})", false},
        {"deep value under a key", R"({"id":7,"params":)" + nested(100000) + "}",
         R"({"id":7,"params":)" + nested(maxJsonDepth - 1) + "}", true},
        {"deep element of an array", "[1," + nested(100000) + ",2]", "[1," + nested(maxJsonDepth - 1) + ",2]", true},
        {"as deep as the bound allows", nested(maxJsonDepth), nested(maxJsonDepth), false},
        {"not JSON", R"({"id":)", "discarded", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool tooDeep = !row.tooDeep;
        const Dict parsed = parseBoundedJson(row.text, &tooDeep);
        EXPECT_EQ(tooDeep, row.tooDeep);
        const Dict copy = parsed;
        EXPECT_EQ(copy.is_discarded() ? "discarded" : copy.dump(), row.kept);
    }
}

// What JSON.stringify writes for a string holding half a surrogate pair.
TEST(ParseBoundedJson, ReadsHalfASurrogatePairAsReplacementCharacter) {
    const struct {
        const char* text;
        const char* value;
    } rows[] = {
        {R"(["a\ud800b"])", "a\ufffdb"},
        {R"(["\udc00"])", "\ufffd"},
        {R"(["\ud800\ud800x"])", "\ufffd\ufffdx"},
        {R"(["\ud83d\ude00"])", "\U0001F600"},
        {R"(["\\ud800"])", "\\ud800"},
        {R"(["\u00e9"])", "\u00e9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const Dict parsed = parseBoundedJson(row.text);
        ASSERT_TRUE(parsed.is_array());
        EXPECT_EQ(parsed[0], row.value);
    }
}

}  // namespace
}  // namespace klv
