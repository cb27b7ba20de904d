/*
 * Runs a MainLoopWatch on a temporary report file and reads back its JSON lines, one for each
 * second of the wall clock. One test holds up the main loop and expects the stall in the report,
 * but no longer in the fourth line. The other gives a path whose directory does not exist.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <sstream>
#include <thread>

#include "common/Dict.h"
#include "common/MainLoopWatch.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

std::vector<Dict> reportLines(const std::filesystem::path& report) {
    std::istringstream text(test::readFile(report));
    std::vector<Dict> lines;
    // With exceptions off, a line that does not parse becomes a discarded value, which the
    // is_object check below then catches.
    for (std::string line; std::getline(text, line);) lines.push_back(Dict::parse(line, nullptr, false));
    return lines;
}

// The main loop is held up once for this long, 1.2 s after the watch starts.
constexpr int blockMs = 40;

TEST(MainLoopWatch, EachSecondGivesTheLongestTimeTheLoopDidNotTurn) {
    const test::TemporaryDirectory directory;
    const std::filesystem::path report = directory.path() / "stalls.jsonl";
    const MainLoopWatch watch(report);
    ASSERT_TRUE(watch.isWatching());
    g_timeout_add(1200, +[](gpointer) {
        // Sleeping inside a main loop callback keeps the loop's other sources waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
        return G_SOURCE_REMOVE;
    }, nullptr);
    // Four lines reach past the block: a watch started 0.9 s into a second is held up at 2.1 s,
    // inside the second that ends at 3, so lines[3] covers later time.
    ASSERT_TRUE(test::waitFor([&] { return reportLines(report).size() >= 4; }, 10s));

    const std::vector<Dict> lines = reportLines(report);
    double longest = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const Dict& line = lines[at];
        ASSERT_TRUE(line.is_object() && line["at"].is_number_integer() && line["longestStallMs"].is_number()) << line;
        EXPECT_EQ(line["at"].get<std::int64_t>() % 1000, 0) << "a second of the wall clock ends at " << line["at"];
        if (at > 0) {
            EXPECT_EQ(line["at"].get<std::int64_t>() - lines[at - 1]["at"].get<std::int64_t>(), 1000);
        }
        longest = std::max(longest, line["longestStallMs"].get<double>());
    }
    // One millisecond of slack: a measured 39 ms passes for the 40 ms block.
    EXPECT_GE(longest, blockMs - 1) << "the held-up loop was not seen";
    EXPECT_LT(longest, 1000);
    // The block came within the first three seconds' lines.
    EXPECT_LT(lines[3]["longestStallMs"].get<double>(), blockMs - 1) << "a later second still shows the block";
}

TEST(MainLoopWatch, WatchesNothingWithoutAReportFile) {
    const test::TemporaryDirectory directory;
    const MainLoopWatch watch(directory.path() / "missing" / "stalls.jsonl");
    EXPECT_FALSE(watch.isWatching());
}

}  // namespace
}  // namespace klv
