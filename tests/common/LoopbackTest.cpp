/*
 * Table tests for the two loopback helpers: one builds an HTTP origin from a port, the other
 * decides whether a host string names this machine.
 */
#include <gtest/gtest.h>

#include "common/Loopback.h"

namespace klv {
namespace {

TEST(Loopback, OriginIsTheLoopbackAddressWithThePort) {
    struct Row {
        std::uint16_t port;
        const char* expected;
    };
    // 1 and 65535 are the lowest non-zero and the highest value the 16-bit port can hold.
    const Row rows[] = {
        {49152, "http://127.0.0.1:49152"},
        {1, "http://127.0.0.1:1"},
        {65535, "http://127.0.0.1:65535"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(loopbackOrigin(row.port), row.expected);
    }
}

TEST(Loopback, LocalHostIsTheLoopbackAddressOrLocalhostInAnyCase) {
    struct Row {
        const char* host;
        bool expected;
    };
    // The whole string has to match: "localhos" is one character short, "localhostx" one too long,
    // and a trailing dot also makes it false.
    const Row rows[] = {
        {"127.0.0.1", true},
        {"localhost", true},
        {"LocalHost", true},
        {"LOCALHOST", true},
        {"127.0.0.2", false},
        {"127.0.0.1.", false},
        {"localhost.", false},
        {"localhos", false},
        {"localhostx", false},
        {"::1", false},
        {"[::1]", false},
        {"example.com", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(isLocalHost(row.host), row.expected);
    }
}

}  // namespace
}  // namespace klv
