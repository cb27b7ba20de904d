/*
 * Initialises in declaration order: the vault first, the server over it, then the port from
 * starting that server.
 */
#include "server/RunningServer.h"

#include <utility>

namespace klv::test {

RunningServer::RunningServer(const std::filesystem::path& root, LocalVararServer::Options options)
    : vault(VararVault::Options{root / "web", root / "vault"}),
      server(root / "web", vault, std::move(options)),
      port(server.start()) {}

}  // namespace klv::test
