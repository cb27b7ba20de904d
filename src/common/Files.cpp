/*
 * Reads and writes whole files through POSIX calls, and clears away temporaries whose writers have
 * died. An atomic write fills a uniquely named temporary in the target's own directory, syncs it
 * and renames it over the target, so whoever opens the target gets either the old content or the
 * new. The temporary's name carries the writer's pid, which removeStaleTemporaries reads back to
 * find leftovers. The format in temporaryName and the parser in temporaryWriter must therefore
 * change together.
 */
#include "common/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <random>
#include <sstream>

#include "common/UnicodeText.h"

namespace klv {
namespace {

constexpr std::string_view temporaryMarker = ".tmp-";

// The longest file name the directory's file system takes.
std::size_t longestName(const std::filesystem::path& directory) {
    // pathconf gives -1 both on failure and when there is no fixed limit; either way NAME_MAX is
    // used.
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// "." + target name + ".tmp-" + writer's pid + "-" + counter + "-" + random hex.
// The target name is cut (at a UTF-8 character boundary) when the whole would
// be longer than `longest` bytes, so any name that fits gets a temporary that fits.
std::string temporaryName(const std::filesystem::path& target, std::size_t longest) {
    // The counter separates calls and threads within one process, and the random part helps when a
    // later process gets the same pid.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    std::ostringstream suffix;
    suffix << temporaryMarker << ::getpid() << '-' << counter++ << '-' << std::hex << random();
    const std::string tail = suffix.str();
    std::string name = target.filename().string();
    // The 1 is for the leading dot. With a limit of 255 and a 30-byte tail, 224 bytes of the name
    // fit, since 1 + 224 + 30 = 255.
    const std::size_t room = longest > tail.size() + 2 ? longest - tail.size() - 1 : 1;
    // At least one byte of the name stays, whole characters where it can.
    if (name.size() > room) name.resize(std::max<std::size_t>(utf8CharacterStart(name, room), 1));
    return '.' + name + tail;
}

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isLowerHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The writer's pid when `name` is one of temporaryName's.
std::optional<pid_t> temporaryWriter(std::string_view name) {
    // Searches from the end because the target's own name may contain the marker.
    // ".show.tmp-42-7-1f" yields pid 42.
    const std::size_t marker = name.rfind(temporaryMarker);
    // A marker below index 2 would leave no name byte after the dot, which temporaryName does not
    // produce.
    if (name.size() < 2 || name.front() != '.' || marker == std::string_view::npos || marker < 2) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(marker + temporaryMarker.size());
    const std::size_t firstDash = rest.find('-');
    const std::size_t secondDash = firstDash == std::string_view::npos ? firstDash : rest.find('-', firstDash + 1);
    if (secondDash == std::string_view::npos) return std::nullopt;
    const std::string_view pidText = rest.substr(0, firstDash);
    if (!isDigits(pidText) || !isDigits(rest.substr(firstDash + 1, secondDash - firstDash - 1)) ||
        !isLowerHex(rest.substr(secondDash + 1))) {
        return std::nullopt;
    }
    pid_t pid = 0;
    // A number too large for pid_t is reported as an error rather than wrapped. Zero is refused
    // too, because kill would take it as the caller's process group.
    const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (error != std::errc() || end != pidText.data() + pidText.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 only probes. A process of another user fails with EPERM, which still means it exists.
bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Compares text only and follows no symbolic links. Normalizing first means "/vault/../x" is
// compared as "/x" and is not inside "/vault".
bool liesInside(const std::filesystem::path& candidate, const std::filesystem::path& directory) {
    std::string base = directory.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // The closing slash keeps "/vault2/a" from counting as inside "/vault".
    if (base.back() != '/') base += '/';
    return candidate.lexically_normal().string().starts_with(base);
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    // Close-on-exec, so a helper process started meanwhile holds no file of ours.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    struct stat status {};
    // Opening a directory read-only succeeds, so it has to be turned away here.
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
    // A failed read discards what came before it, while an empty file gives an empty string rather
    // than nullopt.
    if (!ok) return std::nullopt;
    return content;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int createTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary) {
    if (target.filename().empty()) {
        errno = EISDIR;
        return -1;
    }
    // The temporary must share the target's file system, since rename cannot cross to another. A
    // bare file name has no parent, hence ".".
    const std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
    const std::size_t longest = longestName(directory);
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = directory / temporaryName(target, longest);
        // Mode 0666 lets the process umask decide, as for any new file.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; other failures go back at once with
        // errno set for the caller.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// On success, failure is left untouched, so callers should go by the return value.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::error_code* failure) {
    const auto fail = [failure](int error) {
        if (failure != nullptr) *failure = std::error_code(error, std::generic_category());
        return false;
    };
    std::filesystem::path temporary;
    const int fd = createTemporaryBeside(target, temporary);
    if (fd < 0) return fail(errno);
    int error = 0;
    // Syncing before the rename keeps the target's name from pointing at data that has not reached
    // the disk. errno is kept now because close may change it.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    // Takes rename's errno before unlink can overwrite it.
    if (error == 0) error = errno;
    ::unlink(temporary.c_str());
    return fail(error);
}

std::size_t removeStaleTemporaries(const std::filesystem::path& directory) {
    std::size_t removed = 0;
    std::error_code error;
    // An unreadable directory or an error midway ends the loop, and the count so far is returned.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::optional<pid_t> writer = temporaryWriter(it->path().filename().string());
        // Another thread of this process may still be writing its temporary. A dead writer's file
        // also stays while some other process holds the same pid.
        if (!writer || *writer == ::getpid() || !processIsGone(*writer)) continue;
        std::error_code statusError;
        if (!it->is_regular_file(statusError) || statusError) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace klv
