#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Dict.h"
#include "support/HostProcess.h"

namespace klv::bench {

// One of the two programs of a web view benchmark with its page loaded: it
// hands the page a remote action and reads the page's latest report.
class PageRunner {
public:
    virtual ~PageRunner() = default;
    // Starts a round: the page receives the remote action "round:N".
    virtual bool startRound(int number) = 0;
    virtual Dict latestReport() = 0;
    virtual std::string diagnostics() const = 0;

    // The page's report once `accepted` holds for it (or it says "failed"),
    // else the last one seen within `timeout`.
    Dict awaitReport(const std::function<bool(const Dict&)>& accepted, std::chrono::milliseconds timeout);
};

// The real host in normal mode: rounds start as stage remote actions, the
// page's reports are read back from the loopback server's remote state.
class HostRunner : public PageRunner {
public:
    HostRunner(const std::filesystem::path& binary, const std::map<std::string, std::string>& environment,
               std::chrono::milliseconds startTimeout);
    ~HostRunner() override;

    bool startRound(int number) override;
    Dict latestReport() override;
    std::string diagnostics() const override { return host.errors(); }
    // The loopback server's, which takes the stage remote's actions.
    std::uint16_t loopbackPort() const { return port; }

private:
    test::HostProcess host;
    std::uint16_t port = 0;
};

// The bare program (bare-webview MODE ARGUMENTS...): rounds start with a line
// on its standard input, the page's reports are the lines of its standard
// output.
class BareRunner : public PageRunner {
public:
    BareRunner(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment);
    ~BareRunner() override;

    bool startRound(int number) override { return bare.writeLine("round " + std::to_string(number)); }
    Dict latestReport() override;
    std::string diagnostics() const override { return bare.errors(); }

private:
    test::HostProcess bare;
};

}  // namespace klv::bench
