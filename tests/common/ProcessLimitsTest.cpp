/*
 * Lowers the process's own soft descriptor limit, lets raiseDescriptorLimit() lift it again, and
 * puts the original limits back at the end.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "common/ProcessLimits.h"

namespace klv {
namespace {

TEST(RaiseDescriptorLimit, LiftsALoweredSoftLimitToTheHardLimit) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // Guarantees that the soft limit of 100 set below lies under the hard one, leaving something
    // to raise.
    if (original.rlim_max < 128) KLV_SKIP_OR_FAIL("the hard descriptor limit is too low to lower the soft one");
    // Copying keeps rlim_max, since an unprivileged process cannot raise a lowered hard limit
    // again.
    rlimit lowered = original;
    lowered.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_EQ(raiseDescriptorLimit(), original.rlim_max);
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, original.rlim_max);
    EXPECT_EQ(now.rlim_max, original.rlim_max);
    // Already at the hard limit: nothing changes.
    EXPECT_EQ(raiseDescriptorLimit(), original.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace klv
