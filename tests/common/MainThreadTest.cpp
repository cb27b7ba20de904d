/*
 * Checks that work posted from the main thread or another one runs later on the main loop, in
 * posting order and not before a requested delay; test::waitFor gives the loop its turns until the
 * condition holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/MainThread.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

TEST(PostToMainThread, RunsOnALaterTurnOfTheLoop) {
    bool ran = false;
    postToMainThread([&] { ran = true; });
    // Fails if the call ran the work inline instead of queueing it.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(test::waitFor([&] { return ran; }));
}

TEST(PostToMainThread, WorkFromAnotherThreadRunsOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> ranOnMain{false};
    std::thread poster([&] {
        postToMainThread([&] { ranOnMain = std::this_thread::get_id() == mainThread; });
    });
    poster.join();
    EXPECT_TRUE(test::waitFor([&] { return ranOnMain.load(); }));
}

TEST(PostToMainThread, KeepsTheOrderOfPosting) {
    std::vector<int> order;
    // The index is captured by value because the work runs after the loop variable is gone.
    for (int i = 0; i < 5; ++i) postToMainThread([&order, i] { order.push_back(i); });
    ASSERT_TRUE(test::waitFor([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PostToMainThreadAfter, WaitsForTheDelay) {
    bool ran = false;
    // Read before posting, so the measured span covers the whole delay.
    const auto started = std::chrono::steady_clock::now();
    postToMainThreadAfter(std::chrono::milliseconds(50), [&] { ran = true; });
    ASSERT_TRUE(test::waitFor([&] { return ran; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace klv
