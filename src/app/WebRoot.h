#pragma once

#include <filesystem>

namespace klv {

// The directory of the console's static files, first match wins:
// <exe dir>/../share/klv-varar/web (installed) and <exe dir>/web (build tree),
// each when it holds "visuals.html"; then the working directory when it holds
// "visuals.html"; otherwise the executable's own directory, unchecked.
std::filesystem::path resolveWebRoot(const std::filesystem::path& executableDir,
                                     const std::filesystem::path& workingDir);

// The directory of the running executable.
std::filesystem::path executableDirectory();

}  // namespace klv
