/*
 * Finds the static files by probing candidate directories for the console page, and finds the
 * executable through procfs.
 */
#include "app/WebRoot.h"

namespace klv {
namespace {

bool holdsConsolePage(const std::filesystem::path& directory) {
    // With the error code overload, a missing or unreadable directory counts as no match instead
    // of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(directory / "visuals.html", error);
}

}  // namespace

std::filesystem::path resolveWebRoot(const std::filesystem::path& executableDir,
                                     const std::filesystem::path& workingDir) {
    for (const std::filesystem::path& packaged :
         {executableDir / ".." / "share" / "klv-varar" / "web", executableDir / "web"}) {
        // Removes the ".." textually, so `bin/../share` becomes `share`, without resolving
        // symbolic links.
        if (holdsConsolePage(packaged)) return packaged.lexically_normal();
    }
    if (holdsConsolePage(workingDir)) return workingDir;
    return executableDir;
}

std::filesystem::path executableDirectory() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the working directory stands in for the executable's.
    if (error) return std::filesystem::current_path(error);
    return executable.parent_path();
}

}  // namespace klv
