#pragma once

#include <glib.h>

#include <cstdint>
#include <filesystem>

namespace klv {

// Measures how long the default main loop goes without turning: a timer on
// it is due every millisecond, and each gap between two of its runs beyond
// that millisecond is a stall of the loop, however it was spent (a handler,
// a file write, a page's bridge call). The longest stall of each second of
// the wall clock is appended to `report` as a JSON line
// {"at":<end of the second, ms since the epoch>,"longestStallMs":<ms>}, for
// a benchmark or a technician to read while the show runs.
class MainLoopWatch {
public:
    explicit MainLoopWatch(const std::filesystem::path& report);
    ~MainLoopWatch();
    MainLoopWatch(const MainLoopWatch&) = delete;
    MainLoopWatch& operator=(const MainLoopWatch&) = delete;

    // Whether the report file could be opened; without it nothing is watched.
    bool isWatching() const { return timer != 0; }

private:
    static gboolean onTick(gpointer self);
    void tick();

    int reportFd = -1;
    guint timer = 0;
    std::int64_t lastTickUs = 0;  // monotonic
    std::int64_t secondEndsMs = 0;  // wall clock
    std::int64_t longestStallUs = 0;
};

}  // namespace klv
