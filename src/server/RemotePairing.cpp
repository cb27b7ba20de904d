#include "server/RemotePairing.h"

#include <glib.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>

#include "common/Loopback.h"
#include "server/HttpHead.h"

namespace klv {

std::string makeRemoteKey() {
    std::array<unsigned char, 24> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // A kernel without getrandom still has the device.
            std::ifstream device("/dev/urandom", std::ios::binary);
            device.read(reinterpret_cast<char*>(bytes.data() + filled), static_cast<std::streamsize>(bytes.size() - filled));
            break;
        }
    }
    std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(bytes.data(), bytes.size()), &g_free);
    std::string key(encoded.get());
    for (char& c : key) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!key.empty() && key.back() == '=') key.pop_back();
    return key;
}

RemotePairing::RemotePairing() : key_(makeRemoteKey()) {}

bool RemotePairing::matches(std::string_view presented) const {
    // The key's length is no secret; only its bytes are compared without
    // stopping at the first difference.
    if (presented.size() != key_.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key_.size(); ++i) {
        difference |= static_cast<unsigned char>(presented[i] ^ key_[i]);
    }
    return difference == 0;
}

bool RemotePairing::admits(const RequestHead& request, bool isLanOnly, std::uint16_t localPort) const {
    if (request.remoteKey && matches(*request.remoteKey)) return true;
    if (isLanOnly) return false;
    // Programs of the local user send no Origin; browsers always do.
    return !request.origin || *request.origin == loopbackOrigin(localPort);
}

}  // namespace klv
