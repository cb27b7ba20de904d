// Serves a directory with the host's own server, for load benchmarks:
//   klv-bench-server WEB_ROOT VAULT_DIR PORT
// prints the bound port on one line and serves until SIGINT or SIGTERM.
// KLV_BENCH_THREADS sets the number of server threads (default: one per core).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WEB_ROOT VAULT_DIR PORT\n", argv[0]);
        return 2;
    }
    // Blocked before the server's threads start, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::filesystem::path webRoot = argv[1];
    klv::VararVault vault(klv::VararVault::Options{webRoot, argv[2]});
    const char* threads = std::getenv("KLV_BENCH_THREADS");
    klv::LocalVararServer server(
        webRoot, vault,
        klv::LocalVararServer::Options{.loopbackCandidates = {static_cast<std::uint16_t>(std::stoi(argv[3]))},
                                       .threadCount = threads != nullptr ? static_cast<unsigned>(std::atoi(threads)) : 0});
    const std::uint16_t port = server.start();
    if (port == 0) {
        std::fprintf(stderr, "could not bind port %s\n", argv[3]);
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
