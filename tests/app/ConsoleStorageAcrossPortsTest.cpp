#include <gtest/gtest.h>

#include "BundledConsole.h"
#include "support/DeviceDaemons.h"
#include "support/JackTestSource.h"
#include "support/PrivateNetwork.h"
#include "support/RawClient.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// The console's local storage across launches on different loopback ports.
// The web engine keeps local storage per origin, and the origin names the
// port: what the console keeps there (the working show, the MIDI mappings,
// the tour flag) must come from the vault to whichever port the launch got.
// The ports are the range's first two, in a network of the test's own; MIDI
// comes from a JACK source of the test's own.
class ConsoleStorageAcrossPortsTest : public BundledConsoleTest {
protected:
    static constexpr std::uint16_t firstPort = 49152;
    static constexpr std::uint8_t learnedNote = 100;  // no default mapping uses it
    static constexpr const char* mappingKey = "klv.midiMap.coremidi-0-StageKeys:out";

    void SetUp() override {
        if (!test::enterPrivateNetwork()) {
            KLV_SKIP_OR_FAIL("needs CAP_SYS_ADMIN (root) for a private network namespace, where no other "
                             "test's socket can hold the ports 49152 and 49153");
        }
        BundledConsoleTest::SetUp();
        jack = std::make_unique<test::JackServer>();
        bus = std::make_unique<test::SessionBus>();
        if (!jack->isRunning() || !bus->isRunning()) KLV_SKIP_OR_FAIL("jackd or dbus-daemon did not start here");
        keys = std::make_unique<test::JackTestSource>(test::JackTestSource::Options{.clientName = "StageKeys"});
        ASSERT_TRUE(keys->isOpen());
        extraEnvironment = {{"KLV_VARAR_MIDI", "jack"}};
        extraEnvironment.merge(jack->environment());
        extraEnvironment.merge(bus->environment());
    }

    // The items of the vault's record once `reached` holds for them (or the
    // last ones seen; none while there is no record).
    Dict waitForVaultStorage(const std::function<bool(const Dict& items)>& reached) const {
        Dict items = Dict::object();
        test::waitFor(
            [&] {
                const Dict record = Dict::parse(test::readFile(vault() / "console-storage.json"), nullptr, false);
                const Dict* stored = record.is_object() && record.contains("items") ? &record["items"] : nullptr;
                items = stored != nullptr && stored->is_object() ? *stored : Dict::object();
                return reached(items);
            },
            30s);
        return items;
    }

    // The working show the record holds, parsed; null when there is none.
    static Dict workingShow(const Dict& items) {
        return Dict::parse(items.value("klv.workingShow", ""), nullptr, false);
    }

    static std::size_t cueCount(const Dict& items) {
        const Dict show = workingShow(items);
        return show.is_object() && show["cues"].is_array() ? show["cues"].size() : 0;
    }

    // The console comes up without the tour, which would hide the page from
    // the accessibility tree.
    void expectTourClosed() {
        std::optional<test::ScreenPoint> tour;
        std::optional<test::ScreenPoint> jam;
        test::waitFor(
            [&] {
                tour = controls->find(test::ControlRole::button, "Start the show");
                jam = controls->find(test::ControlRole::toggleButton, "Jam mode");
                return tour || jam;
            },
            30s);
        EXPECT_FALSE(tour) << "the tour opened again";
        EXPECT_TRUE(jam) << "the console did not show";
    }

    // The learned note toggles blackout; the state the page publishes follows.
    void playLearnedNote(bool blackout) {
        keys->send({{0x90, learnedNote, 100}, {0x80, learnedNote, 0}});
        const Dict state = waitForNextState({{"blackout", blackout}});
        EXPECT_EQ(state["blackout"], blackout) << "the learned note did not drive blackout";
    }

    std::unique_ptr<test::JackServer> jack;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::JackTestSource> keys;
};

TEST_F(ConsoleStorageAcrossPortsTest, WorkingShowMidiMappingAndTourFlagFollowTheVaultToAnyPort) {
    const Dict firstCue{{"index", 0}, {"count", 1}, {"name", "Cue 1"}};
    {
        SCOPED_TRACE("first launch, on the first port: the performer sets the console up");
        ASSERT_NO_FATAL_FAILURE(startConsole());
        ASSERT_EQ(port, firstPort);
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Start the show"));
        ASSERT_NO_FATAL_FAILURE(postAction("scene:tunnel"));
        waitForNextState({{"scene", "tunnel"}});
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Add cue from live look"));
        waitForNextState({{"cue", firstCue}});
        // Learn: the next control played drives the control clicked.
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::tab, "MIDI"));
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::toggleButton, "Learn"));
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::toggleButton, "Blackout"));
        keys->send({{0x90, learnedNote, 100}});

        const Dict items = waitForVaultStorage([](const Dict& items) {
            return items.contains("klv.tourSeen") && cueCount(items) == 1 && items.contains(mappingKey);
        });
        EXPECT_EQ(items.value("klv.tourSeen", ""), "1") << items;
        EXPECT_EQ(cueCount(items), 1u) << items;
        const Dict mapping = Dict::parse(items.value(mappingKey, ""), nullptr, false);
        ASSERT_TRUE(mapping.is_object()) << items;
        EXPECT_EQ(mapping["notes"][std::to_string(learnedNote)], "blackout") << mapping;
        ASSERT_NO_FATAL_FAILURE(stopHost());
    }
    {
        SCOPED_TRACE("second launch, another program on the first port");
        test::PortHolder holder(firstPort);
        ASSERT_TRUE(holder.isHolding());
        ASSERT_NO_FATAL_FAILURE(startConsole());
        ASSERT_EQ(port, firstPort + 1);
        const Dict state = waitForState([&](const Dict& state) { return state["cue"] == firstCue; });
        EXPECT_EQ(state["cue"], firstCue) << "the working show stayed behind on the first port";
        EXPECT_EQ(state["scene"], "tunnel");
        ASSERT_NO_FATAL_FAILURE(expectTourClosed());
        ASSERT_NO_FATAL_FAILURE(playLearnedNote(true));
        ASSERT_NO_FATAL_FAILURE(playLearnedNote(false));
        // A second cue, made on this port only.
        ASSERT_NO_FATAL_FAILURE(postAction("scene:nebula"));
        waitForNextState({{"scene", "nebula"}});
        ASSERT_NO_FATAL_FAILURE(clickControl(test::ControlRole::button, "Add cue from live look"));
        waitForNextState({{"cue", {{"index", 1}, {"count", 2}, {"name", "Cue 2"}}}});
        const Dict items = waitForVaultStorage([](const Dict& items) { return cueCount(items) == 2; });
        EXPECT_EQ(cueCount(items), 2u) << items;
        ASSERT_NO_FATAL_FAILURE(stopHost());
    }
    {
        SCOPED_TRACE("third launch, back on the first port, whose own storage holds the first launch's show");
        ASSERT_NO_FATAL_FAILURE(startConsole());
        ASSERT_EQ(port, firstPort);
        const Dict lastCue{{"index", 0}, {"count", 2}, {"name", "Cue 1"}};
        EXPECT_EQ(waitForState([&](const Dict& state) { return state["cue"] == lastCue; })["cue"], lastCue)
            << "the show is not the one the last launch left";
        ASSERT_NO_FATAL_FAILURE(expectTourClosed());
        ASSERT_NO_FATAL_FAILURE(playLearnedNote(true));
    }
}

}  // namespace
}  // namespace klv
