#include "artnet/ChannelSmoother.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace klv {

DmxChannels ChannelSmoother::apply(const ChannelTargets& target, bool forceZero, const ArtNetConfig& config) {
    DmxChannels out{};
    const std::int64_t rigStart = config.startChannel - 1;
    const std::int64_t rigEnd = std::min<std::int64_t>(rigStart + config.channelCount(), 512);
    const double step = forceZero ? 0.52 : 0.36;
    for (std::int64_t i = 0; i < 512; ++i) {
        double& smoothed = smoothedChannels[static_cast<std::size_t>(i)];
        if (i < rigStart || i >= rigEnd) {
            smoothed = 0;
            continue;
        }
        const double next = smoothed + step * (target[static_cast<std::size_t>(i)] - smoothed);
        if (forceZero && next < 1.5) {
            smoothed = 0;
            continue;
        }
        smoothed = next;
        out[static_cast<std::size_t>(i)] =
            std::isfinite(next) ? static_cast<std::uint8_t>(std::clamp(std::round(next), 0.0, 255.0)) : 0;
    }
    return out;
}

}  // namespace klv
