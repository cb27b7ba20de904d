/*
 * Checks the pure calculations behind display handling: identifiers, the descriptions handed out
 * as dictionaries, the choice of the projector's display, window sizes and positions, and which
 * new display to announce. The functions get plain DisplayInfo values, so no real screen is
 * needed. Two kinds of number run through the tables and must not be mixed: a display's
 * identifier, and its index in the list. Preferred and known displays are given by identifier; the
 * console's screen and the chosen display are indexes.
 */
#include <gtest/gtest.h>

#include "display/DisplayLayout.h"

namespace klv {
namespace {

// Puts every display at the origin with no panel taking space, so it suits only tests that look at
// identifier, size, flags or list order. Tests about position set their own frames.
DisplayInfo display(std::uint32_t id, int width, int height, bool primary = false) {
    return DisplayInfo{.id = id, .name = "D" + std::to_string(id), .frame = {0, 0, width, height},
                       .visibleFrame = {0, 0, width, height}, .scaleFactor = 1, .isPrimary = primary};
}

TEST(DisplayIdentifier, IsTheFnv1aHashOfTheConnectorName) {
    // Published FNV-1a 32-bit test vectors.
    EXPECT_EQ(displayIdentifier("a"), 0xe40c292cu);
    // Several bytes show that each one is mixed in by XOR before the multiplication, as FNV-1a
    // demands, and in order.
    EXPECT_EQ(displayIdentifier("foobar"), 0xbf9cf968u);
    EXPECT_EQ(displayIdentifier(""), 0u) << "no name, no identifier";
    EXPECT_NE(displayIdentifier("DUMMY0"), displayIdentifier("DUMMY1"));
}

TEST(ListDisplayDicts, DescribesEachDisplayInOrder) {
    DisplayInfo builtIn = display(11, 1512, 982, true);
    builtIn.name = "Built-in";
    builtIn.scaleFactor = 2;
    // Width and height stay in logical units and the pixel sizes are multiplied by the scale: 1512
    // × 2 = 3024 and 982 × 2 = 1964.
    EXPECT_EQ(listDisplayDicts({builtIn}, std::nullopt),
              (std::vector<Dict>{Dict{{"id", 11}, {"name", "Built-in"}, {"width", 1512}, {"height", 982},
                                      {"pixelWidth", 3024}, {"pixelHeight", 1964}, {"isMain", true},
                                      {"isExternal", false}, {"isPreferred", false}}}));

    // Halves round away from zero: 1.5 × 1001 = 1501.5.
    DisplayInfo odd = display(22, 1001, 601);
    odd.scaleFactor = 1.5;
    const std::vector<Dict> two = listDisplayDicts({builtIn, odd}, 22);
    EXPECT_EQ(two[1]["pixelWidth"], 1502);
    EXPECT_EQ(two[1]["pixelHeight"], 902);
    EXPECT_EQ(two[1]["isMain"], false);
    EXPECT_EQ(two[1]["isExternal"], true);
    EXPECT_EQ(two[1]["isPreferred"], true);
    EXPECT_EQ(two[0]["isPreferred"], false);

    // The first display is the main one even when the system names another.
    DisplayInfo secondPrimary = odd;
    // Both entries come out as main: the first by its place in the list, the second by its own
    // flag.
    secondPrimary.isPrimary = true;
    DisplayInfo first = builtIn;
    first.isPrimary = false;
    const std::vector<Dict> flagged = listDisplayDicts({first, secondPrimary}, std::nullopt);
    EXPECT_EQ(flagged[0]["isMain"], true);
    EXPECT_EQ(flagged[1]["isMain"], true);

    // 99 is the identifier of no display here, so no entry may be marked.
    for (const Dict& entry : listDisplayDicts({builtIn, odd}, 99)) EXPECT_EQ(entry["isPreferred"], false);
    // A display without an identifier is never the preferred one.
    EXPECT_EQ(listDisplayDicts({display(0, 800, 600)}, 0)[0]["isPreferred"], false);
    EXPECT_TRUE(listDisplayDicts({}, 5).empty());
}

TEST(AnnouncedDisplayDict, HoldsIdNameAndSize) {
    // The whole dictionary is compared, so an added key, such as a pixel size, would fail here.
    EXPECT_EQ(announcedDisplayDict(display(7, 1920, 1080)),
              (Dict{{"id", 7}, {"name", "D7"}, {"width", 1920}, {"height", 1080}}));
}

struct TargetRow {
    const char* name;
    std::vector<DisplayInfo> displays;
    // An index into displays, empty when the console's screen is not known; the choice then treats
    // the first display as the console's.
    std::optional<std::size_t> consoleScreen;
    // An identifier, not an index: in PreferredThird the value 3 leads to index 2. Zero stands for
    // no preference.
    std::optional<std::uint32_t> preferred;
    // The index of the chosen display and a flag. In this table the flag is true exactly where the
    // target is a different display from the console's.
    ProjectorTarget expected;
};

void PrintTo(const TargetRow& row, std::ostream* out) { *out << row.name; }

class ResolveProjectorTarget : public ::testing::TestWithParam<TargetRow> {};

TEST_P(ResolveProjectorTarget, ChoosesTheDisplayAndTheMode) {
    const TargetRow& row = GetParam();
    EXPECT_EQ(resolveProjectorTargetScreen(row.displays, row.consoleScreen, row.preferred), row.expected);
}

// Shared with the announcement table further down. Listed in this order, each identifier is one
// more than its index.
const DisplayInfo first = display(1, 1920, 1080, true);
const DisplayInfo second = display(2, 1920, 1080);
const DisplayInfo third = display(3, 1280, 720);

// An attached preferred display wins, even if the console is on it; otherwise the first display
// that is not the console's is taken. Preferred 9 is not attached, so the choice falls back to
// index 1. In AllShareTheConsoleId both identifiers are 0 and index 1 is still found, which works
// only if the console's display is told apart by index.
INSTANTIATE_TEST_SUITE_P(
    Displays, ResolveProjectorTarget,
    ::testing::Values(
        TargetRow{"NoDisplay", {}, std::nullopt, std::nullopt, {std::nullopt, false}},
        TargetRow{"OneDisplay", {first}, 0, std::nullopt, {0, false}},
        TargetRow{"OneDisplayPreferred", {first}, 0, 1, {0, false}},
        TargetRow{"ConsoleOnFirst", {first, second}, 0, std::nullopt, {1, true}},
        TargetRow{"ConsoleOnSecond", {first, second}, 1, std::nullopt, {0, true}},
        TargetRow{"NoConsoleCountsAsFirst", {first, second}, std::nullopt, std::nullopt, {1, true}},
        TargetRow{"PreferredIsConsoleDisplay", {first, second}, 0, 1, {0, false}},
        TargetRow{"PreferredThird", {first, second, third}, 0, 3, {2, true}},
        TargetRow{"PreferredNotAttached", {first, second, third}, 0, 9, {1, true}},
        TargetRow{"PreferredZeroIsNone", {first, second}, 1, 0, {0, true}},
        TargetRow{"AllShareTheConsoleId", {display(0, 800, 600), display(0, 800, 600)}, 0, std::nullopt, {1, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowedProjectorFrame, IsEightyPercentClampedAndCentred) {
    struct Row {
        const char* name;
        DisplayRect visible;
        DisplayRect expected;
    };
    // Laptop: 80% of 1440 × 875 is 1152 × 700, centred at x = (1440 - 1152) / 2 = 144 and y = 25 +
    // 87.5, cut to 112. The large screen's 3072 × 1728 is held to 1280 × 720. The small one's 480
    // × 320 is raised to 640 × 360, wider than the area itself, so x becomes (600 - 640) / 2 =
    // -20.
    const Row rows[] = {
        {"Laptop", {0, 25, 1440, 875}, {144, 112, 1152, 700}},
        {"LargeClampsToMaximum", {1920, 0, 3840, 2160}, {1920 + 1280, 720, 1280, 720}},
        {"SmallClampsToMinimum", {0, 0, 600, 400}, {-20, 20, 640, 360}},
        {"FullHd", {0, 0, 1920, 1080}, {320, 180, 1280, 720}},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, as the rows of a plain loop have no test names of
        // their own.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windowedProjectorFrame(row.visible), row.expected);
    }
}

TEST(DisplayHoldingMost, IsTheDisplayWithTheLargestPartOfTheWindow) {
    const auto at = [](std::uint32_t id, DisplayRect frame) {
        DisplayInfo display;
        display.id = id;
        display.frame = display.visibleFrame = frame;
        return display;
    };
    const DisplayInfo left = at(1, {0, 0, 1280, 720});
    const DisplayInfo right = at(2, {1280, 0, 1280, 720});
    const DisplayInfo below = at(3, {0, 720, 1920, 1080});
    struct Row {
        const char* name;
        DisplayRect window;
        std::optional<std::size_t> expected;
    };
    // The shared area decides. MostlyOnTheRight spans x 1000 to 2000, so 280 columns lie on the
    // left display and 720 on the right. MostlyBelow spans y 600 to 1300, with 120 rows above the
    // border at 720 and 580 below it. Touching an edge counts as no area, and a window that shares
    // no area with any display, or has none itself, gives no index.
    const Row rows[] = {
        {"WhollyOnTheLeft", {100, 100, 800, 600}, 0},
        {"WhollyOnTheRight", {1400, 100, 800, 600}, 1},
        {"AsLargeAsTheLeftTouchingTheRight", {0, 0, 1290, 720}, 0},
        {"MostlyOnTheRight", {1000, 0, 1000, 700}, 1},
        {"MostlyBelow", {0, 600, 1000, 700}, 2},
        {"EdgeToEdgeOnTheRight", {1280, 0, 1280, 720}, 1},
        {"OffEveryDisplay", {-900, -700, 800, 600}, std::nullopt},
        {"Empty", {100, 100, 0, 0}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(displayHoldingMost({left, right, below}, row.window), row.expected);
    }
}

TEST(ConsoleFirstSize, FitsTheWorkAreaWithItsMarginsDownToTheMinimum) {
    struct Row {
        const char* name;
        DisplayRect area;
        WindowSize margins;
        WindowSize expected;
    };
    // The expected size leaves out the margins. On 1280 × 720 with margins 52 and 99 it is 1228 ×
    // 621; larger areas stop at 1380 × 860, each side on its own. The minimum of 900 × 640
    // includes the margins, so on 800 × 600 the result is 900 - 52 = 848 by 640 - 99 = 541, more
    // than the screen can show.
    const Row rows[] = {
        {"LargeScreenGivesThePreferredSize", {0, 0, 1920, 1080}, {0, 47}, {1380, 860}},
        {"WaylandOutputWithShadowsAndTitleBar", {0, 0, 1280, 720}, {52, 99}, {1228, 621}},
        {"LaptopUnderX11", {0, 0, 1366, 768}, {0, 47}, {1366, 721}},
        {"WorkAreaLessAPanel", {0, 27, 1440, 873}, {0, 47}, {1380, 826}},
        // The minimum bounds the window with its margins, as the toolkit's
        // size hints do.
        {"TooSmallKeepsTheMinimum", {0, 0, 800, 600}, {52, 99}, {848, 541}},
        {"ExactlyTheMinimum", {0, 0, 900, 640}, {0, 0}, {900, 640}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(consoleFirstSize(row.area, row.margins), row.expected);
    }
}

TEST(DisplayToAnnounce, NamesAtMostOneNewDisplay) {
    struct Row {
        const char* name;
        std::vector<DisplayInfo> displays;
        std::set<std::uint32_t> known;
        std::optional<std::size_t> consoleScreen;
        std::optional<std::size_t> expected;
    };
    // A display is new when its identifier is not in known. Being new is not enough: the first in
    // the list, the one holding the console and an only display are passed over. In
    // NewDisplayIsTheFirst display 3 is new and the console is elsewhere, yet index 0 is not
    // announced.
    const Row rows[] = {
        {"ThirdPluggedIn", {first, second, third}, {1, 2}, 0, 2},
        {"TwoPluggedInAnnouncesTheFirst", {first, second, third}, {1}, 0, 1},
        {"Unplugged", {first}, {1, 2}, 0, std::nullopt},
        {"NothingNew", {first, second}, {1, 2}, 0, std::nullopt},
        {"NewDisplayIsTheFirst", {third, first}, {1}, 1, std::nullopt},
        {"NewDisplayHoldsTheConsole", {first, second}, {1}, 1, std::nullopt},
        {"OnlyOneDisplay", {second}, {1}, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(displayToAnnounce(row.displays, row.known, row.consoleScreen), row.expected);
    }
}

TEST(PreferredDisplayParam, ReadsNumbersAndDecimalStrings) {
    struct Row {
        const char* name;
        Dict params;
        std::uint32_t expected;
    };
    // Zero is the answer for whatever cannot be read, and the projector's choice takes it as no
    // preference. A string must be decimal to its last character and fit in 32 bits: 4294967296 is
    // 2^32, one too many. Numbers are converted instead of refused, so -1 wraps to 2^32 - 1 and
    // 3.9 loses its fraction.
    const Row rows[] = {
        {"Number", {{"displayId", 7}}, 7},
        {"DecimalString", {{"displayId", "42"}}, 42},
        {"IdWhenDisplayIdMissing", {{"id", 9}}, 9},
        {"DisplayIdWins", {{"displayId", 5}, {"id", 9}}, 5},
        {"NotDecimal", {{"displayId", "12x"}}, 0},
        {"Words", {{"displayId", "abc"}}, 0},
        {"StringBeyond32Bits", {{"displayId", "4294967296"}}, 0},
        {"NegativeNumberWraps", {{"displayId", -1}}, 4294967295u},
        {"FractionTruncated", {{"displayId", 3.9}}, 3},
        {"Boolean", {{"displayId", true}}, 0},
        {"Nothing", Dict::object(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(preferredDisplayParam(row.params), row.expected);
    }
}

}  // namespace
}  // namespace klv
