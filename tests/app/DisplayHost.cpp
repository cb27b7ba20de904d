/*
 * Prepares a sandbox, starts the host in it and turns the page's loopback traffic into calls a
 * test can wait on. Commands go out through send(), and answers are found by polling the remote
 * state; call() joins the two by a name it uses once. The constructor returns after the page has
 * answered a trial call or the attempts have run out, and a port of 0 tells that no healthy server
 * was found. Waits that time out do not throw, so callers check what they get back.
 */
#include "app/DisplayHost.h"

#include <signal.h>

#include <sstream>

#include "support/RawClient.h"

namespace klv::test {

using namespace std::chrono_literals;

DisplayHost::DisplayHost(const std::string& display, const std::map<std::string, std::string>& environment)
    : windows(display) {
    const auto binary = HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/displays");
    const auto browser = sandbox.path() / "stub-browser";
    // Appending keeps earlier links, one per line, which is why the tests compare with a trailing
    // newline. The quotes around $1 keep a URL with ? or & in one piece.
    writeFile(browser, "#!/bin/sh\necho \"$1\" >> '" + browserLog().string() + "'\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    // %u hands over one URL, which becomes the script's $1. The file name is the id that
    // mimeapps.list refers to, so the two must match.
    writeFile(sandbox.path() / "data/applications/klv-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Stub Browser\nExec=" + browser.string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    writeFile(sandbox.path() / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=klv-test-browser.desktop\n"
              "x-scheme-handler/https=klv-test-browser.desktop\n");
    std::map<std::string, std::string> hostEnvironment{{"DISPLAY", display},
                                                       {"KLV_VARAR_VAULT_DIR", vault().string()},
                                                       {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                                                       {"XDG_CONFIG_HOME", (sandbox.path() / "config").string()},
                                                       {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                                                       {"KLV_VARAR_MOCK_CAPTURE_DEVICES", "1"},
                                                       {"ASAN_OPTIONS", "detect_leaks=0"}};
    // Unlike insert(), this replaces a value that is already set, which lets the caller override
    // the defaults above.
    for (const auto& [name, value] : environment) hostEnvironment.insert_or_assign(name, value);
    host = std::make_unique<HostProcess>(std::vector<std::string>{binary.string()}, hostEnvironment);
    waitFor([&] { return !host->listeningPorts().empty(); }, 30s);
    port = healthyLoopbackPort(host->listeningPorts());
    if (port != 0) waitUntilThePageTakesCommands();
}

// The page reports before its load has finished, and the host hands
// remote actions on only after that: a side-effect-free call, sent again
// until one is answered, tells when commands arrive.
void DisplayHost::waitUntilThePageTakesCommands() {
    // Each try has its own name and 2 s to be answered, so this gives up without an error after
    // about two minutes.
    for (int attempt = 0; attempt < 60; ++attempt) {
        const std::string name = "ping#" + std::to_string(attempt);
        send({{"call", "getRigStatus"}, {"name", name}});
        Dict state;
        const bool answered = waitFor(
            [&] {
                state = loopbackRemoteState(port);
                return state.is_object() && state.contains("replies") && state["replies"].contains(name);
            },
            2s);
        if (answered) return;
    }
}

DisplayHost::~DisplayHost() {
    // A zero timeout just asks whether the host has ended. An exit code of 0 still counts as
    // ended, because the test is for a value being present.
    if (!host->waitForExit(0ms)) host->stop(SIGTERM, 20s);
}

Dict DisplayHost::waitForReport(const std::function<bool(const Dict&)>& condition) {
    Dict state;
    waitFor(
        [&] {
            state = loopbackRemoteState(port);
            return state.is_object() && state.contains("loadId") && condition(state);
        },
        60s);
    return state;
}

void DisplayHost::send(const Dict& command) {
    // The command is encoded twice: {"file":true} travels as the string value of "action", with
    // its quotes escaped.
    const std::string body = Dict{{"action", command.dump()}}.dump();
    test::exchange(port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

Dict DisplayHost::call(const std::string& method, const Dict& argument) {
    // The counter makes the name unique, as in "getDisplays#1"; a repeated name would match an
    // answer already in the report.
    const std::string name = method + "#" + std::to_string(++calls);
    send({{"call", method}, {"arg", argument}, {"name", name}});
    Dict report = waitForReport([&](const Dict& state) { return state["replies"].contains(name); });
    return report["replies"][name];
}

Dict DisplayHost::settings() const {
    const auto path = vault() / "settings.json";
    // Without a file yet the result is an empty object, so callers can read defaults from it.
    // Parsing does not throw on broken text.
    return std::filesystem::exists(path) ? Dict::parse(readFile(path), nullptr, false) : Dict::object();
}

std::optional<WindowFacts> DisplayHost::waitForWindow(const std::string& title,
                                                       const std::function<bool(const WindowFacts&)>& condition) {
    std::optional<WindowFacts> facts;
    const bool held = waitFor(
        [&] {
            facts = windows.find(title);
            return facts && condition(*facts);
        },
        30s);
    std::ostringstream seen;
    seen << title << ": ";
    if (facts) {
        seen << *facts;
    } else {
        seen << "no viewable window";
    }
    lastSeen = seen.str();
    // A window that was found but never met the condition is not returned; lastSeen then holds its
    // last facts.
    return held ? facts : std::nullopt;
}

std::string recorded(const std::filesystem::path& log) {
    return std::filesystem::exists(log) ? readFile(log) : std::string();
}

}  // namespace klv::test
