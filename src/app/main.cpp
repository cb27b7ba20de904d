#include <cstring>
#include <memory>
#include <vector>

#include "app/AppDelegate.h"

namespace {

// Keeps the controller alive for the whole process.
struct KLVVararMain {
    static std::unique_ptr<klv::AppDelegate> strongDelegate;
};
std::unique_ptr<klv::AppDelegate> KLVVararMain::strongDelegate;

}  // namespace

int main(int argc, char** argv) {
    // "--self-test" is ours, matched exactly; GTK never sees it.
    bool isSelfTest = false;
    std::vector<char*> remaining;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--self-test") == 0) {
            isSelfTest = true;
            continue;
        }
        remaining.push_back(argv[i]);
    }
    remaining.push_back(nullptr);
    KLVVararMain::strongDelegate = std::make_unique<klv::AppDelegate>(isSelfTest);
    const int status = KLVVararMain::strongDelegate->run(static_cast<int>(remaining.size()) - 1, remaining.data());
    // The services' threads must end before static destruction: a late
    // completion would otherwise meet library statics already destroyed.
    KLVVararMain::strongDelegate.reset();
    return status;
}
