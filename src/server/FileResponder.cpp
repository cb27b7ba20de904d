#include "server/FileResponder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "server/ContentTypes.h"
#include "server/FileDescriptor.h"
#include "server/HttpConnection.h"
#include "server/SimpleResponse.h"

namespace klv {
namespace {

// Up to this size a body is read and sent together with its head in one
// write; larger ones go from the page cache to the socket by sendfile.
constexpr std::int64_t largestReadBody = 64 * 1024;

void sendNotFound(const std::shared_ptr<HttpConnection>& connection) {
    connection->sendDataAndClose(buildSimpleResponse("404 Not Found", "Not Found", "text/plain"));
}

// Head and body leave in one gathered write, without copying them together.
void sendHeadAndSlice(const std::shared_ptr<HttpConnection>& connection, std::string head,
                      std::optional<std::string> slice) {
    auto storage = std::make_shared<std::pair<std::string, std::string>>(std::move(head),
                                                                        std::move(slice).value_or(std::string()));
    std::vector<asio::const_buffer> buffers{asio::buffer(storage->first), asio::buffer(storage->second)};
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
    std::string bytes(static_cast<std::size_t>(length), '\0');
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
        if (errno == ENOENT || ::stat(file.c_str(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
            sendNotFound(connection);
            return;
        }
    } else if (::fstat(fd.get(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
        sendNotFound(connection);
        return;
    }
    const std::int64_t size = attributes.st_size;
    const std::optional<ByteRange> range = parseByteRange(rangeValue, size);
    std::string head = fileResponseHead(contentTypeForFile(file.filename().string()), size, range);

    if (method == "HEAD" || fd.get() < 0) {
        connection->sendDataAndClose(std::move(head));
        return;
    }
    // A range answer reads or sends only its slice, however large the file.
    const std::int64_t start = range ? range->start : 0;
    const std::int64_t length = range ? range->length() : size;
    if (length <= largestReadBody) {
        sendHeadAndSlice(connection, std::move(head), readSlice(fd.get(), static_cast<std::uint64_t>(start), length));
        return;
    }
    connection->sendHeadAndFileAndClose(std::move(head), std::move(fd), start, length);
}

}  // namespace klv
