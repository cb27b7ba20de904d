/*
 * Pins the exact text windowSubtitle makes from rig facts: table rows start from a default
 * SubtitleFacts, and one loop compares whole strings, so a change in wording, order or separator
 * fails.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bridge/WindowSubtitle.h"

namespace klv {
namespace {

// Fields the lambda leaves alone keep their defaults, so a row names just what matters to it.
SubtitleFacts facts(const std::function<void(SubtitleFacts&)>& change) {
    SubtitleFacts result;
    change(result);
    return result;
}

TEST(WindowSubtitle, PartsFollowTheRig) {
    struct Row {
        const char* name;
        SubtitleFacts facts;
        std::string expected;
    } rows[] = {
        {"quiet rig", facts([](SubtitleFacts& f) { f.displayCount = 1, f.totalAudioCount = 12; }),
         "Cloud Crate Online \u00b7 1 Display \u00b7 0/12 Audio \u00b7 No MIDI"},
        {"full rig",
         facts([](SubtitleFacts& f) {
             f.offlineMode = true, f.displayCount = 2, f.cachedAudioCount = 12, f.totalAudioCount = 40;
             // An unset universe adds no part, while universe 0 does (DMX U0 in the next row), so
             // 0 cannot stand for absent.
             f.midiInputCount = 2, f.lanRemoteEnabled = true, f.dmxUniverse = 3;
         }),
         "Venue Offline Mode \u00b7 HDMI Display 2 Ready \u00b7 12/40 Audio \u00b7 2 MIDI \u00b7 LAN Remote \u00b7 DMX U3"},
        {"both lighting outputs",
         facts([](SubtitleFacts& f) { f.displayCount = 1, f.dmxUniverse = 0, f.sacnUniverse = 1; }),
         "Cloud Crate Online \u00b7 1 Display \u00b7 0/0 Audio \u00b7 No MIDI \u00b7 DMX U0 \u00b7 sACN U1"},
        {"sACN alone", facts([](SubtitleFacts& f) { f.sacnUniverse = 63999; }),
         "Cloud Crate Online \u00b7 1 Display \u00b7 0/0 Audio \u00b7 No MIDI \u00b7 sACN U63999"},
        {"no display at all", SubtitleFacts{}, "Cloud Crate Online \u00b7 1 Display \u00b7 0/0 Audio \u00b7 No MIDI"},
    };
    for (const Row& row : rows) {
        // A mismatch does not end the loop, so the trace tells which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windowSubtitle(row.facts), row.expected);
    }
}

}  // namespace
}  // namespace klv
