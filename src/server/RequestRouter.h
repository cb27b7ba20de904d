#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace klv {

class FileResolver;
class RemotePairing;
class VaultFiles;

// A complete fixed answer, written by buildSimpleResponse.
struct SimpleAnswer {
    std::string status;
    std::string body;
    std::string mime = "text/plain";
    std::optional<std::int64_t> contentLengthOverride;
    bool cors = false;
};

// A file to serve whole or in part.
struct FileAnswer {
    std::filesystem::path file;
    std::string method;  // "GET" or "HEAD"
    std::string rangeValue;
};

// The remote state bytes, with CORS lines.
struct RemoteStateAnswer {
    bool isHead = false;
};

// A remote action to hand to the main thread after answering {"ok":true}.
struct RemoteActionAnswer {
    std::string action;
};

// The health report.
struct HealthAnswer {
    bool isHead = false;
};

using Route = std::variant<SimpleAnswer, FileAnswer, RemoteStateAnswer, RemoteActionAnswer, HealthAnswer>;

// Decides what a request means. It looks files up but never touches a
// connection, so every request, however malformed, maps to exactly one answer.
class RequestRouter {
public:
    RequestRouter(const FileResolver& files, const VaultFiles& vault, const RemotePairing& pairing);

    // `localPort` is the port the request arrived on; the loopback listener
    // accepts a Host header naming 127.0.0.1 or localhost only, with or
    // without that port.
    Route route(std::string_view head, std::string_view body, bool isLanOnly, std::uint16_t localPort) const;

private:
    Route fileOrNotFound(const std::optional<std::filesystem::path>& file, const std::string& method,
                         const std::string& rangeValue) const;

    const FileResolver& files;
    const VaultFiles& vault;
    const RemotePairing& pairing;
};

// The action of a remote-action body, trimmed, or the 400 answer to send.
std::variant<std::string, SimpleAnswer> remoteActionFromBody(std::string_view body);

// Whether a Host header value names the loopback listener.
bool isAcceptedLoopbackHost(std::string_view host, std::uint16_t localPort);

}  // namespace klv
