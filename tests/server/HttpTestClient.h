#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klv::test {

// Sends raw request bytes to 127.0.0.1:`port` and returns every byte the
// server sends until it closes the connection (or the time runs out).
std::string httpExchange(std::uint16_t port, std::string_view request,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A response split into its head lines and body.
struct HttpResponse {
    std::string statusLine;
    std::vector<std::string> headerLines;  // without the status line
    std::string body;
    std::string header(std::string_view name) const;  // value of the first line named so, or ""
};

HttpResponse parseResponse(const std::string& raw);

// A GET or HEAD with a Host header naming the loopback and optional extra
// header lines (each without CR LF).
std::string request(std::string_view method, std::string_view target, std::uint16_t port,
                    const std::vector<std::string>& extraLines = {});

}  // namespace klv::test
