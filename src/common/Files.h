#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace klv {

// Whether something exists at `path` (a broken symbolic link does not).
bool pathExists(const std::filesystem::path& path);

// Whether `candidate`, normalised lexically, lies inside `directory` (also
// normalised), at any depth; the directory itself does not count. Symbolic
// links are not followed.
bool liesInside(const std::filesystem::path& candidate, const std::filesystem::path& directory);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`; false, with errno set, when a write fails.
bool writeAll(int fd, std::string_view bytes);

// Creates a new temporary file beside `target`, named as writeFileAtomically
// names its own (so removeStaleTemporaries clears it after a crash), and opens
// it for writing, closed on exec. Returns its descriptor and sets `temporary`,
// or returns -1 with errno set.
int createTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary);

// Writes `bytes` to a temporary file in the target's directory (named so that
// it fits the file system whenever `target`'s name does), flushes it to disk
// and renames it over `target`, so a reader sees the old file or the new one,
// never a part. Returns false (and leaves no temporary file) on failure;
// `failure`, when given, then holds why (no space, a read-only disk...).
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::error_code* failure = nullptr);

// Removes, directly inside `directory`, the temporary files writeFileAtomically
// left behind when its process died between creating and renaming them. A
// temporary of a process still running is kept; no other file is touched.
// Returns how many were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& directory);

}  // namespace klv
