#include "server/LocalVararServer.h"

#include <algorithm>

#include "server/SimpleResponse.h"
#include "vault/VararVault.h"

namespace klv {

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
      keepQueueRunning(asio::make_work_guard(queue)),
      requestHandler([this](const std::shared_ptr<HttpConnection>& connection, std::string_view head,
                            std::string_view body, bool isLanOnly) { respond(connection, head, body, isLanOnly); }) {
    unsigned threadCount = this->options.threadCount;
    if (threadCount == 0) threadCount = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threadCount; ++i) workers.emplace_back([this] { queue.run(); });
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
            return port_;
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
                std::make_shared<HttpConnection>(std::move(socket), target->isLanOnly, requestHandler)->start();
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

void LocalVararServer::respond(const std::shared_ptr<HttpConnection>& connection, std::string_view, std::string_view,
                               bool) {
    sendSimple(connection, "404 Not Found", "Not Found", "text/plain");
}

}  // namespace klv
