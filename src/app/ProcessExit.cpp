/*
 * Lets one caller at most print the closing line, guarded by a flag that is never reset.
 */
#include "app/ProcessExit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace klv {
namespace {

std::atomic<bool> exitClaimed{false};

}  // namespace

bool printFinalLine(const std::string& line) {
    // The exchange reads and sets in one step, so two racing threads cannot both win.
    if (exitClaimed.exchange(true)) return false;
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return true;
}

void exitProcess(int status) {
    std::fflush(stdout);
    ::_exit(status);
}

void finishWithLine(const std::string& line, int status) {
    if (printFinalLine(line)) exitProcess(status);
}

}  // namespace klv
