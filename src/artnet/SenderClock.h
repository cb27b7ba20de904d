#pragma once

#include <asio.hpp>

#include <functional>

namespace klv {

// The lighting sender's sense of time: monotonic seconds for the frame gate
// and one one-shot timer for the end of a test flash.
class SenderClock {
public:
    virtual ~SenderClock() = default;

    // Monotonic seconds; callable from any thread.
    virtual double nowSeconds() = 0;

    // Calls `expired` once, `seconds` from now. Starting the timer again or
    // cancelling it drops the earlier wait, but a call already on its way may
    // still arrive, so `expired` checks that it is still wanted. `expired`
    // may run on any thread. Called by one thread at a time: the sender's
    // queue, or its destructor once the queue has stopped.
    virtual void startTimer(double seconds, std::function<void()> expired) = 0;
    virtual void cancelTimer() = 0;
};

// The steady clock, and a timer on the sender's queue.
class SteadySenderClock final : public SenderClock {
public:
    explicit SteadySenderClock(asio::io_context& queue) : timer(queue) {}

    double nowSeconds() override;
    void startTimer(double seconds, std::function<void()> expired) override;
    void cancelTimer() override { timer.cancel(); }

private:
    asio::steady_timer timer;
};

}  // namespace klv
