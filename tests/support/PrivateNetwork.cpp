/*
 * Moves the calling thread into a new network namespace and sets its loopback interface up, since
 * it starts out down there.
 */
#include "support/PrivateNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace klv::test {

bool enterPrivateNetwork() { return ::unshare(CLONE_NEWNET) == 0 && bringLoopbackUp(); }

bool bringLoopbackUp() {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that IFF_UP is added to them and the others are kept.
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    ::close(control);
    return up;
}

}  // namespace klv::test
