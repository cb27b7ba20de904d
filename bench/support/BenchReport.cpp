#include "support/BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "common/Dict.h"

namespace klv::bench {

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

BenchOptions parseBenchOptions(int argc, char** argv) {
    BenchOptions options;
    constexpr std::string_view repetitionsFlag = "--benchmark_repetitions=";
    constexpr std::string_view outFlag = "--benchmark_out=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(repetitionsFlag)) {
            options.repetitions = std::max(1, std::atoi(argv[i] + repetitionsFlag.size()));
        } else if (argument.starts_with(outFlag)) {
            options.outFile = std::filesystem::path(argument.substr(outFlag.size()));
        }
    }
    return options;
}

bool writeReport(const std::vector<Measurement>& measurements, const BenchOptions& options) {
    Dict benchmarks = Dict::array();
    for (const Measurement& measurement : measurements) {
        if (measurement.samples.empty()) continue;
        const auto [lowest, highest] = std::minmax_element(measurement.samples.begin(), measurement.samples.end());
        const double middle = median(measurement.samples);
        Dict entry{{"name", measurement.name + "_median"},
                   {"run_name", measurement.name},
                   {"run_type", "aggregate"},
                   {"aggregate_name", "median"},
                   {"repetitions", measurement.samples.size()}};
        if (measurement.unit == Unit::bytes) {
            constexpr double mebibyte = 1024.0 * 1024.0;
            std::printf("%s: median %.1f MiB over %zu samples (%.1f to %.1f)\n", measurement.name.c_str(),
                        middle / mebibyte, measurement.samples.size(), *lowest / mebibyte, *highest / mebibyte);
            entry["bytes"] = middle;
        } else {
            std::printf("%s: median %.3f ms per item over %zu samples (%.3f to %.3f)\n", measurement.name.c_str(),
                        middle * 1e3, measurement.samples.size(), *lowest * 1e3, *highest * 1e3);
            entry["real_time"] = middle * 1e9;
            entry["time_unit"] = "ns";
        }
        if (!measurement.baseline.empty()) entry["baseline"] = measurement.baseline;
        if (measurement.maxRatio > 0) entry["maxRatio"] = measurement.maxRatio;
        benchmarks.push_back(std::move(entry));
    }
    std::fflush(stdout);
    if (!options.outFile) return true;
    std::ofstream out(*options.outFile);
    out << Dict{{"benchmarks", benchmarks}}.dump(2) << '\n';
    return static_cast<bool>(out);
}

}  // namespace klv::bench
