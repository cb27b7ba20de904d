#pragma once

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/FileDescriptor.h"

namespace klv {

// One accepted connection carrying exactly one request. It reads until the
// head and the announced body are complete (or the peer stops), hands them to
// the request handler, sends one response and closes.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    using RequestHandler = std::function<void(const std::shared_ptr<HttpConnection>& connection,
                                              std::string_view head, std::string_view body, bool isLanOnly)>;

    static constexpr std::size_t maxReceive = 16384;
    static constexpr std::int64_t maxContentLength = 65536;
    static constexpr std::size_t maxBufferedRequest = 131072;

    // `acceptedSocket` is a non-blocking TCP socket, owned from here on.
    // `executor` must run one handler at a time (a strand, or an io_context
    // run by one thread): the read loop, the send and the closing timer then
    // never run at the same time. A peer that has not sent a whole head within
    // `headTimeout` is dropped without an answer, so idle sockets cannot pile
    // up and use every descriptor.
    HttpConnection(const asio::any_io_executor& executor, int acceptedSocket, bool isLanOnly, std::uint16_t localPort,
                   std::chrono::milliseconds headTimeout, const RequestHandler& handler);
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start();

    // Sends `bytes` as the final content and closes once they are out.
    void sendDataAndClose(std::string bytes);
    // The same for a response in several pieces; `keepAlive` owns the memory
    // the buffers point into until the send has completed.
    void sendDataAndClose(std::vector<asio::const_buffer> buffers, std::shared_ptr<const void> keepAlive);

    // Sends `head`, then `length` bytes of `file` from `offset`, and closes.
    // The kernel copies the file from the page cache to the socket, so the
    // bytes never pass through this process. A file that turns out shorter
    // ends the response early. Runs only on threads that block SIGPIPE.
    void sendHeadAndFileAndClose(std::string head, FileDescriptor file, std::int64_t offset, std::int64_t length);

    // Closes without an answer (or cuts one short) and stops the closing
    // timer. Any thread.
    void cancel();

    // The port the connection was accepted on.
    std::uint16_t localPort() const { return localPort_; }

private:
    bool joinReactor();
    // Sends what the socket outside the reactor takes now and counts it in
    // `sent` (0 when it takes nothing yet); an error only when the send failed.
    asio::error_code sendOutsideReactor(const std::vector<asio::const_buffer>& buffers, int flags, std::size_t& sent);
    // Sends what the socket takes now, outside the reactor, and leaves the
    // rest in `buffers`; false once the response is finished (all sent, or
    // the send failed).
    bool sendWithoutWaiting(std::vector<asio::const_buffer>& buffers);
    void readMore();
    void onReceived(const asio::error_code& error, std::size_t length);
    void dispatchRequest(std::string_view body);
    void sendHeadFrom(std::size_t sent);
    void sendFileRest();
    void finishResponse(const asio::error_code& error);
    void drainUntilPeerCloses();
    void discardIncoming();
    void closeNow();

    // Most requests arrive whole with their connection and most answers fit
    // the socket's send buffer: such a connection is read and answered at
    // once, and the socket joins the reactor (in `socket`) only when it has
    // to wait.
    FileDescriptor waitFreeSocket;
    asio::ip::tcp::socket socket;
    asio::steady_timer lingerTimer;
    asio::steady_timer headTimer;
    const bool isLanOnly;
    const std::uint16_t localPort_;
    const std::chrono::milliseconds headTimeout;
    const RequestHandler& handler;
    std::string buffer;
    bool headTimerArmed = false;
    std::optional<std::size_t> headerEnd;
    std::size_t bodyStart = 0;
    std::int64_t contentLength = 0;
    std::array<char, maxReceive> chunk;  // only read where a receive wrote
    bool peerMaySendMore = true;  // false once the whole request and nothing after it was read
    std::string responseHead;
    FileDescriptor responseFile;
    std::int64_t fileOffset = 0;
    std::int64_t fileRemaining = 0;
    std::size_t drainedBytes = 0;
};

}  // namespace klv
