#pragma once

#include <cstdint>
#include <filesystem>

#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv::test {

// A vault in `root`/vault over the web root `root`/web, and a started server
// on a system-chosen loopback port. Write the files before constructing it:
// the vault reads the song list and seeds shows at construction.
struct RunningServer {
    explicit RunningServer(const std::filesystem::path& root,
                           LocalVararServer::Options options = {.loopbackCandidates = {0}});

    VararVault vault;
    LocalVararServer server;
    const std::uint16_t port;
};

}  // namespace klv::test
