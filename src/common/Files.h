#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klv {

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes `bytes` to a temporary file in the target's directory, flushes it to
// disk and renames it over `target`, so a reader sees the old file or the new
// one, never a part. Returns false (and leaves no temporary file) on failure.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace klv
