#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>

#include "BundledConsole.h"
#include "support/DeviceDaemons.h"
#include "support/JackTestSource.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ShownTempo {
    std::string bpm;  // as shown: one decimal, or "—" for none
    std::string source;
};

// The bundled console under the real host with JACK MIDI, a JACK server of the
// test's own and a JACK client that plays MIDI clock into it.
class TempoHostTest : public BundledConsoleTest {
protected:
    void SetUp() override {
        BundledConsoleTest::SetUp();
        if (!jack.isRunning()) KLV_SKIP_OR_FAIL("jackd did not start here");
        extraEnvironment = jack.environment();
        extraEnvironment["KLV_VARAR_MIDI"] = "jack";
        extraEnvironment["PULSE_SERVER"] = "unix:" + (sandbox.path() / "no-pulse.sock").string();
    }

    // The tempo as the console's performance area shows it, read from the
    // page's accessibility tree as a screen reader would.
    std::optional<ShownTempo> shownTempo() const {
        static const std::regex shown(R"((\S+) BPM · (own|MIDI clock|OSC/tap))");
        for (const std::string& page : controls->shownTexts(test::ControlRole::page)) {
            std::smatch found;
            if (std::regex_search(page, found, shown)) return ShownTempo{found[1].str(), found[2].str()};
        }
        return std::nullopt;
    }

    // Waits until the console shows `source`, and a BPM for which `near`
    // holds; answers how long that took (or nothing).
    std::optional<Clock::duration> waitForTempo(const std::string& source,
                                                const std::function<bool(const std::string&)>& near,
                                                ShownTempo& last) const {
        const auto from = Clock::now();
        const bool reached = test::waitFor(
            [&] {
                const auto tempo = shownTempo();
                if (tempo) last = *tempo;
                return tempo && tempo->source == source && near(tempo->bpm);
            },
            20s);
        if (!reached) return std::nullopt;
        return Clock::now() - from;
    }

    static std::function<bool(const std::string&)> within(double bpm, double tolerance) {
        return [=](const std::string& shown) {
            char* end = nullptr;
            const double value = std::strtod(shown.c_str(), &end);
            return end != shown.c_str() && *end == '\0' && std::fabs(value - bpm) <= tolerance;
        };
    }

    static double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

    test::JackServer jack;
};

TEST_F(TempoHostTest, MidiClockFromAJackSourceSetsTheConsolesTempoUntilItStops) {
    test::JackTestSource sequencer({.clientName = "StageClock"});
    // A second input: the page hears every message once from each input, and
    // the clock must count it once.
    test::JackTestSource pads({.clientName = "StagePads"});
    ASSERT_TRUE(sequencer.isOpen() && pads.isOpen());
    ASSERT_NO_FATAL_FAILURE(startConsole());
    // On a first launch the quick tour covers the console.
    ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
    ShownTempo last;
    {
        SCOPED_TRACE("before any clock the console keeps its own tempo");
        ASSERT_TRUE(waitForTempo("own", [](const std::string& bpm) { return bpm == "—"; }, last))
            << last.bpm << " " << last.source;
    }
    for (const double bpm : {120.0, 174.0}) {
        SCOPED_TRACE(testing::Message() << "a clock at " << bpm << " BPM");
        const auto started = Clock::now();
        sequencer.startClock(bpm);
        const auto took = waitForTempo("MIDI clock", within(bpm, 0.5), last);
        ASSERT_TRUE(took) << "the console shows " << last.bpm << " BPM from " << last.source;
        std::printf("[ measure  ] %.0f BPM within 0.5 after %.2f s\n", bpm, seconds(*took));
        // From two seconds after the clock began (or its first reading within,
        // when later) every reading of the next two seconds is within.
        const auto settled = std::max(Clock::now(), started + 2s);
        int readings = 0;
        while (Clock::now() < settled + 2s) {
            const auto tempo = shownTempo();
            if (Clock::now() < settled) continue;
            ASSERT_TRUE(tempo);
            EXPECT_EQ(tempo->source, "MIDI clock");
            EXPECT_TRUE(within(bpm, 0.5)(tempo->bpm)) << tempo->bpm;
            ++readings;
        }
        EXPECT_GT(readings, 2);
    }
    {
        SCOPED_TRACE("a stopped clock gives the tempo back after two seconds");
        const auto stopped = Clock::now();
        sequencer.stopClock();
        ASSERT_TRUE(waitForTempo("own", [](const std::string& bpm) { return bpm == "—"; }, last))
            << last.bpm << " " << last.source;
        EXPECT_GE(seconds(Clock::now() - stopped), 1.9) << "the console let go of the clock before its time-out";
    }
    {
        SCOPED_TRACE("a remote's bpm: sets the tempo, and a clock that comes back wins over it");
        ASSERT_NO_FATAL_FAILURE(postAction("bpm:90"));
        ASSERT_TRUE(waitForTempo("OSC/tap", [](const std::string& bpm) { return bpm == "90.0"; }, last))
            << last.bpm << " " << last.source;
        ASSERT_NO_FATAL_FAILURE(postAction("bpm:300"));
        const std::string refused =
            "A remote asked for a tempo the console does not take (40 to 240 BPM): bpm:300";
        std::string page;
        EXPECT_TRUE(test::waitFor(
            [&] {
                for (const std::string& text : controls->shownTexts(test::ControlRole::page)) {
                    page = text;
                    if (page.find(refused) != std::string::npos) return true;
                }
                return false;
            },
            20s))
            << "no notice of the refused tempo: " << page;
        const auto kept = shownTempo();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->bpm, "90.0") << "a refused tempo changed the console's";
        sequencer.startClock(120);
        ASSERT_TRUE(waitForTempo("MIDI clock", within(120, 0.5), last)) << last.bpm << " " << last.source;
        sequencer.stopClock();
        ASSERT_TRUE(waitForTempo("OSC/tap", [](const std::string& bpm) { return bpm == "90.0"; }, last))
            << last.bpm << " " << last.source;
    }
}

}  // namespace
}  // namespace klv
