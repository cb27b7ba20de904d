/*
 * Checks two functions with tables of cases: isNewerVersion, which tells whether its first version
 * string is greater than its second, and serviceAddress, which joins a base and a path into a URL
 * or returns nothing. Both tests loop over their rows, and SCOPED_TRACE adds the row's name to a
 * failure message. Rows share no state, so a case can be added or moved without touching the
 * others.
 */
#include <gtest/gtest.h>

#include "vault/AppVersion.h"
#include "vault/WebAddress.h"

namespace klv {
namespace {

// `newer` is a strict "greater than": equal versions give false, whichever side spells out more
// pieces.
struct VersionRow {
    const char* name;
    const char* latest;
    const char* current;
    bool newer;
};

TEST(AppVersionTest, ComparesVersionsPieceByPieceAsNumbers) {
    // "2.10" beats "2.9" because the second pieces compare as 10 and 9, where a text comparison
    // would put "2.9" ahead. A piece that gives no usable number counts as 0 instead of making the
    // call fail: 9223372036854775808 is one above the largest signed 64-bit value, so it becomes 0
    // and loses to 1.
    const VersionRow rows[] = {
        {"minor step", "2.5", "2.4.0", true},
        {"missing piece counts zero", "2.4", "2.4.0", false},
        {"missing piece counts zero, reversed", "2.4.0", "2.4", false},
        {"equal", "2.4.1", "2.4.1", false},
        {"numeric, not textual", "10.0", "2.4.0", true},
        {"two digits beat one", "2.10", "2.9", true},
        {"one digit below two", "2.9", "2.10", false},
        {"older", "2.3.9", "2.4", false},
        {"suffix after the digits is ignored", "2.4.1-beta", "2.4.0", true},
        {"letters first count zero", "beta3", "2.4.0", false},
        {"rc1 against zero", "rc1", "0", false},
        {"empty pieces dropped", "2..5", "2.4", true},
        {"leading and trailing points", ".2.5.", "2.4", true},
        {"empty latest", "", "2.4.0", false},
        {"both empty", "", "", false},
        {"longer list with a non-zero tail", "2.4.0.1", "2.4", true},
        {"zero tail after a longer current", "1.0", "1.0.0.0.1", false},
        {"largest 64-bit number", "9223372036854775807", "1", true},
        {"too large for 64 bits counts zero", "9223372036854775808", "1", false},
        {"non-ASCII numeral counts zero", "2.4.\u0663", "2.4.0", false},
        {"non-ASCII numeral spoils the run", "2.5\u0663", "2.4", false},
        {"combining mark on a digit spoils it", "2.5\u0301", "2.4", false},
        {"fullwidth digit counts zero", "\uFF13", "2", false},
    };
    for (const VersionRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isNewerVersion(row.latest, row.current), row.newer) << row.latest << " vs " << row.current;
    }
}

struct AddressRow {
    const char* name;
    const char* base;
    const char* path;
    bool valid;
};

TEST(WebAddressTest, JoinsBaseAndPathAndRefusesWhatIsNoURL) {
    // Paths must arrive already escaped: "a%20b" passes, while a raw space is refused, not escaped
    // on the way. A percent sign needs two hex digits after it, so "100%.mp3" (followed by ".m")
    // and "a%2" (only one digit) both fail. Square brackets are accepted around an IPv6 host but
    // not in the path.
    const AddressRow rows[] = {
        {"manifest", "https://varar.klv.example/", "visuals/shows/manifest.json", true},
        {"local port", "http://127.0.0.1:8080/", "music/a.mp3", true},
        {"IPv6 host", "http://[::1]:9/", "music/a.mp3", true},
        {"escaped space", "https://varar.klv.example/", "music/a%20b.mp3", true},
        {"sub-delimiters", "https://varar.klv.example/", "music/a(1)+b,c;d=e!$&'*.mp3", true},
        {"space", "https://varar.klv.example/", "music/opening theme.mp3", false},
        {"stray percent", "https://varar.klv.example/", "music/100%.mp3", false},
        {"percent at the end", "https://varar.klv.example/", "music/a%2", false},
        {"non-ASCII", "https://varar.klv.example/", "music/caf\u00e9.mp3", false},
        {"double quote", "https://varar.klv.example/", "music/a\"b.mp3", false},
        {"angle bracket", "https://varar.klv.example/", "music/a<b.mp3", false},
        {"brace", "https://varar.klv.example/", "music/a{b}.mp3", false},
        {"bar", "https://varar.klv.example/", "music/a|b.mp3", false},
        {"backslash", "https://varar.klv.example/", "music/a\\b.mp3", false},
        {"caret", "https://varar.klv.example/", "music/a^b.mp3", false},
        {"backtick", "https://varar.klv.example/", "music/a`b.mp3", false},
        {"bracket in the path", "https://varar.klv.example/", "music/a[1].mp3", false},
        {"control character", "https://varar.klv.example/", "music/a\tb.mp3", false},
        {"space in the host", "https://varar klv.example/", "music/a.mp3", false},
        {"port not a number", "http://127.0.0.1:80a/", "music/a.mp3", false},
        {"no host", "https:///", "music/a.mp3", false},
        {"other scheme", "ftp://varar.klv.example/", "music/a.mp3", false},
        {"no scheme", "varar.klv.example/", "music/a.mp3", false},
    };
    for (const AddressRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> address = serviceAddress(row.base, row.path);
        if (row.valid) {
            // The join is plain concatenation, so the slash between the parts has to come from the
            // base; the bases here all end in one. An empty optional compares unequal to the
            // string, so a wrong refusal fails here without being dereferenced.
            EXPECT_EQ(address, std::string(row.base) + row.path);
        } else {
            EXPECT_EQ(address, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace klv
