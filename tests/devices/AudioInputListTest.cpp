#include "devices/AudioInputList.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/AudioTestServers.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::PulseServer;
using test::SilentServer;
using test::waitFor;

// Short enough that a test sees several attempts in a second.
constexpr AudioInputListOptions quickRetries{.retryInterval = 50ms, .connectTimeout = 200ms};

std::vector<std::string> fieldOf(const std::vector<Dict>& devices, const char* field) {
    std::vector<std::string> values;
    for (const Dict& device : devices) values.push_back(device[field].dump());
    return values;
}

bool lists(const AudioInputList& list, const std::string& uid) {
    const std::vector<Dict> devices = list.listInputDevices();
    return std::any_of(devices.begin(), devices.end(), [&uid](const Dict& device) { return device["uid"] == uid; });
}

std::string firstUid(const AudioInputList& list) {
    const std::vector<Dict> devices = list.listInputDevices();
    return devices.empty() ? "" : devices[0]["uid"].get<std::string>();
}

// Runs pactl against the server in PULSE_SERVER; its output, none when it failed.
std::optional<std::string> pactlOutput(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>("/usr/bin/pactl")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* output = nullptr;
    gint status = 0;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &output,
                                  nullptr, &status, nullptr);
    std::optional<std::string> result;
    if (ran && g_spawn_check_wait_status(status, nullptr)) result = output;
    g_free(output);
    return result;
}

class KeptAudioInputsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = test::startServerWithInputs().release(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server->isRunning()) KLV_SKIP_OR_FAIL("pulseaudio did not start here");
    }

    static PulseServer* server;
};

PulseServer* KeptAudioInputsTest::server = nullptr;

TEST_F(KeptAudioInputsTest, KeepsTheInputsInTheConsolesOrderUnderEveryLanguage) {
    // Rows: the output's monitor is index 0, then the inputs in loading
    // order, so an id (index + 1) shows the server's order.
    const std::vector<std::string> names{"\"Zulu\"", "\"alpha\"", "\"Bravo\"", "\"bravo\""};
    const std::vector<std::string> uids{"\"zulu\"", "\"alpha\"", "\"bravo_upper\"", "\"bravo_lower\""};
    const std::vector<std::string> ids{"2", "4", "3", "5"};
    const std::vector<std::string> channels{"1", "6", "2", "2"};
    const std::vector<std::string> defaults{"true", "false", "false", "false"};
    // C and POSIX fall back to the root collation, which ignores case too.
    for (const char* language : {"C", "POSIX", "en_US.UTF-8", "de_DE.UTF-8", "sv_SE"}) {
        SCOPED_TRACE(language);
        test::ScopedEnvironment collation("LC_ALL", language);
        AudioInputList list;
        EXPECT_TRUE(list.listInputDevices().empty());
        ASSERT_TRUE(waitFor([&list] { return !list.listInputDevices().empty(); }));
        const std::vector<Dict> devices = list.listInputDevices();
        EXPECT_EQ(fieldOf(devices, "name"), names);
        EXPECT_EQ(fieldOf(devices, "uid"), uids);
        EXPECT_EQ(fieldOf(devices, "id"), ids);
        EXPECT_EQ(fieldOf(devices, "channels"), channels);
        EXPECT_EQ(fieldOf(devices, "isDefault"), defaults);
        for (const Dict& device : devices) EXPECT_EQ(device.size(), 5u);
    }
}

TEST_F(KeptAudioInputsTest, FollowsInputsAndTheDefaultAndCallsBackOnlyOnAChange) {
    AudioInputList list;
    int changes = 0;
    list.setOnChanged([&changes] { ++changes; });
    ASSERT_TRUE(waitFor([&list] { return list.listInputDevices().size() == 4; }));
    ASSERT_EQ(changes, 1);

    // Each step is seen once all the events of the steps before it were
    // handled, since the server sends its events in order: a call for an
    // event that changed nothing (the volume, the default set again) would
    // show up in the count of a later step.
    struct Step {
        const char* name;
        std::vector<std::string> pactl;
        std::function<bool()> seen;
    };
    std::string extraModule;
    const std::vector<Step> steps{
        {"volume only", {"set-source-volume", "zulu", "30%"}, nullptr},
        {"default set again", {"set-default-source", "zulu"}, nullptr},
        {"input plugged in",
         {"load-module", "module-null-source", "source_name=extra", "channels=2", "description=Extra"},
         [&list] { return lists(list, "extra"); }},
        {"another default", {"set-default-source", "alpha"},
         [&list] { return firstUid(list) == "alpha"; }},
        {"default back", {"set-default-source", "zulu"}, [&list] { return firstUid(list) == "zulu"; }},
        {"input removed", {"unload-module", ""}, [&list] { return !lists(list, "extra"); }},
    };
    int expectedChanges = 1;
    for (Step step : steps) {
        SCOPED_TRACE(step.name);
        if (step.pactl[0] == "unload-module") step.pactl[1] = extraModule;
        const std::optional<std::string> output = pactlOutput(step.pactl);
        ASSERT_TRUE(output.has_value());
        if (step.pactl[0] == "load-module") extraModule = output->substr(0, output->find('\n'));
        if (!step.seen) continue;
        ++expectedChanges;
        EXPECT_TRUE(waitFor(step.seen));
        EXPECT_EQ(changes, expectedChanges);
    }
    EXPECT_EQ(list.listInputDevices().size(), 4u);
}

TEST(KeptAudioInputsWithoutServerTest, AHungServerLeavesTheListEmptyAndTheMainLoopRunning) {
    using Clock = std::chrono::steady_clock;
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    test::ScopedEnvironment pulseServer("PULSE_SERVER", silent.address().c_str());
    // A long time-out, so that a loop that waited on the server through it
    // would stand out from any pause a busy machine makes.
    AudioInputList list({.retryInterval = 50ms, .connectTimeout = 400ms});

    // A ticker on the same loop, as the console's drawing is: each tick reads
    // the list, which must answer at once.
    struct Ticker {
        const AudioInputList& list;
        bool listedNothing = true;
        Clock::time_point lastTick = Clock::now();
        Clock::duration longestGap{};
        Clock::duration longestRead{};
    } ticker{list};
    const guint source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto& ticker = *static_cast<Ticker*>(data);
            const auto now = Clock::now();
            ticker.longestGap = std::max(ticker.longestGap, now - ticker.lastTick);
            ticker.lastTick = now;
            ticker.listedNothing = ticker.listedNothing && ticker.list.listInputDevices().empty();
            ticker.longestRead = std::max(ticker.longestRead, Clock::now() - now);
            return G_SOURCE_CONTINUE;
        },
        &ticker);
    // Every attempt connects and is given up on after its time-out.
    EXPECT_TRUE(waitFor([&silent] { return silent.acceptWaiting() >= 3; }));
    g_source_remove(source);

    EXPECT_TRUE(ticker.listedNothing);
    EXPECT_LT(ticker.longestRead, 20ms);
    EXPECT_LT(ticker.longestGap, 250ms);
}

TEST(KeptAudioInputsWithoutServerTest, FillsWhenAServerStartsAndEmptiesWhenItGoes) {
    SilentServer nothing;
    test::ScopedEnvironment pulseServer("PULSE_SERVER", nothing.missingAddress().c_str());
    AudioInputList list(quickRetries);
    int changes = 0;
    list.setOnChanged([&changes] { ++changes; });
    // Several attempts fail while no server runs.
    waitFor([] { return false; }, 300ms);
    EXPECT_TRUE(list.listInputDevices().empty());
    EXPECT_EQ(changes, 0);

    auto server = test::startServerWithInputs();
    if (!server->isRunning()) KLV_SKIP_OR_FAIL("pulseaudio did not start here");
    EXPECT_TRUE(waitFor([&list] { return list.listInputDevices().size() == 4; }));
    EXPECT_EQ(changes, 1);

    server.reset();
    // Its address went with it; nothing listens there any more either.
    ::setenv("PULSE_SERVER", nothing.missingAddress().c_str(), 1);
    EXPECT_TRUE(waitFor([&list] { return list.listInputDevices().empty(); }));
    EXPECT_EQ(changes, 2);

    server = test::startServerWithInputs();
    if (!server->isRunning()) KLV_SKIP_OR_FAIL("pulseaudio did not start again here");
    EXPECT_TRUE(waitFor([&list] { return list.listInputDevices().size() == 4; }));
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace klv
