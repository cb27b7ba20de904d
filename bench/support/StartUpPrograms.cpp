/*
 * Launches one of the two start-up programs on a page and judges the ended run by its exit status
 * and its output. The constructor installs the host with the page's web root and fixes the
 * environment, so repeated starts of both programs run under the same settings.
 */
#include "support/StartUpPrograms.h"

#include <cstdio>

namespace klv::bench {

std::vector<Page> startUpPages() {
    return {Page{"Bundled", KLV_SOURCE_DIR "/web"}, Page{"Minimal", KLV_BENCH_WEBROOTS "/minimal"}};
}

// The page name becomes a directory under the scratch directory, for the installation and the
// vault, so pages that share a scratch directory need different names.
StartUpPrograms::StartUpPrograms(const test::TemporaryDirectory& scratch, const Page& page)
    : hostBinary(test::HostProcess::installWithWebRoot(scratch.path() / page.name, page.webRoot)),
      webRoot(page.webRoot),
      // The caches are shared by every run; the vault is kept from run to
      // run, as on a machine where the host has run before.
      environment{{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                  {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                  {"KLV_VARAR_VAULT_DIR", (scratch.path() / page.name / "vault").string()}} {}

std::unique_ptr<test::HostProcess> StartUpPrograms::start(Side program) const {
    std::vector<std::string> command = program == Side::host
                                           ? std::vector<std::string>{hostBinary.string(), "--self-test"}
                                           : std::vector<std::string>{KLV_BARE_WEBVIEW, "startup", webRoot.string()};
    return std::make_unique<test::HostProcess>(std::move(command), environment, std::filesystem::path(),
                                               test::ErrorStream::captured);
}

bool StartUpPrograms::succeeded(test::HostProcess& run, Side program) const {
    // A zero wait only asks for the status, so call this after the run has ended. Without a status
    // the run counts as failed and prints as -1.
    const std::optional<int> status = run.waitForExit(std::chrono::milliseconds(0));
    const char* success = program == Side::host ? "\"ok\":true" : "\"ready\":true";
    if (status == 0 && run.output().find(success) != std::string::npos) return true;
    std::printf("%s failed (status %d): %s%s\n", program == Side::host ? "klv-varar" : "bare-webview",
                status.value_or(-1), run.output().c_str(), run.errors().c_str());
    return false;
}

}  // namespace klv::bench
