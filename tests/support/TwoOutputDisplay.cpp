/*
 * Brings up an X server with two outputs and a window manager, step by step in the constructor.
 * Each step needs the one before: the display number names the server for xrandr, and openbox
 * starts once the outputs are laid out. The first step that fails stores a reason and leaves the
 * name empty; processes already started are stopped by the destructor.
 */
#include "support/TwoOutputDisplay.h"

#include <signal.h>

#include "support/PrivateDisplay.h"

namespace klv::test {

using namespace std::chrono_literals;

TwoOutputDisplay::TwoOutputDisplay() {
    for (const char* program : {"/usr/lib/xorg/Xorg", "/usr/bin/xrandr", "/usr/bin/openbox"}) {
        if (!std::filesystem::exists(program)) {
            failure_ = std::string(program) + " is missing (scripts/install-deps.sh installs it)";
            return;
        }
    }
    const std::string config = KLV_SOURCE_DIR "/tests/support/xorg-two-outputs.conf";
    // -displayfd picks a free display number and writes it once the server
    // accepts connections.
    server = std::make_unique<HostProcess>(
        std::vector<std::string>{"/usr/lib/xorg/Xorg", "-displayfd", "1", "-config", config, "-noreset",
                                 "-nolisten", "tcp", "-novtswitch", "-sharevts", "-logfile",
                                 (directory.path() / "xorg.log").string()},
        std::map<std::string, std::string>{}, directory.path(), ErrorStream::captured);
    const std::string number = displayNumberOf(*server);
    if (number.empty()) {
        failure_ = "Xorg with the dummy driver did not start: " + server->errors();
        return;
    }
    // xrandr() reads this member for DISPLAY, so it is set before the first call and cleared again
    // when a later step fails.
    name_ = ":" + number;
    // The second output reads as disconnected until an output probe, the
    // plain xrandr call.
    if (!xrandr({"--addmode", "DUMMY1", "1920x1080"}) ||
        !xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output", "DUMMY1",
                 "--mode", "1920x1080", "--pos", "1920x0"}) ||
        !xrandr({})) {
        failure_ = "xrandr could not set up the two outputs";
        name_.clear();
        return;
    }
    windowManager = std::make_unique<HostProcess>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                                  std::map<std::string, std::string>{{"DISPLAY", name_}},
                                                  directory.path(), ErrorStream::captured);
    // openbox names itself on the root window once it manages the screen.
    const bool managing = waitFor(
        [&] {
            // The output is searched too, because xprop also succeeds when the property is
            // missing. Each check starts a new xprop and gives it up to 10 s.
            HostProcess probe({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", name_}});
            return probe.waitForExit(10s) == 0 && probe.output().find("window id") != std::string::npos;
        },
        30s);
    if (!managing) {
        failure_ = "openbox did not start: " + windowManager->errors();
        name_.clear();
    }
}

TwoOutputDisplay::~TwoOutputDisplay() {
    // The window manager is a client of the server, so it goes first. Either pointer is null when
    // the constructor returned before that step.
    if (windowManager) windowManager->stop(SIGTERM, 10s);
    if (server) server->stop(SIGTERM, 10s);
}

bool TwoOutputDisplay::setSecondOutput(bool connected) {
    if (!connected) return xrandr({"--output", "DUMMY1", "--off"});
    // Mode and position repeat the constructor's layout, and the plain call at the end is the
    // probe that makes the output read as connected.
    return xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0"}) && xrandr({});
}

bool TwoOutputDisplay::xrandr(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xrandr");
    HostProcess command(std::move(arguments), {{"DISPLAY", name_}});
    return command.waitForExit(30s) == 0;
}

}  // namespace klv::test
