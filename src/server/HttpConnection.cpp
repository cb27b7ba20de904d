#include "server/HttpConnection.h"

#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "server/HttpHead.h"
#include "server/SimpleResponse.h"

namespace klv {
namespace {

// One sendfile call moves at most this much, so a large file does not hold a
// server thread while other connections wait.
constexpr std::int64_t maxSendfileChunk = 1 << 20;

void discardPendingBrokenPipe() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    const timespec noWait{};
    while (::sigtimedwait(&brokenPipe, nullptr, &noWait) == SIGPIPE) {
    }
}

constexpr std::string_view terminator = "\r\n\r\n";
// After the response, unread request bytes would make the kernel reset the
// connection and the peer could lose the answer; when the peer may still be
// sending, read and discard for a short while, as web servers do on a
// lingering close.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr std::size_t maxDrainedBytes = 1 << 20;

}  // namespace

HttpConnection::HttpConnection(const asio::any_io_executor& executor, int acceptedSocket, bool isLanOnly,
                               std::uint16_t localPort, std::chrono::milliseconds headTimeout,
                               const RequestHandler& handler)
    : waitFreeSocket(acceptedSocket),
      socket(executor),
      lingerTimer(executor),
      headTimer(executor),
      isLanOnly(isLanOnly),
      localPort_(localPort),
      headTimeout(headTimeout),
      handler(handler) {}

void HttpConnection::start() {
    ssize_t received = -1;
    do {
        received = ::recv(waitFreeSocket.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        readMore();
        return;
    }
    if (received < 0) {
        onReceived(asio::error_code(errno, asio::system_category()), 0);
        return;
    }
    onReceived(received == 0 ? asio::error::eof : asio::error_code(), static_cast<std::size_t>(received));
}

// False when the connection is closed already, or the reactor refused it.
bool HttpConnection::joinReactor() {
    if (socket.is_open()) return true;
    if (waitFreeSocket.get() < 0) return false;
    asio::error_code error;
    socket.assign(asio::ip::tcp::v4(), waitFreeSocket.get(), error);
    if (error) {
        closeNow();
        return false;
    }
    waitFreeSocket.release();
    return true;
}

void HttpConnection::readMore() {
    if (!joinReactor()) return;
    if (!headerEnd && !headTimerArmed) {
        headTimerArmed = true;
        headTimer.expires_after(headTimeout);
        headTimer.async_wait([self = shared_from_this()](const asio::error_code& error) {
            if (error != asio::error::operation_aborted && !self->headerEnd) self->closeNow();
        });
    }
    socket.async_read_some(asio::buffer(chunk),
                           [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                               self->onReceived(error, length);
                           });
}

void HttpConnection::onReceived(const asio::error_code& error, std::size_t length) {
    // Only the peer's orderly end of sending lets a partial request be
    // answered; a reset, or a read aborted by stop(), leaves it unanswered.
    if (error && error != asio::error::eof) {
        closeNow();
        return;
    }
    const std::size_t previousSize = buffer.size();
    if (length > 0) buffer.append(chunk.data(), length);

    if (!headerEnd) {
        // Only the new bytes and the three before them can complete a terminator.
        std::size_t searchFrom = previousSize >= 3 ? previousSize - 3 : 0;
        std::size_t found = buffer.find(terminator, searchFrom);
        if (found != std::string::npos) {
            headTimer.cancel();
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
        // A request that ends exactly here leaves nothing to drain.
        peerMaySendMore = buffer.size() > bodyStart + bodyLength;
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
    peerMaySendMore = error != asio::error::eof;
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
    // this connection's executor.
    asio::dispatch(socket.get_executor(), [self = shared_from_this(), buffers = std::move(buffers),
                                           keepAlive = std::move(keepAlive)]() mutable {
        // A socket outside the reactor sends what it takes at once; only the
        // rest waits in the reactor.
        if (!self->socket.is_open()) {
            if (self->waitFreeSocket.get() < 0) return;  // closed meanwhile
            if (!self->sendWithoutWaiting(buffers) || !self->joinReactor()) return;
        }
        asio::async_write(self->socket, buffers,
                          [self, keepAlive = std::move(keepAlive)](const asio::error_code& error, std::size_t) {
                              self->finishResponse(error);
                          });
    });
}

asio::error_code HttpConnection::sendOutsideReactor(const std::vector<asio::const_buffer>& buffers, int flags,
                                                   std::size_t& sent) {
    std::vector<iovec> pieces;
    for (const asio::const_buffer& piece : buffers) {
        pieces.push_back(iovec{const_cast<void*>(piece.data()), piece.size()});
    }
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = pieces.size();
    ssize_t result = -1;
    do {
        result = ::sendmsg(waitFreeSocket.get(), &message, flags | MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    sent = result > 0 ? static_cast<std::size_t>(result) : 0;
    if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return asio::error_code(errno, asio::system_category());
    return {};
}

bool HttpConnection::sendWithoutWaiting(std::vector<asio::const_buffer>& buffers) {
    std::size_t skipped = 0;
    if (const asio::error_code error = sendOutsideReactor(buffers, 0, skipped)) {
        finishResponse(error);
        return false;
    }
    std::vector<asio::const_buffer> rest;
    for (const asio::const_buffer& piece : buffers) {
        if (skipped >= piece.size()) {
            skipped -= piece.size();
        } else {
            rest.push_back(piece + skipped);
            skipped = 0;
        }
    }
    if (rest.empty()) {
        finishResponse({});
        return false;
    }
    buffers = std::move(rest);
    return true;
}

void HttpConnection::sendHeadAndFileAndClose(std::string head, FileDescriptor file, std::int64_t offset,
                                             std::int64_t length) {
    asio::dispatch(socket.get_executor(), [self = shared_from_this(), head = std::move(head), file = std::move(file),
                                           offset, length]() mutable {
        if (!self->socket.is_open() && self->waitFreeSocket.get() < 0) return;  // closed meanwhile
        self->responseHead = std::move(head);
        self->responseFile = std::move(file);
        self->fileOffset = offset;
        self->fileRemaining = length;
        if (self->socket.is_open()) {
            self->sendHeadFrom(0);
            return;
        }
        // A socket outside the reactor takes the head and as much of the file
        // as fits its buffer at once; it joins the reactor only to wait.
        std::size_t sent = 0;
        const int flags = self->fileRemaining > 0 ? MSG_MORE : 0;
        if (const asio::error_code error = self->sendOutsideReactor({asio::buffer(self->responseHead)}, flags, sent)) {
            self->finishResponse(error);
            return;
        }
        if (sent < self->responseHead.size()) {
            if (self->joinReactor()) self->sendHeadFrom(sent);
            return;
        }
        self->sendFileRest();
    });
}

void HttpConnection::sendHeadFrom(std::size_t sent) {
    // MSG_MORE lets the kernel put the head and the first file bytes into
    // one segment.
    socket.async_send(asio::buffer(responseHead) + sent, fileRemaining > 0 ? MSG_MORE : 0,
                      [self = shared_from_this(), sent](const asio::error_code& error, std::size_t length) {
                          if (error) {
                              self->closeNow();
                              return;
                          }
                          if (sent + length < self->responseHead.size()) {
                              self->sendHeadFrom(sent + length);
                              return;
                          }
                          self->sendFileRest();
                      });
}

void HttpConnection::sendFileRest() {
    // The socket was accepted non-blocking, in the reactor or outside it.
    const int target = socket.is_open() ? socket.native_handle() : waitFreeSocket.get();
    asio::error_code error;
    while (!error && fileRemaining > 0) {
        off_t offset = static_cast<off_t>(fileOffset);
        ssize_t sent = ::sendfile(target, responseFile.get(), &offset,
                                  static_cast<std::size_t>(std::min<std::int64_t>(fileRemaining, maxSendfileChunk)));
        if (sent > 0) {
            fileOffset = offset;
            fileRemaining -= sent;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!joinReactor()) return;
            socket.async_wait(asio::socket_base::wait_write,
                              [self = shared_from_this()](const asio::error_code& waitError) {
                                  if (waitError) {
                                      self->closeNow();
                                      return;
                                  }
                                  self->sendFileRest();
                              });
            return;
        } else {
            // The file ended early, or the peer went away; a SIGPIPE raised
            // for the latter is blocked on this thread and dropped here.
            error = sent == 0 ? asio::error::eof : asio::error_code(errno, asio::system_category());
            discardPendingBrokenPipe();
        }
    }
    finishResponse(error);
}

void HttpConnection::finishResponse(const asio::error_code& error) {
    if (error || !peerMaySendMore) {
        closeNow();
        return;
    }
    drainUntilPeerCloses();
}

void HttpConnection::drainUntilPeerCloses() {
    if (!joinReactor()) return;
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
    headTimer.cancel();
    lingerTimer.cancel();
    waitFreeSocket = FileDescriptor();
    asio::error_code ignored;
    socket.close(ignored);
}

}  // namespace klv
