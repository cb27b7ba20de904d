/*
 * Accepts connections on several worker threads and answers each request according to the route
 * chosen for it. tryStart binds a port and gives the workers their own descriptors for it; from
 * then on each acceptor cycles through doAccept, acceptPending and, when resources run out,
 * retryAcceptLater. A finished request comes back through respond, which hands the router's result
 * to the matching answer overload. Workers share the server's state, so the remote state, the
 * acceptors and the connection list each have a mutex. Shutdown closes listeners before
 * connections, and the threads are joined last.
 */
#include "server/LocalVararServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/JsonLiteral.h"
#include "common/LenientValues.h"
#include "common/MainThread.h"
#include "server/FileResponder.h"
#include "server/SimpleResponse.h"
#include "vault/VaultFiles.h"

namespace klv {
namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";

}  // namespace

std::vector<std::uint16_t> LocalVararServer::defaultLoopbackCandidates() {
    std::vector<std::uint16_t> candidates;
    // Fourteen fixed ports come first, so the port tends to stay the same between runs; the 0
    // added after them leaves the choice to the system when all are taken.
    for (std::uint16_t candidate = 49152; candidate <= 49165; ++candidate) candidates.push_back(candidate);
    candidates.push_back(0);
    return candidates;
}

LocalVararServer::LocalVararServer(std::filesystem::path webRoot, const VaultFiles& vault)
    : LocalVararServer(std::move(webRoot), vault, Options{}) {}

// The parameters share their names with the members and have been moved from, so later uses go
// through this->. The threads start in the body, when every member that a handler may use has been
// constructed.
LocalVararServer::LocalVararServer(std::filesystem::path webRoot, const VaultFiles& vault, Options options)
    : webRoot(std::move(webRoot)),
      vault(vault),
      options(std::move(options)),
      files(this->webRoot, vault),
      router(files, vault, pairing),
      requestHandler([this](const std::shared_ptr<HttpConnection>& connection, std::string_view head,
                            std::string_view body, bool isLanOnly) { respond(connection, head, body, isLanOnly); }) {
    unsigned threadCount = this->options.threadCount;
    // hardware_concurrency may return 0 when the count is unknown; the maximum still gives two
    // threads.
    if (threadCount == 0) threadCount = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threadCount; ++i) {
        // Each worker is allocated separately, so the context its thread refers to stays in place
        // while the vector grows.
        auto& worker = *workers.emplace_back(std::make_unique<Worker>());
        worker.thread = std::thread([&context = worker.context] {
            // sendfile cannot be told not to raise SIGPIPE for a peer that went
            // away; on the server's threads it stays blocked.
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
            context.run();
        });
    }
}

LocalVararServer::~LocalVararServer() {
    stop();
    // All contexts are told to stop before the first join, so the threads wind down together. The
    // joins must happen here, before the members are destroyed, because handlers on those threads
    // use the server through `this`.
    for (auto& worker : workers) {
        worker->keepRunning.reset();
        worker->context.stop();
    }
    for (auto& worker : workers) worker->thread.join();
}

std::uint16_t LocalVararServer::start() {
    const asio::ip::address_v4 loopback = asio::ip::make_address_v4("127.0.0.1");
    for (std::uint16_t candidate : options.loopbackCandidates) {
        if (std::optional<BoundListener> bound = tryStart(loopback, candidate, false)) {
            listener = bound->listener;
            // Atomic because the health answer reads the port on worker threads.
            port_ = bound->port;
            return bound->port;
        }
    }
    return 0;
}

void LocalVararServer::stop() {
    setLanRemoteEnabled(false);
    if (listener) {
        closeListener(listener);
        listener.reset();
    }
    // Comes after the listeners are closed. A connection that a worker had just accepted by then
    // is either in the list and cancelled, or refused by add().
    openConnections.closeAll();
}

bool LocalVararServer::OpenConnections::add(const std::shared_ptr<HttpConnection>& connection) {
    std::lock_guard lock(mutex);
    if (closed) return false;
    // Finished connections are dropped on each add, so the list does not grow with the number of
    // requests served. It holds weak references and does not keep a connection alive.
    std::erase_if(connections, [](const std::weak_ptr<HttpConnection>& entry) { return entry.expired(); });
    connections.push_back(connection);
    return true;
}

void LocalVararServer::OpenConnections::closeAll() {
    std::vector<std::weak_ptr<HttpConnection>> open;
    {
        std::lock_guard lock(mutex);
        // Set in the same locked step that empties the list, so no connection can slip in between.
        // It is not reset, so this server object takes no connections after stop().
        closed = true;
        open.swap(connections);
    }
    // Cancelling happens outside the lock, so workers calling add() do not wait for it.
    for (const std::weak_ptr<HttpConnection>& entry : open) {
        if (std::shared_ptr<HttpConnection> connection = entry.lock()) connection->cancel();
    }
}

std::optional<LocalVararServer::BoundListener> LocalVararServer::tryStart(const asio::ip::address_v4& host,
                                                                         std::uint16_t portValue, bool isLanOnly) {
    // Until the acceptors start at the end, no other thread sees this listener, so it is filled in
    // without locking.
    auto created = std::make_shared<Listener>();
    created->isLanOnly = isLanOnly;
    created->headTimeout = isLanOnly ? options.lanHeadTimeout : options.loopbackHeadTimeout;
    asio::ip::tcp::acceptor& first =
        created->acceptors.emplace_back(std::make_unique<Acceptor>(workers.front()->context))->acceptor;
    // Created close-on-exec, so the web engine's helper processes, started
    // while the server runs, never hold the listener.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0) return std::nullopt;
    asio::error_code error;
    first.assign(asio::ip::tcp::v4(), listening, error);
    // The acceptor owns the descriptor only once assign has succeeded; after a failure it must be
    // closed by hand. From here each step runs only if the one before it worked.
    if (error) ::close(listening);
    // Lets the port be bound again while connections of an earlier run still linger in TIME_WAIT.
    if (!error) first.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) first.bind(asio::ip::tcp::endpoint(host, portValue), error);
    if (!error) first.listen(asio::socket_base::max_listen_connections, error);
    std::uint16_t boundPort = 0;
    // For candidate 0 only the bound socket knows the real port, so it is read back instead of
    // using portValue.
    if (!error) boundPort = first.local_endpoint(error).port();
    if (error || boundPort == 0) {
        closeListener(created);
        return std::nullopt;
    }
    // Every other worker accepts from the same socket through its own
    // descriptor; a worker that cannot get one just does not accept.
    for (std::size_t i = 1; i < workers.size(); ++i) {
        int duplicate = ::fcntl(first.native_handle(), F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) break;
        auto extra = std::make_unique<Acceptor>(workers[i]->context);
        extra->acceptor.assign(asio::ip::tcp::v4(), duplicate, error);
        if (error) {
            ::close(duplicate);
            break;
        }
        created->acceptors.push_back(std::move(extra));
    }
    created->port = boundPort;
    // Accepting starts only when the port is set and the vector is complete: the handlers index
    // `acceptors` without a lock, so it must not grow any more.
    for (std::size_t i = 0; i < created->acceptors.size(); ++i) doAccept(created, i);
    return BoundListener{created, boundPort};
}

// Arms one wait for one worker's acceptor. The handler holds a shared reference to the listener,
// which keeps the acceptor alive while the wait is pending. The closed flag is checked under the
// mutex that closeListener takes, so no wait is started on a closed acceptor.
void LocalVararServer::doAccept(const std::shared_ptr<Listener>& target, std::size_t index) {
    Acceptor& entry = *target->acceptors[index];
    std::lock_guard lock(entry.mutex);
    if (entry.closed) return;
    // asio's own accept cannot create the socket close-on-exec; waiting for
    // readiness and calling accept4 can.
    entry.acceptor.async_wait(asio::socket_base::wait_read, [this, target, index](const asio::error_code& error) {
        // Closing the acceptor aborts the wait, and returning here ends the accept cycle. After
        // other errors the wait is simply armed again.
        if (error == asio::error::operation_aborted) return;
        if (!error && !acceptPending(*target, *target->acceptors[index])) {
            retryAcceptLater(target, index);
            return;
        }
        doAccept(target, index);
    });
}

void LocalVararServer::retryAcceptLater(const std::shared_ptr<Listener>& target, std::size_t index) {
    Acceptor& entry = *target->acceptors[index];
    std::lock_guard lock(entry.mutex);
    if (entry.closed) return;
    // Waiting for readiness again would wake at once for the connection still
    // queued and spin a core; connections that queued meanwhile raise no new
    // readiness either, so the retry accepts directly.
    entry.retryTimer.expires_after(options.acceptRetryDelay);
    entry.retryTimer.async_wait([this, target, index](const asio::error_code& error) {
        if (error == asio::error::operation_aborted) return;
        // If the timer had already fired when the listener was closed, this handler still runs
        // without an error; acceptPending then sees the closed flag and returns true, and doAccept
        // stops at the same flag.
        if (!acceptPending(*target, *target->acceptors[index])) {
            retryAcceptLater(target, index);
            return;
        }
        doAccept(target, index);
    });
}

bool LocalVararServer::acceptPending(const Listener& target, Acceptor& entry) {
    // The reactor reports a listener edge-triggered: one wakeup may stand for
    // several connections, so accept until none is left.
    while (true) {
        int accepted = -1;
        int acceptError = 0;
        {
            // The lock is taken anew for each connection, so closeListener can get in between two
            // of them. It covers the flag check and accept4 together; otherwise the descriptor
            // could be closed, and its number reused, between the two.
            std::lock_guard lock(entry.mutex);
            if (entry.closed) return true;
            accepted = ::accept4(entry.acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Saved at once, since later calls may overwrite errno.
            acceptError = errno;
        }
        if (accepted < 0) {
            // An interrupted call, or a peer that gave up while queued, says nothing about the
            // rest of the queue, so the next one is tried.
            if (acceptError == EINTR || acceptError == ECONNABORTED) continue;
            if (acceptError == EMFILE || acceptError == ENFILE || acceptError == ENOBUFS || acceptError == ENOMEM) {
                return false;
            }
            // Drained (or another worker took it); other errors wait for the
            // next connection.
            return true;
        }
        // The accepted socket runs on this worker's io_context, whose one
        // thread serialises the connection's handlers.
        auto connection = std::make_shared<HttpConnection>(entry.acceptor.get_executor(), accepted, target.isLanOnly,
                                                           target.port, target.headTimeout, requestHandler);
        // Registered before it starts, so that closeAll can find it. When add refuses, the only
        // reference ends with this scope.
        if (openConnections.add(connection)) connection->start();
    }
}

// Called by stop() and by tryStart after a failed attempt, when the acceptor may hold no socket
// yet. Setting the flag first under the mutex keeps a worker from arming a new wait or timer
// afterwards.
void LocalVararServer::closeListener(const std::shared_ptr<Listener>& target) {
    for (auto& entry : target->acceptors) {
        std::lock_guard lock(entry->mutex);
        entry->closed = true;
        entry->retryTimer.cancel();
        asio::error_code ignored;
        entry->acceptor.close(ignored);
    }
}

void LocalVararServer::sendSimple(const std::shared_ptr<HttpConnection>& connection, std::string_view status,
                                  std::string_view body, std::string_view mime,
                                  std::optional<std::int64_t> contentLengthOverride, bool cors) {
    connection->sendDataAndClose(buildSimpleResponse(status, body, mime, contentLengthOverride, cors));
}

void LocalVararServer::respond(const std::shared_ptr<HttpConnection>& connection, std::string_view head,
                               std::string_view body, bool isLanOnly) {
    // The overload of answer() is chosen by the type the route holds, so a new route type without
    // its own overload does not compile. Workers call this at the same time for different
    // connections.
    std::visit([&](auto&& route) { answer(connection, std::move(route)); },
               router.route(head, body, isLanOnly, connection->localPort()));
}

void LocalVararServer::answer(const std::shared_ptr<HttpConnection>& connection, SimpleAnswer simple) {
    sendSimple(connection, simple.status, simple.body, simple.mime, simple.contentLengthOverride, simple.cors);
}

void LocalVararServer::answer(const std::shared_ptr<HttpConnection>& connection, FileAnswer file) {
    serveFile(connection, file.file, file.method, file.rangeValue);
}

void LocalVararServer::answer(const std::shared_ptr<HttpConnection>& connection, RemoteStateAnswer state) {
    // The state is copied under the lock and sent after it is released, so a send does not hold up
    // updateRemoteState.
    std::string bytes;
    {
        std::lock_guard lock(stateLock);
        bytes = remoteStateJSON;
    }
    const auto length = static_cast<std::int64_t>(bytes.size());
    // A HEAD request gets an empty body but the length of the full one: for the initial state,
    // `{"ready":false,"seq":0}`, that is 23.
    sendSimple(connection, "200 OK", state.isHead ? std::string_view() : bytes, jsonType, length, true);
}

void LocalVararServer::answer(const std::shared_ptr<HttpConnection>& connection, RemoteActionAnswer action) {
    // The action is queued before the reply leaves, so a remote that sends
    // its next action once answered can never overtake this one; queuing
    // does not wait for the page.
    postToMainThread([sink = std::weak_ptr<RemoteActionSink>(remoteActionSink), action = std::move(action.action)] {
        // The sink may have died with the server before this task runs, and no callback may have
        // been set; either way the action is dropped.
        std::shared_ptr<RemoteActionSink> alive = sink.lock();
        if (alive && alive->callback) alive->callback(action);
    });
    sendSimple(connection, "200 OK", R"({"ok":true})", jsonType, std::nullopt, true);
}

void LocalVararServer::answer(const std::shared_ptr<HttpConnection>& connection, HealthAnswer health) {
    const std::string report = healthReportJSON();
    const auto length = static_cast<std::int64_t>(report.size());
    sendSimple(connection, "200 OK", health.isHead ? std::string_view() : report, jsonType, length, false);
}

std::string LocalVararServer::healthReportJSON() const {
    // Enabled flag and port come from one status read, so they describe the same moment. The read
    // can wait while the LAN listener is being switched on.
    const Dict lan = lanRemoteStatus();
    // These pointers refer to entries of `lan`, which must outlive them; a missing entry is
    // reported as false or 0.
    const Dict* lanEnabled = member(lan, "enabled");
    const Dict* lanPort = member(lan, "port");
    const Dict report{
        {"ok", true},
        {"app", "KLV Varar"},
        {"version", "2.0.0"},
        {"port", port()},
        {"offlineMode", vault.offlineMode()},
        {"vaultShows", vault.vaultShowCount()},
        {"cachedAudio", vault.cachedAudioCount()},
        {"totalAudio", vault.totalAudioCount()},
        {"lanRemoteEnabled", lanEnabled != nullptr ? *lanEnabled : Dict(false)},
        {"lanRemotePort", lanPort != nullptr ? *lanPort : Dict(0)},
    };
    return compactJson(report, R"({"ok":true})");
}

void LocalVararServer::setOnRemoteAction(std::function<void(const std::string&)> callback) {
    // Set without a lock: posted actions read the callback on the main thread, so it must be set
    // there too.
    remoteActionSink->callback = std::move(callback);
}

void LocalVararServer::updateRemoteState(std::string state) {
    if (state.empty()) return;
    std::lock_guard lock(stateLock);
    // The caller's string was already taken by value, so the lock is held only for a move.
    remoteStateJSON = std::move(state);
}

}  // namespace klv
