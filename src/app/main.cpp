#include <memory>
#include <vector>

#include "app/AppDelegate.h"
#include "app/LaunchArguments.h"
#include "common/ProcessLimits.h"

namespace {

// Keeps the controller alive for the whole process.
struct KLVVararMain {
    static std::unique_ptr<klv::AppDelegate> strongDelegate;
};
std::unique_ptr<klv::AppDelegate> KLVVararMain::strongDelegate;

}  // namespace

int main(int argc, char** argv) {
    klv::raiseDescriptorLimit();
    klv::LaunchArguments arguments = klv::parseLaunchArguments(argc, argv);
    std::vector<char*> forwarded;
    for (std::string& argument : arguments.forwarded) forwarded.push_back(argument.data());
    forwarded.push_back(nullptr);
    KLVVararMain::strongDelegate = std::make_unique<klv::AppDelegate>(arguments.isSelfTest);
    const int status = KLVVararMain::strongDelegate->run(static_cast<int>(forwarded.size()) - 1, forwarded.data());
    // The services' threads must end before static destruction: a late
    // completion would otherwise meet library statics already destroyed.
    KLVVararMain::strongDelegate.reset();
    return status;
}
