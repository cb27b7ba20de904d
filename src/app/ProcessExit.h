#pragma once

#include <string>

namespace klv {

// A self-test run ends in exactly one way: the first path to claim the exit
// prints its line; later ones print nothing. Returns whether this call won.
bool printFinalLine(const std::string& line);

// Flushes standard output and ends the process at once, without running
// static destructors while web engine and server threads may still run.
[[noreturn]] void exitProcess(int status);

// printFinalLine, then exitProcess when the line was printed.
void finishWithLine(const std::string& line, int status);

}  // namespace klv
