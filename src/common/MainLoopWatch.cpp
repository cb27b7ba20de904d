/*
 * Appends one line per second with the worst lateness of a 1 ms GLib timer. Each tick measures its
 * gap on the monotonic clock, so a change of the system time does not look like a stall, while the
 * wall clock decides when a second closes. If the report cannot be opened, no timer is added.
 */
#include "common/MainLoopWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace klv {

namespace {

constexpr guint tickMs = 1;
constexpr std::int64_t tickUs = tickMs * 1000;

std::int64_t wallClockMs() { return g_get_real_time() / 1000; }

}  // namespace

MainLoopWatch::MainLoopWatch(const std::filesystem::path& report) {
    reportFd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (reportFd < 0) {
        g_warning("The main loop watch cannot write %s", report.c_str());
        return;
    }
    lastTickUs = g_get_monotonic_time();
    secondEndsMs = (wallClockMs() / 1000 + 1) * 1000;
    timer = g_timeout_add(tickMs, onTick, this);
}

MainLoopWatch::~MainLoopWatch() {
    if (timer != 0) g_source_remove(timer);
    if (reportFd >= 0) ::close(reportFd);
}

gboolean MainLoopWatch::onTick(gpointer self) {
    static_cast<MainLoopWatch*>(self)->tick();
    return G_SOURCE_CONTINUE;
}

void MainLoopWatch::tick() {
    const std::int64_t nowUs = g_get_monotonic_time();
    // A tick 5000 us after the last one records a stall of 4000 us.
    longestStallUs = std::max(longestStallUs, nowUs - lastTickUs - tickUs);
    lastTickUs = nowUs;
    const std::int64_t nowMs = wallClockMs();
    if (nowMs < secondEndsMs) return;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "{\"at\":%lld,\"longestStallMs\":%.3f}\n",
                                     static_cast<long long>(secondEndsMs), longestStallUs / 1e3);
    // A short write loses one second's line, which the reader sees as missing.
    if (::write(reportFd, line, static_cast<std::size_t>(length)) != length) g_debug("main loop watch: short write");
    longestStallUs = 0;
    // Counted from now, not from the old end: after a stall from before 13000 to 15200 the next
    // end is 16000, and the seconds between get no line.
    secondEndsMs = (nowMs / 1000 + 1) * 1000;
}

}  // namespace klv
