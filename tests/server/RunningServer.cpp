#include "server/RunningServer.h"

namespace klv::test {

RunningServer::RunningServer(const std::filesystem::path& root)
    : vault(VararVault::Options{root / "web", root / "vault"}),
      server(root / "web", vault, LocalVararServer::Options{.loopbackCandidates = {0}}),
      port(server.start()) {}

}  // namespace klv::test
