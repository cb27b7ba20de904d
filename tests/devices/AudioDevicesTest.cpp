#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/AudioDevices.h"
#include "devices/AudioTestServers.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using test::PulseServer;
using test::SilentServer;

std::vector<std::string> namesOf(const std::vector<Dict>& devices) {
    std::vector<std::string> names;
    for (const Dict& device : devices) names.push_back(device["name"].get<std::string>());
    return names;
}

class PulseAudioInputsTest : public testing::Test {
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

PulseServer* PulseAudioInputsTest::server = nullptr;

TEST_F(PulseAudioInputsTest, ListsInputsDefaultFirstWithoutMonitorsUnderEveryLanguage) {
    const std::vector<std::string> expected{"Zulu", "alpha", "Bravo", "bravo"};
    // C and POSIX fall back to the root collation, which ignores case too.
    for (const char* language : {"C", "C.UTF-8", "POSIX", "en_US.UTF-8", "de_DE.UTF-8", "sv_SE"}) {
        SCOPED_TRACE(language);
        ::setenv("LC_ALL", language, 1);
        const std::vector<Dict> devices = AudioDevices::listInputDevices();
        EXPECT_EQ(namesOf(devices), expected);
    }
    ::unsetenv("LC_ALL");
}

TEST_F(PulseAudioInputsTest, EntriesCarryIdentityChannelsAndTheDefaultMark) {
    const std::vector<Dict> devices = AudioDevices::listInputDevices();
    ASSERT_EQ(devices.size(), 4u);
    const Dict& zulu = devices[0];
    EXPECT_EQ(zulu["uid"], "zulu");
    EXPECT_EQ(zulu["channels"], 1);
    EXPECT_EQ(zulu["isDefault"], true);
    EXPECT_EQ(devices[1]["uid"], "alpha");
    EXPECT_EQ(devices[1]["channels"], 6);
    for (const Dict& device : devices) {
        EXPECT_EQ(device.size(), 5u);
        EXPECT_GT(device["id"].get<std::int64_t>(), 0);
        if (&device != &zulu) {
            EXPECT_EQ(device["isDefault"], false);
        }
    }
    // A source's id is its index + 1, so two sources never share one.
    EXPECT_NE(devices[2]["id"], devices[3]["id"]);
}

TEST(AudioInputsWithoutServerTest, EmptyQuicklyWhenNothingAnswers) {
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    for (const std::string& server : {silent.missingAddress(), silent.address()}) {
        SCOPED_TRACE(server);
        test::ScopedEnvironment pulseServer("PULSE_SERVER", server.c_str());
        // A short time-out, and a loose bound: only a listing that waits on
        // the silent server instead of giving up fails, whatever the load.
        constexpr auto timeout = 100ms;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(AudioDevices::listInputDevices(timeout).empty());
        EXPECT_LT(std::chrono::steady_clock::now() - started, timeout * 30);
    }
}

TEST(AudioInputsOrderTest, CollationLocaleFollowsTheEnvironment) {
    struct Row {
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    for (const Row& row : {Row{"", "", ""}, Row{"C", "de_DE.UTF-8", ""}, Row{"", "C.UTF-8", ""},
                           Row{"POSIX", "", ""}, Row{"", "sv_SE.UTF-8@euro", "sv_SE"},
                           Row{"de_DE.UTF-8", "C", "de_DE"}}) {
        SCOPED_TRACE(std::string(row.lcAll) + "/" + row.lang);
        ::setenv("LC_ALL", row.lcAll, 1);
        ::setenv("LANG", row.lang, 1);
        ::unsetenv("LC_COLLATE");
        EXPECT_EQ(AudioDevices::collationLocaleFromEnvironment(), row.expected);
    }
    ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace klv
