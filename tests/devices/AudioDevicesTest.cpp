/*
 * Sets the locale variables row by row and checks which collation locale AudioDevices derives from
 * them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devices/AudioDevices.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

// The collation the list's order follows; the list itself: AudioInputListTest.
TEST(AudioInputsOrderTest, CollationLocaleFollowsTheEnvironment) {
    struct Row {
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    // A non-empty LC_ALL beats LANG, so "C" over "de_DE.UTF-8" gives an empty result; an empty one
    // falls through to LANG. Codeset and modifier are cut: "sv_SE.UTF-8@euro" becomes "sv_SE".
    for (const Row& row : {Row{"", "", ""}, Row{"C", "de_DE.UTF-8", ""}, Row{"", "C.UTF-8", ""},
                           Row{"POSIX", "", ""}, Row{"", "sv_SE.UTF-8@euro", "sv_SE"},
                           Row{"de_DE.UTF-8", "C", "de_DE"}}) {
        SCOPED_TRACE(std::string(row.lcAll) + "/" + row.lang);
        ::setenv("LC_ALL", row.lcAll, 1);
        ::setenv("LANG", row.lang, 1);
        ::unsetenv("LC_COLLATE");
        EXPECT_EQ(AudioDevices::collationLocaleFromEnvironment(), row.expected);
    }
    ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace klv
