#include "server/LocalVararServer.h"

#include <signal.h>

#include <algorithm>

#include "common/JsonLiteral.h"
#include "common/LenientValues.h"
#include "common/MainThread.h"
#include "server/FileResponder.h"
#include "server/SimpleResponse.h"
#include "vault/VararVault.h"

namespace klv {
namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";

}  // namespace

std::vector<std::uint16_t> LocalVararServer::defaultLoopbackCandidates() {
    std::vector<std::uint16_t> candidates;
    for (std::uint16_t candidate = 49152; candidate <= 49165; ++candidate) candidates.push_back(candidate);
    candidates.push_back(0);
    return candidates;
}

LocalVararServer::LocalVararServer(std::filesystem::path webRoot, VararVault& vault)
    : LocalVararServer(std::move(webRoot), vault, Options{}) {}

LocalVararServer::LocalVararServer(std::filesystem::path webRoot, VararVault& vault, Options options)
    : webRoot(std::move(webRoot)),
      vault(vault),
      options(std::move(options)),
      files(this->webRoot, vault),
      router(files, vault),
      keepQueueRunning(asio::make_work_guard(queue)),
      requestHandler([this](const std::shared_ptr<HttpConnection>& connection, std::string_view head,
                            std::string_view body, bool isLanOnly) { respond(connection, head, body, isLanOnly); }) {
    unsigned threadCount = this->options.threadCount;
    if (threadCount == 0) threadCount = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threadCount; ++i) {
        workers.emplace_back([this] {
            // sendfile cannot be told not to raise SIGPIPE for a peer that went
            // away; on the server's threads it stays blocked.
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
            queue.run();
        });
    }
}

LocalVararServer::~LocalVararServer() {
    stop();
    keepQueueRunning.reset();
    queue.stop();
    for (std::thread& worker : workers) worker.join();
}

std::uint16_t LocalVararServer::start() {
    const asio::ip::address_v4 loopback = asio::ip::make_address_v4("127.0.0.1");
    for (std::uint16_t candidate : options.loopbackCandidates) {
        if (std::optional<BoundListener> bound = tryStart(loopback, candidate, false)) {
            listener = bound->listener;
            port_ = bound->port;
            return bound->port;
        }
    }
    return 0;
}

void LocalVararServer::stop() {
    if (listener) {
        closeListener(listener);
        listener.reset();
    }
}

std::optional<LocalVararServer::BoundListener> LocalVararServer::tryStart(const asio::ip::address_v4& host,
                                                                         std::uint16_t portValue, bool isLanOnly) {
    auto created = std::make_shared<Listener>(queue);
    created->isLanOnly = isLanOnly;
    asio::error_code error;
    asio::ip::tcp::acceptor& acceptor = created->acceptor;
    acceptor.open(asio::ip::tcp::v4(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(asio::ip::tcp::endpoint(host, portValue), error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    std::uint16_t boundPort = 0;
    if (!error) boundPort = acceptor.local_endpoint(error).port();
    if (error || boundPort == 0) {
        closeListener(created);
        return std::nullopt;
    }
    created->port = boundPort;
    doAccept(created);
    return BoundListener{created, boundPort};
}

void LocalVararServer::doAccept(const std::shared_ptr<Listener>& target) {
    std::lock_guard lock(target->mutex);
    if (target->closed) return;
    target->acceptor.async_accept(
        asio::make_strand(queue), [this, target](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted) return;
            if (!error) {
                std::make_shared<HttpConnection>(std::move(socket), target->isLanOnly, target->port, requestHandler)
                    ->start();
            }
            doAccept(target);
        });
}

void LocalVararServer::closeListener(const std::shared_ptr<Listener>& target) {
    std::lock_guard lock(target->mutex);
    target->closed = true;
    asio::error_code ignored;
    target->acceptor.close(ignored);
}

void LocalVararServer::sendSimple(const std::shared_ptr<HttpConnection>& connection, std::string_view status,
                                  std::string_view body, std::string_view mime,
                                  std::optional<std::int64_t> contentLengthOverride, bool cors) {
    connection->sendDataAndClose(buildSimpleResponse(status, body, mime, contentLengthOverride, cors));
}

void LocalVararServer::respond(const std::shared_ptr<HttpConnection>& connection, std::string_view head,
                               std::string_view body, bool isLanOnly) {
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
    std::string bytes;
    {
        std::lock_guard lock(stateLock);
        bytes = remoteStateJSON;
    }
    const auto length = static_cast<std::int64_t>(bytes.size());
    sendSimple(connection, "200 OK", state.isHead ? std::string_view() : bytes, jsonType, length, true);
}

void LocalVararServer::answer(const std::shared_ptr<HttpConnection>& connection, RemoteActionAnswer action) {
    sendSimple(connection, "200 OK", R"({"ok":true})", jsonType, std::nullopt, true);
    // Queued after the reply, so the remote never waits for the page.
    postToMainThread([sink = std::weak_ptr<RemoteActionSink>(remoteActionSink), action = std::move(action.action)] {
        std::shared_ptr<RemoteActionSink> alive = sink.lock();
        if (alive && alive->callback) alive->callback(action);
    });
}

void LocalVararServer::answer(const std::shared_ptr<HttpConnection>& connection, HealthAnswer health) {
    const std::string report = healthReportJSON();
    const auto length = static_cast<std::int64_t>(report.size());
    sendSimple(connection, "200 OK", health.isHead ? std::string_view() : report, jsonType, length, false);
}

std::string LocalVararServer::healthReportJSON() const {
    const Dict lan = lanRemoteStatus();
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
    remoteActionSink->callback = std::move(callback);
}

void LocalVararServer::updateRemoteState(std::string state) {
    if (state.empty()) return;
    std::lock_guard lock(stateLock);
    remoteStateJSON = std::move(state);
}

Dict LocalVararServer::lanRemoteStatus() const {
    return Dict{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}};
}

}  // namespace klv
