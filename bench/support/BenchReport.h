#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klv::bench {

enum class Unit {
    secondsPerItem,  // the time of one call, one start
    bytes,           // a peak of memory
};

// The samples of one measured thing, in `unit`. A name starting with
// "Baseline" marks a baseline; any other names the baseline it is compared
// with and may carry the goal for that ratio.
struct Measurement {
    std::string name;
    Unit unit = Unit::secondsPerItem;
    std::vector<double> samples = {};
    std::string baseline = {};
    double maxRatio = 0;
};

double median(std::vector<double> values);

// The options these programs share with the Google Benchmark executables, so
// that scripts/run-benchmarks.sh runs every benchmark the same way:
// --benchmark_repetitions=N and --benchmark_out=FILE; others are ignored.
struct BenchOptions {
    int repetitions = 5;
    std::optional<std::filesystem::path> outFile;
};
BenchOptions parseBenchOptions(int argc, char** argv);

// Writes the medians in the JSON shape of Google Benchmark's aggregates, read
// by scripts/benchmark-ratios.py, and prints each median with its spread.
bool writeReport(const std::vector<Measurement>& measurements, const BenchOptions& options);

}  // namespace klv::bench
