/*
 * Builds two linked network namespaces with the ip command and runs test code inside either. The
 * constructor's steps depend on each other, and the first failure skips the rest and leaves
 * ready() false.
 */
#include "support/NetworkNamespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace klv::test {
namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

// The process id in the names keeps test processes that run at the same time apart.
NamespacePair::NamespacePair()
    : stage("klv-stage-" + std::to_string(getpid())), phone("klv-phone-" + std::to_string(getpid())) {
    ready_ = geteuid() == 0 && run("ip netns add " + stage) && run("ip netns add " + phone) &&
             run("ip -n " + stage + " link add veth-klv-s type veth peer name veth-klv-p netns " + phone) &&
             run("ip -n " + stage + " addr add " + stageAddress + "/30 dev veth-klv-s") &&
             run("ip -n " + phone + " addr add " + phoneAddress + "/30 dev veth-klv-p") &&
             run("ip -n " + stage + " link set veth-klv-s up") && run("ip -n " + phone + " link set veth-klv-p up") &&
             run("ip -n " + stage + " link set lo up");
}

NamespacePair::~NamespacePair() {
    run("ip netns del " + stage);
    run("ip netns del " + phone);
}

void NamespacePair::runIn(const std::string& name, const std::function<void()>& work) {
    bool entered = false;
    // setns moves only the calling thread, so a thread made for the purpose leaves the caller in
    // its own namespace.
    std::thread thread([&] {
        int handle = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0) return;
        entered = ::setns(handle, CLONE_NEWNET) == 0;
        ::close(handle);
        if (entered) work();
    });
    thread.join();
    // Work that never ran must not pass for a test that succeeded.
    if (!entered) std::abort();
}

}  // namespace klv::test
