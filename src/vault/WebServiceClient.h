#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "common/HttpClient.h"

namespace klv {

// GET requests to the product web service: the HTTP client, with every
// answer other than status 200 counted as a failure.
class WebServiceClient {
public:
    using Options = HttpClient::Options;

    // Called on the main loop with the body of a successful answer (no
    // transport error, status exactly 200; the body may be empty) or with none
    // for any failure.
    using AnswerHandler = std::function<void(std::optional<std::string> body)>;
    // Called on the main loop when a download ends, with why the arrived file
    // could not be stored; no error when it was stored or never arrived whole.
    using DownloadHandler = std::function<void(std::error_code writeFailure)>;

    explicit WebServiceClient(Options options) : http(std::move(options)) {}

    // As HttpClient::get: `onAnswer` runs exactly once unless the client is
    // destroyed first; a body past `maxBodyBytes` is a failure.
    void get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes, AnswerHandler onAnswer);
    // As HttpClient::download: the file replaces `destination` only whole.
    void download(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                  std::filesystem::path destination, DownloadHandler onDone);

private:
    HttpClient http;
};

}  // namespace klv
