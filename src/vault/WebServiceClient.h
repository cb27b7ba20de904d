#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace klv {

// GET requests to the product web service. One worker thread drives every
// transfer through a curl multi handle, so an audio sync of many songs costs
// one thread, and at most `maxConcurrentTransfers` run at once; the rest wait
// in line. The worker starts with the first request, so a host that never
// goes online never starts it. Create and destroy the client on the main
// thread.
class WebServiceClient {
public:
    struct Options {
        std::string userAgent;
        // A PEM file of certificates to trust instead of the system's store;
        // empty in the product.
        std::filesystem::path caFile = {};
        std::size_t maxConcurrentTransfers = 6;
    };

    // Called on the worker thread with the body of a successful answer (no
    // transport error, status exactly 200; the body may be empty) or with none
    // for any failure. It returns the work that then runs on the main thread,
    // or an empty function. Work that blocks (file writes) belongs here rather
    // than on the main thread.
    using AnswerHandler = std::function<std::function<void()>(std::optional<std::string> body)>;

    explicit WebServiceClient(Options options);
    ~WebServiceClient();
    WebServiceClient(const WebServiceClient&) = delete;
    WebServiceClient& operator=(const WebServiceClient&) = delete;

    // Sends a GET for `url` with the User-Agent header and returns at once.
    // `timeout` is the longest the transfer may go without receiving a byte,
    // connecting included. `onAnswer` runs exactly once and its main-thread
    // work exactly once, unless the client is destroyed first: then pending
    // transfers are dropped and nothing more of them runs.
    void get(std::string url, std::chrono::milliseconds timeout, AnswerHandler onAnswer);

private:
    class Worker;

    const Options options;
    std::mutex workerMutex;
    std::unique_ptr<Worker> worker;
};

}  // namespace klv
