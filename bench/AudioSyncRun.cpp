// One audio sync of a vault, run as a process of its own so that its peak
// resident set is its own: audio-sync-run WEBROOT VAULTROOT SERVICEBASE.
// Prints "<available> <total> <peak resident bytes>" and exits 0 once the
// sync has completed.
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "vault/VararVault.h"

namespace {

// VmHWM: the most this process has had resident at any time, in bytes.
long long peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: audio-sync-run WEBROOT VAULTROOT SERVICEBASE\n");
        return 2;
    }
    klv::VararVault vault({.webRoot = argv[1],
                           .vaultRoot = argv[2],
                           .productionBase = std::string(argv[3]),
                           .serviceTimeouts = {.manifest = std::chrono::seconds(30),
                                               .show = std::chrono::seconds(30),
                                               .audio = std::chrono::seconds(30)}});
    bool completed = false;
    int available = 0;
    int total = 0;
    vault.service().syncMissingAudio([&](int availableSongs, int allSongs, const std::string& writeFailure) {
        if (!writeFailure.empty()) std::fprintf(stderr, "%s\n", writeFailure.c_str());
        available = availableSongs;
        total = allSongs;
        completed = true;
    });
    while (!completed) g_main_context_iteration(nullptr, TRUE);
    std::printf("%d %d %lld\n", available, total, peakResidentBytes());
    return 0;
}
