#include "artnet/SenderClock.h"

#include <chrono>

namespace klv {

double SteadySenderClock::nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadySenderClock::startTimer(double seconds, std::function<void()> expired) {
    // Setting a new expiry cancels the earlier wait: its handler gets an error.
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds)));
    timer.async_wait([expired = std::move(expired)](const asio::error_code& error) {
        if (!error) expired();
    });
}

}  // namespace klv
