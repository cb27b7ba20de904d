/*
 * Checks, from a table of command lines, whether parseLaunchArguments sees the self-test flag and
 * which arguments it passes on.
 */
#include <gtest/gtest.h>

#include "app/LaunchArguments.h"

namespace klv {
namespace {

// One case: the command line given and the result expected. The name appears in the trace when the
// row fails.
struct ArgumentsRow {
    const char* name;
    std::vector<const char*> argv;
    bool isSelfTest;
    std::vector<std::string> forwarded;
};

TEST(ParseLaunchArguments, SelfTestFlagMatchesExactly) {
    // Near misses such as "--self-testing" neither set the flag nor get forwarded, while a show
    // file and a deep link do get through. The first entry is the program name, kept even when it
    // reads like the flag.
    const ArgumentsRow rows[] = {
        {"no arguments", {"klv-varar"}, false, {"klv-varar"}},
        {"flag alone", {"klv-varar", "--self-test"}, true, {"klv-varar"}},
        {"flag among others", {"klv-varar", "a.klvshow", "--self-test"}, true, {"klv-varar", "a.klvshow"}},
        {"prefix only", {"klv-varar", "--self-testing"}, false, {"klv-varar"}},
        {"other letter case", {"klv-varar", "--Self-Test"}, false, {"klv-varar"}},
        {"with a value", {"klv-varar", "--self-test=1"}, false, {"klv-varar"}},
        {"program named like the flag", {"--self-test"}, false, {"--self-test"}},
        {"deep link forwarded", {"klv-varar", "zarozorere://show/x"}, false, {"klv-varar", "zarozorere://show/x"}},
    };
    for (const ArgumentsRow& row : rows) {
        SCOPED_TRACE(row.name);
        LaunchArguments parsed = parseLaunchArguments(static_cast<int>(row.argv.size()), row.argv.data());
        EXPECT_EQ(parsed.isSelfTest, row.isSelfTest);
        EXPECT_EQ(parsed.forwarded, row.forwarded);
    }
}

}  // namespace
}  // namespace klv

