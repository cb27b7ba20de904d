#include "common/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <sstream>

namespace klv {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    std::ostringstream name;
    name << '.' << target.filename().string() << ".tmp-" << ::getpid() << '-' << counter++ << '-'
         << std::hex << random();
    return name.str();
}

}  // namespace

bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool liesInside(const std::filesystem::path& candidate, const std::filesystem::path& directory) {
    std::string base = directory.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.back() != '/') base += '/';
    return candidate.lexically_normal().string().starts_with(base);
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    // Close-on-exec, so a helper process started meanwhile holds no file of ours.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return content;
}

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    if (target.filename().empty()) return false;
    const std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = directory / temporaryName(target);
        // Mode 0666 lets the process umask decide, as for any new file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace klv
