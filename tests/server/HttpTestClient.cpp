/*
 * Builds an HTTP/1.1 request as text, carries it over a blocking loopback socket and cuts the
 * bytes that come back into status line, header lines and body. The steps share no state: the text
 * from request goes into httpExchange, its result goes into parseResponse, and header then
 * searches the parsed lines. A response ends when the peer closes, so no Content-Length or chunked
 * framing is interpreted here.
 */
#include "server/HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace klv::test {

std::string httpExchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    std::size_t sent = 0;
    // send may take only part of the bytes, so each pass resumes after those already sent.
    // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a SIGPIPE, and
    // whatever the server answered before closing is still read below.
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string response;
    // Fixed once, after sending, so a slow trickle cannot stretch it: with 10 s allowed and a
    // chunk at 9 s, the next poll waits 1 s at most.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[65536];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        response.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return response;
}

std::string HttpResponse::header(std::string_view name) const {
    for (const std::string& line : headerLines) {
        // The size test makes line[name.size()] a valid index, and the colon keeps "Host" from
        // matching "Hostname: x". Case counts.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
            std::string value = line.substr(name.size() + 1);
            return value.starts_with(' ') ? value.substr(1) : value;
        }
    }
    return {};
}

HttpResponse parseResponse(const std::string& raw) {
    HttpResponse response;
    // With no blank line, npos makes the whole text the head and leaves the body empty.
    std::size_t headEnd = raw.find("\r\n\r\n");
    std::string head = raw.substr(0, headEnd);
    response.body = headEnd == std::string::npos ? std::string() : raw.substr(headEnd + 4);
    std::size_t start = 0;
    bool first = true;
    while (start <= head.size()) {
        std::size_t end = head.find("\r\n", start);
        std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first) {
            response.statusLine = line;
            first = false;
        } else {
            response.headerLines.push_back(line);
        }
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return response;
}

std::string request(std::string_view method, std::string_view target, std::uint16_t port,
                    const std::vector<std::string>& extraLines) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const std::string& line : extraLines) text += line + "\r\n";
    text += "\r\n";
    return text;
}

}  // namespace klv::test
