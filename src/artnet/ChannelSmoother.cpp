#include "artnet/ChannelSmoother.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace klv {

DmxChannels ChannelSmoother::apply(const ChannelTargets& target, bool forceZero, const ArtNetConfig& config) {
    DmxChannels out{};
    const std::int64_t rigStart = config.startChannel - 1;
    const auto rigEnd = static_cast<std::size_t>(std::clamp<std::int64_t>(rigStart + config.channelCount(), 0, 512));
    const auto rigFirst = std::min(static_cast<std::size_t>(std::max<std::int64_t>(rigStart, 0)), rigEnd);
    // A rig holds a few dozen channels of the 512: the rest are cleared in
    // two runs rather than tested one by one, once per packet.
    std::fill(smoothedChannels.begin(), smoothedChannels.begin() + rigFirst, 0.0);
    std::fill(smoothedChannels.begin() + rigEnd, smoothedChannels.end(), 0.0);
    const double step = forceZero ? 0.52 : 0.36;
    for (std::size_t i = rigFirst; i < rigEnd; ++i) {
        double& smoothed = smoothedChannels[i];
        const double next = smoothed + step * (target[i] - smoothed);
        if (forceZero && next < 1.5) {
            smoothed = 0;
            continue;
        }
        smoothed = next;
        out[i] = std::isfinite(next) ? static_cast<std::uint8_t>(std::clamp(std::round(next), 0.0, 255.0)) : 0;
    }
    return out;
}

}  // namespace klv
