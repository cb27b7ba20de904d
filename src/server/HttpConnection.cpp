#include "server/HttpConnection.h"

#include "server/HttpHead.h"
#include "server/SimpleResponse.h"

namespace klv {
namespace {

constexpr std::string_view terminator = "\r\n\r\n";
// After the response, unread request bytes would make the kernel reset the
// connection and the peer could lose the answer; read and discard them for a
// short while, as web servers do on a lingering close.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr std::size_t maxDrainedBytes = 1 << 20;

}  // namespace

namespace {

std::uint16_t localPortOf(const asio::ip::tcp::socket& socket) {
    asio::error_code error;
    asio::ip::tcp::endpoint endpoint = socket.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, bool isLanOnly, const RequestHandler& handler)
    : socket(std::move(socket)),
      lingerTimer(this->socket.get_executor()),
      isLanOnly(isLanOnly),
      localPort_(localPortOf(this->socket)),
      handler(handler) {}

void HttpConnection::start() { readMore(); }

void HttpConnection::readMore() {
    socket.async_read_some(asio::buffer(chunk),
                           [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                               self->onReceived(error, length);
                           });
}

void HttpConnection::onReceived(const asio::error_code& error, std::size_t length) {
    const std::size_t previousSize = buffer.size();
    if (length > 0) buffer.append(chunk.data(), length);

    if (!headerEnd) {
        // Only the new bytes and the three before them can complete a terminator.
        std::size_t searchFrom = previousSize >= 3 ? previousSize - 3 : 0;
        std::size_t found = buffer.find(terminator, searchFrom);
        if (found != std::string::npos) {
            headerEnd = found;
            bodyStart = found + terminator.size();
            contentLength = parseContentLength(std::string_view(buffer).substr(0, found));
            if (contentLength > maxContentLength) {
                sendDataAndClose(buildSimpleResponse("413 Payload Too Large", "Payload Too Large", "text/plain"));
                return;
            }
        }
    }

    if (headerEnd && buffer.size() >= bodyStart &&
        static_cast<std::int64_t>(buffer.size() - bodyStart) >= contentLength) {
        std::size_t bodyLength = contentLength < 1 ? 0 : static_cast<std::size_t>(contentLength);
        dispatchRequest(std::string_view(buffer).substr(bodyStart, bodyLength));
        return;
    }

    // asio reports the peer's half-close as the error `eof`.
    if (!error && buffer.size() <= maxBufferedRequest) {
        readMore();
        return;
    }

    if (!headerEnd) {
        cancel();
        return;
    }
    std::string_view body = buffer.size() > bodyStart ? std::string_view(buffer).substr(bodyStart) : std::string_view();
    dispatchRequest(body);
}

void HttpConnection::dispatchRequest(std::string_view body) {
    handler(shared_from_this(), std::string_view(buffer).substr(0, *headerEnd), body, isLanOnly);
}

void HttpConnection::sendDataAndClose(std::string bytes) {
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    std::vector<asio::const_buffer> buffers{asio::buffer(*owned)};
    sendDataAndClose(std::move(buffers), owned);
}

void HttpConnection::sendDataAndClose(std::vector<asio::const_buffer> buffers, std::shared_ptr<const void> keepAlive) {
    // The response may be produced on any server thread; the send starts on
    // this connection's strand.
    asio::dispatch(socket.get_executor(), [self = shared_from_this(), buffers = std::move(buffers),
                                           keepAlive = std::move(keepAlive)]() mutable {
        asio::async_write(self->socket, buffers,
                          [self, keepAlive = std::move(keepAlive)](const asio::error_code& error, std::size_t) {
                              if (error) {
                                  self->closeNow();
                                  return;
                              }
                              self->drainUntilPeerCloses();
                          });
    });
}

void HttpConnection::drainUntilPeerCloses() {
    asio::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    lingerTimer.expires_after(lingerTime);
    lingerTimer.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error != asio::error::operation_aborted) self->closeNow();
    });
    discardIncoming();
}

void HttpConnection::discardIncoming() {
    socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](const asio::error_code& error,
                                                                            std::size_t length) {
        self->drainedBytes += length;
        if (error || self->drainedBytes > maxDrainedBytes) {
            self->lingerTimer.cancel();
            self->closeNow();
            return;
        }
        self->discardIncoming();
    });
}

void HttpConnection::cancel() {
    asio::dispatch(socket.get_executor(), [self = shared_from_this()] { self->closeNow(); });
}

void HttpConnection::closeNow() {
    asio::error_code ignored;
    socket.close(ignored);
}

}  // namespace klv
