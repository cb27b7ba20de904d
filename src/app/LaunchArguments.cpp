/*
 * Sorts the command line in one pass into the self-test flag and the list for GTK. Given `app --x
 * a.show`, it forwards `app` and `a.show` and leaves the flag false.
 */
#include "app/LaunchArguments.h"

#include <string_view>

namespace klv {

LaunchArguments parseLaunchArguments(int argc, const char* const* argv) {
    LaunchArguments parsed;
    for (int i = 0; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (i == 0) {
            parsed.forwarded.emplace_back(argument);
        } else if (argument == "--self-test") {
            parsed.isSelfTest = true;
        } else if (!argument.starts_with("-")) {
            parsed.forwarded.emplace_back(argument);
        }
    }
    return parsed;
}

}  // namespace klv
