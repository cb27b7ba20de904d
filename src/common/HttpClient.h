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

// What became of one GET request.
struct HttpResult {
    // The answer's status when one arrived, whatever it is; none for a
    // transport failure, a timeout or an HTTP stack that cannot be loaded.
    std::optional<long> status;
    std::string body;
    // Why no answer arrived; empty when one did.
    std::string error;

    bool isOk() const { return status == 200; }
};

// GET requests over HTTP and HTTPS. One worker thread drives every transfer
// through a curl multi handle, and at most `maxConcurrentTransfers` run at
// once; the rest wait in line. libcurl is loaded into the process with the
// first request, so a host that never goes online never maps it or its TLS
// libraries. Create and destroy the client on the main thread.
class HttpClient {
public:
    struct Options {
        std::string userAgent;
        // A PEM file of certificates to trust instead of the system's store;
        // empty in the product.
        std::filesystem::path caFile = {};
        std::size_t maxConcurrentTransfers = 6;
    };

    // Called on the worker thread with the result. It returns the work that
    // then runs on the main thread, or an empty function. Work that blocks
    // (file writes) belongs here rather than on the main thread. An exception
    // that escapes either is caught and dropped.
    using AnswerHandler = std::function<std::function<void()>(HttpResult result)>;

    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends a GET for `url` with the User-Agent header and returns at once.
    // `timeout` is the longest the transfer may go without receiving a byte,
    // connecting included. A body that announces or reaches more than
    // `maxBodyBytes` fails the request at once, with no body kept, so an
    // answer that never ends cannot fill memory. `onAnswer` runs exactly once and its main-thread
    // work exactly once, unless the client is destroyed first: then pending
    // transfers are dropped and nothing more of them runs.
    void get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes, AnswerHandler onAnswer);
    // The same with a cap of `defaultMaxBodyBytes`.
    void get(std::string url, std::chrono::milliseconds timeout, AnswerHandler onAnswer);

    static constexpr std::size_t defaultMaxBodyBytes = 16 << 20;

private:
    class Worker;

    const Options options;
    // Main-thread work of an answer runs only while this lives.
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    std::mutex workerMutex;
    std::unique_ptr<Worker> worker;
};

}  // namespace klv
