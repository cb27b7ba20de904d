// libFuzzer target: a lighting frame and a rig configuration as the page and
// the settings file give them, through the channel mapping. Each input is a
// JSON text: {"frame": {...}, "config": {...}}, or a frame alone.
#include <cmath>
#include <cstdint>

#include "FuzzSupport.h"
#include "artnet/ArtNetConfig.h"
#include "artnet/ArtNetFrame.h"
#include "artnet/ChannelMapping.h"

using klv::fuzz::check;

namespace {

// Both bounds are included; NaN and infinities fail.
bool inRange(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const klv::Dict input = klv::Dict::parse(data, data + size, nullptr, false);
    if (input.is_discarded()) return 0;
    // Both pointers refer into the input, which must outlive them. The key is looked up only after
    // contains(), since indexing a constant object with a missing key is undefined.
    const klv::Dict* frameDict = input.is_object() && input.contains("frame") ? &input["frame"] : &input;
    const klv::Dict* configDict = input.is_object() && input.contains("config") ? &input["config"] : nullptr;

    const klv::ArtNetFrame frame = klv::ArtNetFrame::fromDict(*frameDict);
    for (double colour : {frame.r1, frame.g1, frame.b1, frame.r2, frame.g2, frame.b2}) check(inRange(colour, 0, 255));
    for (double level : {frame.intensity, frame.blackout, frame.burst, frame.bass, frame.mid, frame.high}) {
        check(inRange(level, 0, 1));
    }

    const klv::ArtNetConfig config = klv::ArtNetConfig::fromDict(configDict, klv::ArtNetConfig::defaultConfig);
    // Sanitizing a configuration that was just read must change nothing.
    check(config == config.sanitized());
    // The last channel is start + count - 1: a start of 505 with 8 channels ends at 512 and
    // passes, while 506 would end at 513 and abort.
    check(config.startChannel >= 1 && config.startChannel + config.channelCount() - 1 <= 512);
    check(klv::ArtNetConfig::isValidMode(config.mode));

    const klv::ChannelTargets targets = klv::computeTargetChannels(frame, config);
    for (std::size_t index = 0; index < targets.size(); ++index) {
        check(inRange(targets[index], 0, 255));
        const auto channel = static_cast<std::int64_t>(index) + 1;
        // Channels count from 1 and the array from 0, hence the added 1 above. With start 10 and 4
        // channels the rig covers 10 to 13, which are indexes 9 to 12; outside them, or in a
        // blackout, each value must be zero.
        const bool insideRig = channel >= config.startChannel && channel < config.startChannel + config.channelCount();
        if (!insideRig || frame.isBlackout()) check(targets[index] == 0);
    }
    return 0;
}
