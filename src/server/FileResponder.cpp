#include "server/FileResponder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "server/ContentTypes.h"
#include "server/HttpConnection.h"
#include "server/SimpleResponse.h"

namespace klv {
namespace {

// Below this size a copy costs less than setting up and tearing down a mapping.
constexpr std::int64_t smallestMappedFile = 256 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

class MappedFile {
public:
    MappedFile(void* data, std::size_t size) : data(data), size(size) {}
    ~MappedFile() { ::munmap(data, size); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    asio::const_buffer buffer() const { return asio::const_buffer(data, size); }

private:
    void* data;
    std::size_t size;
};

// Everything a response's buffers point into, kept until the send completes.
struct ResponseStorage {
    std::string head;
    std::string body;
    std::unique_ptr<MappedFile> mapped;
};

void sendNotFound(const std::shared_ptr<HttpConnection>& connection) {
    connection->sendDataAndClose(buildSimpleResponse("404 Not Found", "Not Found", "text/plain"));
}

// Head and body go out in one gathered send, without copying the body.
void sendStorage(const std::shared_ptr<HttpConnection>& connection, std::shared_ptr<ResponseStorage> storage) {
    std::vector<asio::const_buffer> buffers{asio::buffer(storage->head)};
    if (!storage->body.empty()) buffers.push_back(asio::buffer(storage->body));
    if (storage->mapped) buffers.push_back(storage->mapped->buffer());
    connection->sendDataAndClose(std::move(buffers), std::move(storage));
}

}  // namespace

std::string fileResponseHead(std::string_view mime, std::int64_t size, const std::optional<ByteRange>& range) {
    std::string head;
    head.reserve(256);
    head.append(range ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n");
    head.append("Content-Type: ").append(mime).append("\r\n");
    head.append("Content-Length: ").append(std::to_string(range ? range->length() : size)).append("\r\n");
    if (range) {
        head.append("Content-Range: bytes ")
            .append(std::to_string(range->start))
            .append("-")
            .append(std::to_string(range->end))
            .append("/")
            .append(std::to_string(size))
            .append("\r\n");
    }
    head.append("Accept-Ranges: bytes\r\n");
    head.append("Cache-Control: no-store\r\n");
    head.append("Connection: close\r\n\r\n");
    return head;
}

std::optional<std::string> readSlice(int fd, std::uint64_t offset, std::int64_t length) {
    if (length <= 0) return std::nullopt;
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(length));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

void serveFile(const std::shared_ptr<HttpConnection>& connection, const std::filesystem::path& file,
               std::string_view method, std::string_view rangeValue) {
    // Non-blocking, so that a FIFO placed in a served directory cannot stall
    // a server thread; it is refused below as not a regular file.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat attributes {};
    if (fd.get() < 0) {
        // A file that exists but cannot be opened is announced with its size
        // and sent without bytes, like one that vanishes while being read.
        if (::stat(file.c_str(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
            sendNotFound(connection);
            return;
        }
    } else if (::fstat(fd.get(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
        sendNotFound(connection);
        return;
    }
    const std::int64_t size = attributes.st_size;
    const std::optional<ByteRange> range = parseByteRange(rangeValue, size);

    auto storage = std::make_shared<ResponseStorage>();
    storage->head = fileResponseHead(contentTypeForFile(file.filename().string()), size, range);
    const bool wantsBody = method != "HEAD" && fd.get() >= 0;

    if (range) {
        // Only the asked slice is read, however large the file.
        if (wantsBody) {
            storage->body = readSlice(fd.get(), static_cast<std::uint64_t>(range->start), range->length())
                                .value_or(std::string());
        }
        sendStorage(connection, std::move(storage));
        return;
    }
    if (wantsBody && size >= smallestMappedFile) {
        void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd.get(), 0);
        if (data != MAP_FAILED) {
            storage->mapped = std::make_unique<MappedFile>(data, static_cast<std::size_t>(size));
            sendStorage(connection, std::move(storage));
            return;
        }
    }
    if (wantsBody) storage->body = readSlice(fd.get(), 0, size).value_or(std::string());
    sendStorage(connection, std::move(storage));
}

}  // namespace klv
