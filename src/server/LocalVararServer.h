#pragma once

#include <asio.hpp>

#include <atomic>
#include <chrono>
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
#include "server/RemotePairing.h"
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
        // Ports tried in order when the LAN remote is switched on.
        std::vector<std::uint16_t> lanCandidates = defaultLanCandidates();
        // Threads serving the io_context; 0 picks one per core (at least two).
        unsigned threadCount = 0;
        // A connection that has not sent a whole head by then is closed
        // without an answer; peers on the network get less time.
        std::chrono::milliseconds loopbackHeadTimeout = std::chrono::seconds(30);
        std::chrono::milliseconds lanHeadTimeout = std::chrono::seconds(10);
        // How long accepting pauses when the process has no descriptor left.
        std::chrono::milliseconds acceptRetryDelay = std::chrono::milliseconds(75);
    };

    static std::vector<std::uint16_t> defaultLoopbackCandidates();
    static std::vector<std::uint16_t> defaultLanCandidates();

    LocalVararServer(std::filesystem::path webRoot, const VaultFiles& vault, Options options);
    LocalVararServer(std::filesystem::path webRoot, const VaultFiles& vault);
    ~LocalVararServer();
    LocalVararServer(const LocalVararServer&) = delete;
    LocalVararServer& operator=(const LocalVararServer&) = delete;

    // Binds the loopback listener on the first candidate that works and
    // returns its port, or 0 when none could be bound.
    std::uint16_t start();
    // Closes both listeners and every connection accepted so far; a request
    // still in flight gets no answer.
    void stop();

    std::uint16_t port() const { return port_.load(); }

    // Receives actions posted by stage remotes, always on the main thread and
    // after the remote's reply has been queued. Set on the main thread.
    void setOnRemoteAction(std::function<void(const std::string&)> callback);
    // Replaces the state served to remotes; empty bytes are ignored. Any thread.
    void updateRemoteState(std::string state);
    // Opens or closes the listener that phones on the venue network reach,
    // on every IPv4 address; returns the LAN remote's status. Blocks while
    // the candidate ports are tried. Main thread.
    Dict setLanRemoteEnabled(bool enabled);
    // The LAN remote's status: "enabled", "url" (which carries the pairing
    // key), "ip", "port". Any thread.
    Dict lanRemoteStatus() const;
    // The key that pairs remotes, the OSC senders' too.
    const RemotePairing& remotePairing() const { return pairing; }

private:
    struct Worker {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> keepRunning{asio::make_work_guard(context)};
        std::thread thread;
    };
    // One worker's handle on a listening socket.
    struct Acceptor {
        explicit Acceptor(asio::io_context& context) : acceptor(context), retryTimer(context) {}
        std::mutex mutex;  // accept loop and close() come from different threads
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer retryTimer;  // paces accepting while descriptors run out
        bool closed = false;
    };
    // A listening socket shared by every worker through duplicated descriptors.
    struct Listener {
        std::vector<std::unique_ptr<Acceptor>> acceptors;
        bool isLanOnly = false;
        std::uint16_t port = 0;
        std::chrono::milliseconds headTimeout{};
    };
    struct BoundListener {
        std::shared_ptr<Listener> listener;
        std::uint16_t port = 0;
    };

    // Connections accepted and not yet gone, so that stop() can close them.
    class OpenConnections {
    public:
        // False once closeAll() has run: the caller drops the connection.
        bool add(const std::shared_ptr<HttpConnection>& connection);
        void closeAll();

    private:
        std::mutex mutex;
        std::vector<std::weak_ptr<HttpConnection>> connections;  // guarded by mutex
        bool closed = false;                                     // guarded by mutex
    };

    std::optional<BoundListener> tryStart(const asio::ip::address_v4& host, std::uint16_t portValue, bool isLanOnly);
    void doAccept(const std::shared_ptr<Listener>& listener, std::size_t index);
    void retryAcceptLater(const std::shared_ptr<Listener>& listener, std::size_t index);
    // Accepts every waiting connection; false when it stopped because the
    // process or the system ran out of descriptors.
    bool acceptPending(const Listener& listener, Acceptor& entry);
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
    Dict lanStatusDict(bool running, std::uint16_t portValue) const;
    // The caller holds lanLock.
    void closeLanListenerUnlocked();
    static void sendSimple(const std::shared_ptr<HttpConnection>& connection, std::string_view status,
                           std::string_view body, std::string_view mime,
                           std::optional<std::int64_t> contentLengthOverride = std::nullopt, bool cors = false);

    const std::filesystem::path webRoot;
    const VaultFiles& vault;
    const Options options;
    const FileResolver files;
    const RemotePairing pairing;
    const RequestRouter router;

    std::mutex stateLock;
    std::string remoteStateJSON = R"({"ready":false,"seq":0})";  // guarded by stateLock
    std::shared_ptr<RemoteActionSink> remoteActionSink = std::make_shared<RemoteActionSink>();

    const HttpConnection::RequestHandler requestHandler;
    std::vector<std::unique_ptr<Worker>> workers;

    std::shared_ptr<Listener> listener;
    OpenConnections openConnections;
    std::atomic<std::uint16_t> port_{0};

    // Held across the attempts to switch on, so a status read waits until
    // the switch has finished.
    mutable std::mutex lanLock;
    std::shared_ptr<Listener> lanListener;  // guarded by lanLock
    std::uint16_t lanPort = 0;              // guarded by lanLock
    bool lanEnabled = false;                // guarded by lanLock
};

}  // namespace klv
