/*
 * Checks the two ends of the message format without a dispatcher: which request bodies are
 * accepted, and the exact text of the statements that carry an answer back.
 */
#include <gtest/gtest.h>

#include "bridge/BridgeProtocol.h"

namespace klv {
namespace {

struct MessageRow {
    const char* name;
    Dict body;
    bool accepted;
};

TEST(ParseBridgeMessage, DropsMalformedMessages) {
    // The id must be a number with an integral value, so 4.0 passes while 1.5, "7" and true do
    // not. The method must be a string, and params may be left out.
    const MessageRow rows[] = {
        {"well formed", {{"id", 3}, {"method", "getRigStatus"}, {"params", Dict::object()}}, true},
        {"fire and forget", {{"id", 0}, {"method", "sendArtNetFrame"}}, true},
        {"integral float id", {{"id", 4.0}, {"method", "x"}}, true},
        {"not an object", Dict::array({1, "x"}), false},
        {"id as digit string", {{"id", "7"}, {"method", "x"}}, false},
        {"fractional id", {{"id", 1.5}, {"method", "x"}}, false},
        {"missing id", {{"method", "x"}}, false},
        {"missing method", {{"id", 1}}, false},
        {"method not a string", {{"id", 1}, {"method", 5}}, false},
        {"boolean id", {{"id", true}, {"method", "x"}}, false},
    };
    for (const MessageRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseBridgeMessage(row.body).has_value(), row.accepted);
    }
}

TEST(ParseBridgeMessage, ParamsFallBackToAnEmptyObject) {
    // Params of the wrong type do not refuse the message; they are replaced, so a handler can
    // count on an object.
    auto message = parseBridgeMessage({{"id", 2}, {"method", "m"}, {"params", "text"}});
    ASSERT_TRUE(message);
    EXPECT_EQ(message->params, Dict::object());
    message = parseBridgeMessage({{"id", 2}, {"method", "m"}, {"params", {{"a", 1}}}});
    EXPECT_EQ(message->params, (Dict{{"a", 1}}));
}

TEST(ReplyScripts, ExactStatements) {
    EXPECT_EQ(resolveScript(12, Dict{{"ok", true}}),
              R"(window.__klvBridgeResolve && window.__klvBridgeResolve(12, {"ok":true}, null);)");
    EXPECT_EQ(rejectScript(7, "Unknown method: nope"),
              R"(window.__klvBridgeResolve && window.__klvBridgeResolve(7, null, {"message":"Unknown method: nope"});)");
    // The input holds the character U+2028 itself, while the raw string expects six plain
    // characters, a backslash escape. Older JavaScript engines end a line at that character, even
    // inside a string.
    EXPECT_EQ(resolveScript(1, Dict{{"text", "a\u2028b"}}),
              R"(window.__klvBridgeResolve && window.__klvBridgeResolve(1, {"text":"a\u2028b"}, null);)");
}

}  // namespace
}  // namespace klv
