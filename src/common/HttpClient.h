#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klv {

// What became of one GET request.
struct HttpResult {
    // The answer's status when one arrived, whatever it is; none for a
    // transport failure or a timeout.
    std::optional<long> status;
    std::string body;
    // Why no answer arrived; empty when one did.
    std::string error;

    bool isOk() const { return status == 200; }
};

// What became of one download.
struct DownloadResult {
    // As HttpResult's.
    std::optional<long> status;
    std::string error = {};
    // Whether the target now holds the whole answer: only a status 200 with a
    // body that arrived whole, within its cap, is stored.
    bool stored = false;
    // The errno value of the write that failed; the target is then unchanged.
    int writeError = 0;
};

// GET requests over HTTP and HTTPS through one libsoup session on the main
// loop (the default GLib main context), with the system's proxy settings and
// TLS through GIO. At most `maxConcurrentTransfers` run at once; the rest wait
// in line and their time-outs start when they do. Create, use and destroy the
// client on the main thread.
class HttpClient {
public:
    struct Options {
        std::string userAgent;
        // A PEM file of certificate authorities to trust instead of the
        // system's store; empty in the product.
        std::filesystem::path caFile = {};
        std::size_t maxConcurrentTransfers = 6;
    };

    // Called on the main loop, exactly once unless the client is destroyed
    // first: then pending requests are dropped and nothing more of them runs.
    // An exception that escapes it is caught and dropped.
    using AnswerHandler = std::function<void(HttpResult result)>;
    using DownloadHandler = std::function<void(DownloadResult result)>;

    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends a GET for `url` and returns at once; the body is kept in memory.
    // `timeout` is the longest the transfer may go without receiving a byte,
    // connecting included. A body that announces or reaches more than
    // `maxBodyBytes` fails the request at once, with no body kept.
    void get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes, AnswerHandler onAnswer);
    // The same, with the body streamed to a temporary file beside
    // `destination` that is renamed over it once whole; a failed or cut
    // download leaves `destination` as it was and no temporary.
    void download(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                  std::filesystem::path destination, DownloadHandler onDone);

private:
    class Transfer;

    void enqueue(std::shared_ptr<Transfer> transfer);
    void startWaiting();
    void finished(const Transfer& transfer);

    const Options options;
    SoupSession* session;
    // Why no request can be made (an unreadable CA file); empty when they can.
    std::string setupFailure;
    std::deque<std::shared_ptr<Transfer>> waiting;
    std::vector<std::shared_ptr<Transfer>> running;
};

}  // namespace klv
