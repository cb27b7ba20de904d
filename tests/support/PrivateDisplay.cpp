/*
 * Runs an Xvfb server and drives it with one xdotool process per action. The constructor turns the
 * number the server prints into name_, which each xdotool run then receives as its DISPLAY.
 */
#include "support/PrivateDisplay.h"

#include <signal.h>

#include "support/TestSupport.h"

namespace klv::test {

using namespace std::chrono_literals;

std::string displayNumberOf(HostProcess& server) {
    std::string number;
    waitFor(
        [&] {
            const std::string output = server.output();
            // Until the newline arrives the number may be incomplete, such as "1" of "12". A
            // server that has exited ends the wait early, with the number still empty.
            if (output.find('\n') == std::string::npos) return server.waitForExit(1ms).has_value();
            number = output.substr(0, output.find('\n'));
            return true;
        },
        30s);
    return number;
}

PrivateDisplay::PrivateDisplay(ScreenSize size) {
    // -displayfd picks a free display number and writes it once the server
    // accepts connections.
    server = std::make_unique<HostProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                 std::to_string(size.width) + "x" + std::to_string(size.height) + "x24", "-nolisten",
                                 "tcp"},
        std::map<std::string, std::string>{});
    const std::string number = displayNumberOf(*server);
    if (!number.empty()) name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    server->signal(SIGTERM);
    server->waitForExit(10s);
}

bool PrivateDisplay::click(ScreenPoint point) {
    // With --sync the click waits for the pointer to have moved, so it lands on the point.
    return runXdotool({"mousemove", "--sync", std::to_string(point.x), std::to_string(point.y), "click", "1"});
}

bool PrivateDisplay::pressKeys(const std::string& keys) { return runXdotool({"key", keys}); }

bool PrivateDisplay::type(const std::string& text) { return runXdotool({"type", text}); }

bool PrivateDisplay::runXdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    HostProcess xdotool(std::move(arguments), {{"DISPLAY", name_}});
    // A run that times out has no exit status and so counts as failed.
    return xdotool.waitForExit(30s) == 0;
}

}  // namespace klv::test
