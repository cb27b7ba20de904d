/*
 * Feeds request heads as plain strings to the parser, without a server or a socket, and checks the
 * fields it returns. One table covers heads that are accepted, including odd but tolerated forms;
 * a second test covers those refused as a whole.
 */
#include "server/HttpHead.h"

#include <gtest/gtest.h>

namespace klv {
namespace {

// host is optional because a missing Host header and an empty one are different results, while a
// missing range is simply an empty string.
struct HeadRow {
    std::string name;
    std::string head;
    std::string method;
    std::string target;
    std::string path;
    std::string range;
    std::optional<std::string> host;
};

TEST(ParseRequestHeadTest, ReadsMethodTargetPathRangeAndHost) {
    // The bytes C5 BF are the long s, whose upper case is a plain S, so that method becomes POST.
    // The query is cut off before decoding, so an escaped question mark stays in the path. If an
    // escape is malformed or would give a NUL or invalid UTF-8, the path stays as written. An
    // empty path becomes "/", while "?x=1" gives the path "x=1".
    const std::vector<HeadRow> rows = {
        {"plain", "GET /visuals.html HTTP/1.1\r\nHost: 127.0.0.1:49152", "GET", "/visuals.html", "/visuals.html", "",
         "127.0.0.1:49152"},
        {"lower-case method", "get / HTTP/1.1", "GET", "/", "/", "", std::nullopt},
        {"method cased by Unicode rules", "po\xC5\xBFt / HTTP/1.1", "POST", "/", "/", "", std::nullopt},
        {"extra spaces", "GET   /a   HTTP/1.1", "GET", "/a", "/a", "", std::nullopt},
        {"no version", "HEAD /a", "HEAD", "/a", "/a", "", std::nullopt},
        {"query", "GET /visuals/app.js?v=3 HTTP/1.1", "GET", "/visuals/app.js?v=3", "/visuals/app.js", "",
         std::nullopt},
        {"query only", "GET ?x=1 HTTP/1.1", "GET", "?x=1", "x=1", "", std::nullopt},
        {"bare question mark", "GET ? HTTP/1.1", "GET", "?", "/", "", std::nullopt},
        {"percent space", "GET /my%20song.mp3 HTTP/1.1", "GET", "/my%20song.mp3", "/my song.mp3", "",
         std::nullopt},
        {"percent UTF-8", "GET /caf%C3%A9 HTTP/1.1", "GET", "/caf%C3%A9", "/caf\xC3\xA9", "", std::nullopt},
        {"escaped question mark stays in the path", "GET /a%3Fb?c HTTP/1.1", "GET", "/a%3Fb?c", "/a?b", "", std::nullopt},
        {"malformed escape", "GET /a%zz HTTP/1.1", "GET", "/a%zz", "/a%zz", "", std::nullopt},
        {"truncated escape", "GET /a%2 HTTP/1.1", "GET", "/a%2", "/a%2", "", std::nullopt},
        {"escaped NUL", "GET /a%00.png HTTP/1.1", "GET", "/a%00.png", "/a%00.png", "", std::nullopt},
        {"escape that is not UTF-8", "GET /a%FF HTTP/1.1", "GET", "/a%FF", "/a%FF", "", std::nullopt},
        {"range", "GET /a HTTP/1.1\r\nRange: bytes=0-", "GET", "/a", "/a", "bytes=0-", std::nullopt},
        {"range trimmed", "GET /a HTTP/1.1\r\nrAnGe:\t bytes=1-2 \t", "GET", "/a", "/a", "bytes=1-2", std::nullopt},
        {"first range wins", "GET /a HTTP/1.1\r\nRange: bytes=1-\r\nRange: bytes=2-", "GET", "/a", "/a", "bytes=1-",
         std::nullopt},
        {"range in request line is not a header", "GET Range:x HTTP/1.1", "GET", "Range:x", "Range:x", "",
         std::nullopt},
        {"empty host", "GET / HTTP/1.1\r\nHost:", "GET", "/", "/", "", ""},
    };
    for (const HeadRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<RequestHead> parsed = parseRequestHead(row.head);
        // Stops at a refused head, as the lines below dereference the result.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->method, row.method);
        EXPECT_EQ(parsed->target, row.target);
        EXPECT_EQ(parsed->path, row.path);
        EXPECT_EQ(parsed->rangeValue, row.range);
        EXPECT_EQ(parsed->host, row.host);
    }
}

TEST(ParseRequestHeadTest, RefusesHeadsWithoutTargetOrNotUtf8) {
    // C3 starts a two-byte character, but a space follows it. The FF stands in a header the parser
    // does not return and still refuses the whole head.
    for (std::string head : {std::string("GET"), std::string(""), std::string("   "), std::string("GET\r\nHost: x"),
                             std::string("GET /\xC3 HTTP/1.1"), std::string("GET / HTTP/1.1\r\nX: \xFF")}) {
        SCOPED_TRACE(head);
        EXPECT_FALSE(parseRequestHead(head).has_value());
    }
}

}  // namespace
}  // namespace klv
