/*
 * Turns the rig's facts into one line of text: four parts that are always there, then the LAN, DMX
 * and sACN parts where they apply.
 */
#include "bridge/WindowSubtitle.h"

#include <vector>

namespace klv {

std::string windowSubtitle(const SubtitleFacts& facts) {
    std::vector<std::string> parts;
    parts.emplace_back(facts.offlineMode ? "Venue Offline Mode" : "Cloud Crate Online");
    // A count of 0, as when no displays are known yet, also reads as one display.
    parts.emplace_back(facts.displayCount < 2 ? "1 Display" : "HDMI Display 2 Ready");
    parts.push_back(std::to_string(facts.cachedAudioCount) + "/" + std::to_string(facts.totalAudioCount) + " Audio");
    parts.push_back(facts.midiInputCount > 0 ? std::to_string(facts.midiInputCount) + " MIDI" : "No MIDI");
    if (facts.lanRemoteEnabled) parts.emplace_back("LAN Remote");
    if (facts.dmxUniverse) parts.push_back("DMX U" + std::to_string(*facts.dmxUniverse));
    if (facts.sacnUniverse) parts.push_back("sACN U" + std::to_string(*facts.sacnUniverse));
    std::string subtitle;
    for (const std::string& part : parts) {
        // Tests the text built so far, so no separator precedes the first part.
        if (!subtitle.empty()) subtitle += " \u00b7 ";
        subtitle += part;
    }
    return subtitle;
}

}  // namespace klv
