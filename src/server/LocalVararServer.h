#pragma once

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Dict.h"
#include "server/FileResolver.h"
#include "server/HttpConnection.h"
#include "server/RequestRouter.h"

namespace klv {

class VaultFiles;

// The host's own HTTP/1.1 server: one request per connection, answered and
// closed. A few worker threads, each running its own io_context, accept from
// every listener; a connection stays on the thread that accepted it, so
// requests on different connections are handled concurrently and no request
// is handed from one thread to another.
class LocalVararServer {
public:
    struct Options {
        // Ports tried in order by start(); 0 lets the system choose.
        std::vector<std::uint16_t> loopbackCandidates = defaultLoopbackCandidates();
        // Threads serving the io_context; 0 picks one per core (at least two).
        unsigned threadCount = 0;
    };

    static std::vector<std::uint16_t> defaultLoopbackCandidates();

    LocalVararServer(std::filesystem::path webRoot, const VaultFiles& vault, Options options);
    LocalVararServer(std::filesystem::path webRoot, const VaultFiles& vault);
    ~LocalVararServer();
    LocalVararServer(const LocalVararServer&) = delete;
    LocalVararServer& operator=(const LocalVararServer&) = delete;

    // Binds the loopback listener on the first candidate that works and
    // returns its port, or 0 when none could be bound.
    std::uint16_t start();
    // Closes both listeners. Connections already accepted finish their answer.
    void stop();

    std::uint16_t port() const { return port_.load(); }

    // Receives actions posted by stage remotes, always on the main thread and
    // after the remote's reply has been queued. Set on the main thread.
    void setOnRemoteAction(std::function<void(const std::string&)> callback);
    // Replaces the state served to remotes; empty bytes are ignored. Any thread.
    void updateRemoteState(std::string state);
    // The LAN remote's status: "enabled", "url", "ip", "port".
    Dict lanRemoteStatus() const;

private:
    struct Worker {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> keepRunning{asio::make_work_guard(context)};
        std::thread thread;
    };
    // One worker's handle on a listening socket.
    struct Acceptor {
        explicit Acceptor(asio::io_context& context) : acceptor(context) {}
        std::mutex mutex;  // accept loop and close() come from different threads
        asio::ip::tcp::acceptor acceptor;
        bool closed = false;
    };
    // A listening socket shared by every worker through duplicated descriptors.
    struct Listener {
        std::vector<std::unique_ptr<Acceptor>> acceptors;
        bool isLanOnly = false;
        std::uint16_t port = 0;
    };
    struct BoundListener {
        std::shared_ptr<Listener> listener;
        std::uint16_t port = 0;
    };

    std::optional<BoundListener> tryStart(const asio::ip::address_v4& host, std::uint16_t portValue, bool isLanOnly);
    void doAccept(const std::shared_ptr<Listener>& listener, std::size_t index);
    static void closeListener(const std::shared_ptr<Listener>& listener);

    // Holds the remote action callback; main-thread tasks reach it weakly, so
    // a task that runs after the server is gone does nothing.
    struct RemoteActionSink {
        std::function<void(const std::string&)> callback;
    };

    void respond(const std::shared_ptr<HttpConnection>& connection, std::string_view head, std::string_view body,
                 bool isLanOnly);
    void answer(const std::shared_ptr<HttpConnection>& connection, SimpleAnswer simple);
    void answer(const std::shared_ptr<HttpConnection>& connection, FileAnswer file);
    void answer(const std::shared_ptr<HttpConnection>& connection, RemoteStateAnswer state);
    void answer(const std::shared_ptr<HttpConnection>& connection, RemoteActionAnswer action);
    void answer(const std::shared_ptr<HttpConnection>& connection, HealthAnswer health);
    std::string healthReportJSON() const;
    static void sendSimple(const std::shared_ptr<HttpConnection>& connection, std::string_view status,
                           std::string_view body, std::string_view mime,
                           std::optional<std::int64_t> contentLengthOverride = std::nullopt, bool cors = false);

    const std::filesystem::path webRoot;
    const VaultFiles& vault;
    const Options options;
    const FileResolver files;
    const RequestRouter router;

    std::mutex stateLock;
    std::string remoteStateJSON = R"({"ready":false,"seq":0})";  // guarded by stateLock
    std::shared_ptr<RemoteActionSink> remoteActionSink = std::make_shared<RemoteActionSink>();

    const HttpConnection::RequestHandler requestHandler;
    std::vector<std::unique_ptr<Worker>> workers;

    std::shared_ptr<Listener> listener;
    std::atomic<std::uint16_t> port_{0};
};

}  // namespace klv
