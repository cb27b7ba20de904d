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

}  // namespace
}  // namespace klv
