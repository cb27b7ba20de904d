#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/HttpClient.h"

namespace klv {

// GET requests to the product web service: the HTTP client, with every
// answer other than status 200 counted as a failure.
class WebServiceClient {
public:
    using Options = HttpClient::Options;

    // Called on the worker thread with the body of a successful answer (no
    // transport error, status exactly 200; the body may be empty) or with none
    // for any failure. It returns the work that then runs on the main thread,
    // or an empty function.
    using AnswerHandler = std::function<std::function<void()>(std::optional<std::string> body)>;

    explicit WebServiceClient(Options options) : http(std::move(options)) {}

    // As HttpClient::get: `onAnswer` and its work run exactly once unless the
    // client is destroyed first; a body past `maxBodyBytes` is a failure.
    void get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes, AnswerHandler onAnswer);

private:
    HttpClient http;
};

}  // namespace klv
