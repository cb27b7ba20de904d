/*
 * Drives a benchmark page through rounds in one of two child processes and polls for its reports.
 * The host variant sends HTTP to the port its process listens on, one connection per request; the
 * bare variant parses the last line its process printed. A failed request or unreadable text
 * becomes a value that is not an object, which awaitReport takes as no report yet, so the wait
 * goes on to the next poll.
 */
#include "support/PageRunner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

namespace klv::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 50ms;

// The whole answer to one request on 127.0.0.1, or nothing.
std::optional<std::string> sendRequest(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // This limits each single receive, not the whole answer, so an answer that keeps trickling in
    // can take longer than 5 seconds.
    const timeval timeout{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    // A partial send counts as failure. MSG_NOSIGNAL turns a connection closed by the peer into an
    // error instead of a SIGPIPE that would end the benchmark.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string received;
        char buffer[8192];
        ssize_t count = 0;
        while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, count);
        // Zero means the peer closed, which marks the end of the answer, so requests must ask for
        // "Connection: close". A timeout or error gives -1, and the partial text is dropped.
        if (count == 0) answer = std::move(received);
    }
    ::close(fd);
    return answer;
}

Dict parsedBody(const std::optional<std::string>& answer) {
    if (!answer) return nullptr;
    const auto bodyStart = answer->find("\r\n\r\n");
    if (bodyStart == std::string::npos) return nullptr;
    return Dict::parse(answer->substr(bodyStart + 4), nullptr, /*allow_exceptions=*/false);
}

// Trailing newlines are skipped first. In {"a":1}, newline, {"b":2}, newline, the end is 14 and
// the newline before it is at 7, so parsing starts at 8.
Dict lastLine(const std::string& output) {
    const std::size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return nullptr;
    const std::size_t start = output.rfind('\n', end);
    return Dict::parse(output.substr(start == std::string::npos ? 0 : start + 1, end + 1), nullptr, false);
}

}  // namespace

// The report of an earlier round can still be the latest one when this is called, so `accepted`
// must tell the rounds apart.
Dict PageRunner::awaitReport(const std::function<bool(const Dict&)>& accepted, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Dict report;
    while (std::chrono::steady_clock::now() < deadline) {
        report = latestReport();
        // The object check comes first because value() throws on anything else; `accepted`
        // therefore sees objects only.
        if (report.is_object() && (report.value("failed", false) || accepted(report))) break;
        std::this_thread::sleep_for(pollInterval);
    }
    return report;
}

HostRunner::HostRunner(const std::filesystem::path& binary, const std::map<std::string, std::string>& environment,
                       std::chrono::milliseconds startTimeout)
    : host({binary.string()}, environment, {}, test::ErrorStream::captured) {
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    // The wait also ends when the host exits early. The port then stays 0, so reports are null and
    // starting a round fails.
    while (port == 0 && std::chrono::steady_clock::now() < deadline && !host.waitForExit(0ms)) {
        const std::vector<std::uint16_t> ports = host.listeningPorts();
        if (!ports.empty()) port = ports.front();
        std::this_thread::sleep_for(pollInterval);
    }
}

HostRunner::~HostRunner() { host.stop(SIGTERM, 20s); }

bool HostRunner::startRound(int number) {
    // Round 3 gives {"action":"round:3"}, sent with a Content-Length of 20.
    const std::string body = "{\"action\":\"round:" + std::to_string(number) + "\"}";
    const std::optional<std::string> answer =
        sendRequest(port,
                    "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return answer && answer->starts_with("HTTP/1.1 200");
}

Dict HostRunner::latestReport() {
    if (port == 0) return nullptr;
    return parsedBody(
        sendRequest(port, "GET /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
}

BareRunner::BareRunner(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment)
    : bare([&arguments] {
          std::vector<std::string> command{KLV_BARE_WEBVIEW};
          command.insert(command.end(), arguments.begin(), arguments.end());
          return command;
      }(),
           environment, {}, test::ErrorStream::captured) {}

BareRunner::~BareRunner() { bare.stop(SIGTERM, 20s); }

Dict BareRunner::latestReport() { return lastLine(bare.output()); }

}  // namespace klv::bench
