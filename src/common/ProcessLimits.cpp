/*
 * Lifts the process's soft descriptor limit to the hard one; the result is 0 when the limit cannot
 * be read and the old soft limit when raising it fails.
 */
#include "common/ProcessLimits.h"

namespace klv {

rlim_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == limit.rlim_max) return limit.rlim_cur;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return limit.rlim_cur;
    return raised.rlim_cur;
}

}  // namespace klv
