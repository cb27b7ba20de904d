#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"

namespace klv::test {

inline constexpr const char* projectorTitle = "KLV Projector Output";
inline constexpr const char* sheetTitle = "KLV Varar Sheet";

// The real host on the displays test page, on an X server of the caller's
// choice (or a Wayland compositor, through `environment`, which is added to
// the host's own and wins over it). The page carries out commands sent as
// remote actions and reports through the remote state; links for the user's
// browser reach a stub browser, registered as the default http(s) handler,
// that records them.
class DisplayHost {
public:
    explicit DisplayHost(const std::string& display, const std::map<std::string, std::string>& environment = {});
    ~DisplayHost();
    DisplayHost(const DisplayHost&) = delete;
    DisplayHost& operator=(const DisplayHost&) = delete;

    std::filesystem::path vault() const { return sandbox.path() / "vault"; }
    std::filesystem::path browserLog() const { return sandbox.path() / "browser.log"; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

    Dict waitForReport(const std::function<bool(const Dict&)>& condition);
    void send(const Dict& command);
    // A bridge call from the page; its settled promise as {ok} or {error}.
    Dict call(const std::string& method, const Dict& argument = nullptr);
    Dict settings() const;

    // The viewable window titled `title` once `condition` holds for it;
    // nothing when it never did, and then `lastSeen` tells what there was.
    std::optional<WindowFacts> waitForWindow(const std::string& title,
                                             const std::function<bool(const WindowFacts&)>& condition);

    TemporaryDirectory sandbox;
    X11Windows windows;
    std::unique_ptr<HostProcess> host;
    std::uint16_t port = 0;
    int calls = 0;
    std::string lastSeen;

private:
    void waitUntilThePageTakesCommands();
};

// What the stub browser was handed so far.
std::string recorded(const std::filesystem::path& log);

}  // namespace klv::test
