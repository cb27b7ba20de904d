#pragma once

// What every fuzz target shares: a scratch directory of its own and a check
// that stops the run on a broken promise, so libFuzzer keeps the input.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string_view>

namespace klv::fuzz {

inline void check(bool condition) {
    if (!condition) abort();
}

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A directory under the system's temporary directory, removed with its
// contents when the target ends.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "klv-fuzz-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace klv::fuzz
