#include "support/LoopbackFileServer.h"

#include <map>
#include <string>
#include <string_view>

namespace klv::bench {
namespace {

constexpr std::size_t maxHeadBytes = 16 * 1024;

std::string contentType(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types{{".html", "text/html; charset=utf-8"},
                                                          {".js", "text/javascript; charset=utf-8"},
                                                          {".mjs", "text/javascript; charset=utf-8"},
                                                          {".css", "text/css; charset=utf-8"},
                                                          {".json", "application/json"},
                                                          {".svg", "image/svg+xml"},
                                                          {".png", "image/png"},
                                                          {".webp", "image/webp"},
                                                          {".ogg", "audio/ogg"},
                                                          {".klvshow", "application/json"}};
    // The extension keeps its dot and is compared by case, so "a.PNG" does not match ".png" and
    // goes out as application/octet-stream.
    const auto found = types.find(file.extension().string());
    return found != types.end() ? found->second : "application/octet-stream";
}

// The request target's path, or nothing for anything but a plain GET of a
// path that stays under the root.
std::string requestedPath(std::string_view head) {
    if (!head.starts_with("GET /")) return {};
    const std::size_t start = 4;
    // The path ends at a space, query, fragment or line end. For "GET /js/app.js?v=2 HTTP/1.1" the
    // end is 14, so 9 characters from index 5 give "js/app.js".
    const std::size_t end = head.find_first_of(" ?#\r\n", start);
    if (end == std::string_view::npos) return {};
    std::string path(head.substr(start + 1, end - start - 1));
    if (path.find("..") != std::string::npos) return {};
    // An empty result means refusal to the caller, so "GET / " has to be given a real file name
    // here.
    return path.empty() ? "visuals.html" : path;
}

}  // namespace

LoopbackFileServer::LoopbackFileServer(std::filesystem::path root) : root(std::move(root)) {}

LoopbackFileServer::~LoopbackFileServer() {
    if (service == nullptr) return;
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_signal_handlers_disconnect_by_data(service, this);
    g_object_unref(service);
}

std::uint16_t LoopbackFileServer::start() {
    // Stored before anything can fail, so the destructor also releases a service whose address
    // could not be added.
    service = g_threaded_socket_service_new(-1);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    GSocketAddress* bound = nullptr;
    const gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                         G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
    g_object_unref(address);
    if (!added) return 0;
    // Port 0 was asked for above, so only the bound address tells which port the system picked.
    const auto port = static_cast<std::uint16_t>(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
    g_object_unref(bound);
    g_signal_connect(service, "run", G_CALLBACK(onIncoming), this);
    g_socket_service_start(service);
    return port;
}

gboolean LoopbackFileServer::onIncoming(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                                        gpointer self) {
    static_cast<const LoopbackFileServer*>(self)->serve(connection);
    return TRUE;
}

void LoopbackFileServer::serve(GSocketConnection* connection) const {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    std::string head;
    char buffer[4096];
    // The size is checked before each read, so the head can pass the limit by up to 4095 bytes. At
    // the limit the loop ends without a blank line and the first line is still examined.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < maxHeadBytes) {
        const gssize received = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
        if (received <= 0) return;
        head.append(buffer, static_cast<std::size_t>(received));
    }
    const std::string path = requestedPath(head);
    gchar* body = nullptr;
    gsize length = 0;
    const std::filesystem::path file = root / path;
    std::string response;
    // The empty path is tested first because joining it to the root would name the root itself.
    // The body is allocated only on success, so only this branch frees it.
    if (!path.empty() && g_file_get_contents(file.c_str(), &body, &length, nullptr)) {
        response = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType(file) +
                   "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
        response.append(body, length);
        g_free(body);
    } else {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
}

}  // namespace klv::bench
