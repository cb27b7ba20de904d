#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace klv {

struct RequestHead;

// The secret that pairs stage remotes with this host. The console shows it in
// the remote's address (and QR code); the remote page sends it back with every
// state read and action. Made once, kept for the object's life, so switching
// the remote off and on again does not unpair the phones.
class RemotePairing {
public:
    RemotePairing();
    RemotePairing(const RemotePairing&) = delete;
    RemotePairing& operator=(const RemotePairing&) = delete;

    const std::string& key() const { return key_; }

    // Whether `presented` is the key, compared in constant time.
    bool matches(std::string_view presented) const;

    // Whether a request may read the remote state or post an action. From the
    // LAN only with the key. On the loopback also without it, unless a browser
    // says the request comes from a page of another origin than the host's own.
    bool admits(const RequestHead& request, bool isLanOnly, std::uint16_t localPort) const;

private:
    const std::string key_;
};

// 192 bits from the system's random source as URL-safe Base64 without padding.
std::string makeRemoteKey();

}  // namespace klv
