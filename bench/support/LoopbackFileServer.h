#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>

namespace klv::bench {

// The least a web view needs to load a static page from 127.0.0.1: GET of a
// file under the root with its content type, one request per connection,
// each connection on a thread of its own so the main loop stays free.
class LoopbackFileServer {
public:
    explicit LoopbackFileServer(std::filesystem::path root);
    ~LoopbackFileServer();
    LoopbackFileServer(const LoopbackFileServer&) = delete;
    LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

    // Listens on a port the system chooses; 0 when that fails.
    std::uint16_t start();

private:
    static gboolean onIncoming(GThreadedSocketService* service, GSocketConnection* connection, GObject* source,
                               gpointer self);
    void serve(GSocketConnection* connection) const;

    const std::filesystem::path root;
    GSocketService* service = nullptr;
};

}  // namespace klv::bench
