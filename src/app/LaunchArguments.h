#pragma once

#include <string>
#include <vector>

namespace klv {

struct LaunchArguments {
    bool isSelfTest = false;
    // The program name and the files or URLs to open; options are the host's
    // own business and never reach GTK, so an unknown one cannot abort launch.
    std::vector<std::string> forwarded;
};

// "--self-test" turns self-test mode on only when an argument equals it exactly.
LaunchArguments parseLaunchArguments(int argc, const char* const* argv);

}  // namespace klv
