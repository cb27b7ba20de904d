#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace klv {

// What the console window's one-line rig summary shows.
struct SubtitleFacts {
    bool offlineMode = false;
    int displayCount = 0;
    int cachedAudioCount = 0;
    int totalAudioCount = 0;
    int midiInputCount = 0;
    bool lanRemoteEnabled = false;
    // The Art-Net universe while DMX output is on.
    std::optional<std::int64_t> dmxUniverse;
    // The sACN universe while sACN output is on.
    std::optional<std::int64_t> sacnUniverse;
};

// The parts joined by " · ", e.g. "Cloud Crate Online · 1 Display · 0/12 Audio · No MIDI".
std::string windowSubtitle(const SubtitleFacts& facts);

}  // namespace klv
