#include <gtest/gtest.h>

#include <chrono>

#include "BundledConsole.h"
#include "support/DeviceDaemons.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Watches the console's Audio panel from inside the page, from before the
// console's own module runs: records every list the host pushes with the
// panel's choices right after it, and counts the page's getAudioInputs calls.
// Each state the console publishes carries the record, and a push publishes
// the last state again.
constexpr const char* audioProbeScript = R"(
(function () {
  var bridge = window.KLVNativeBridge;
  var probe = { pushes: [], asked: 0 };
  var lastState = {};
  var publish = bridge.pushRemoteState;
  bridge.pushRemoteState = function (state) {
    lastState = typeof state === 'string' ? JSON.parse(state) : state;
    return publish.call(bridge, Object.assign({}, lastState, { audioProbe: probe }));
  };
  var ask = bridge.getAudioInputs;
  bridge.getAudioInputs = function () {
    probe.asked += 1;
    return ask.apply(bridge, arguments);
  };
  var receiver = null;
  function watched(list) {
    if (receiver) receiver(list);
    var shown = Array.prototype.map.call(document.getElementById('mic-input').options,
                                         function (option) { return option.textContent; });
    probe.pushes.push({ at: Date.now(), list: list, shown: shown });
    bridge.pushRemoteState(lastState);
  }
  Object.defineProperty(window, '__klvAudioInputsChanged', {
    configurable: true,
    get: function () { return receiver ? watched : undefined; },
    set: function (received) { receiver = received; },
  });
})();
)";

std::int64_t epochMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The bundled console, its page carrying the probe after its own module, and
// a sound server of the test's own with one input.
class AudioInputsPushTest : public BundledConsoleTest {
protected:
    AudioInputsPushTest() {
        webRoot = sandbox.path() / "web-probe";
        std::filesystem::copy(bundledWebRoot, webRoot, std::filesystem::copy_options::recursive);
        std::string page = test::readFile(webRoot / "visuals.html");
        const std::size_t at = page.find(R"(<script type="module" src="visuals/js/console.js">)");
        if (at != std::string::npos) page.insert(at, R"(<script src="visuals/js/audio-probe.js"></script>)");
        test::writeFile(webRoot / "visuals.html", page);
        test::writeFile(webRoot / "visuals" / "js" / "audio-probe.js", audioProbeScript);
    }

    void SetUp() override {
        BundledConsoleTest::SetUp();
        if (!pulse.isRunning()) KLV_SKIP_OR_FAIL("pulseaudio did not start here");
        extraEnvironment["PULSE_SERVER"] = pulse.address();
    }

    Dict probe() const {
        const Dict state = remoteState();
        return state.is_object() ? state.value("audioProbe", Dict()) : Dict();
    }

    // The first push recorded from `from` on whose list `matches`, waited for.
    Dict waitForPush(std::size_t from, const std::function<bool(const Dict& list)>& matches) const {
        Dict found;
        test::waitFor(
            [&] {
                const Dict pushes = probe().value("pushes", Dict::array());
                for (std::size_t index = from; index < pushes.size(); ++index) {
                    if (matches(pushes[index].value("list", Dict::object()))) {
                        found = pushes[index];
                        return true;
                    }
                }
                return false;
            },
            20s);
        return found;
    }

    std::size_t pushesSoFar() const {
        return probe().value("pushes", Dict::array()).size();
    }

    static std::vector<std::string> names(const Dict& list) {
        std::vector<std::string> result;
        for (const Dict& device : list.value("devices", Dict::array())) result.push_back(device.value("name", ""));
        return result;
    }

    test::PulseServer pulse{{"module-null-source source_name=desk description=Desk"}};
};

TEST_F(AudioInputsPushTest, InputsPluggedAndLostReachTheAudioPanelWithoutThePageAsking) {
    ASSERT_NO_FATAL_FAILURE(startConsole());
    // The list's first reading may have been pushed already.
    Dict before = probe();
    ASSERT_TRUE(before.is_object()) << remoteState();
    // The panel's own first reading.
    EXPECT_EQ(before["asked"], 1);

    {
        SCOPED_TRACE("an interface plugged in while the console runs");
        const std::size_t from = pushesSoFar();
        const std::int64_t loadedAt = epochMilliseconds();
        ASSERT_TRUE(pulse.pactl({"load-module", "module-null-source", "source_name=usb", "description=USB-Interface"}));
        Dict push = waitForPush(from, [](const Dict& list) { return names(list).size() == 2; });
        ASSERT_TRUE(push.is_object()) << "no push with the new input: " << probe();
        EXPECT_LT(push["at"].get<std::int64_t>() - loadedAt, 1000) << "the push took longer than 1 s";
        EXPECT_EQ(names(push["list"]), (std::vector<std::string>{"Desk", "USB-Interface"}));
        // getAudioInputs's own shape: the same list twice and its count.
        EXPECT_EQ(push["list"]["inputs"], push["list"]["devices"]);
        EXPECT_EQ(push["list"]["count"], 2);
        EXPECT_EQ(push["list"]["devices"][1]["channels"], 2);
        EXPECT_EQ(push["shown"], Dict::array({"Default input", "Desk (default)", "USB-Interface"}));
    }
    {
        SCOPED_TRACE("the sound server killed");
        const std::size_t from = pushesSoFar();
        pulse.kill();
        Dict push = waitForPush(from, [](const Dict& list) { return list.value("count", -1) == 0; });
        ASSERT_TRUE(push.is_object()) << "no empty list pushed: " << probe();
        EXPECT_EQ(push["list"], (Dict{{"devices", Dict::array()}, {"inputs", Dict::array()}, {"count", 0}}));
        EXPECT_EQ(push["shown"], Dict::array({"Default input"}));
    }
    {
        SCOPED_TRACE("the sound server started again");
        const std::size_t from = pushesSoFar();
        ASSERT_TRUE(pulse.restart());
        Dict push = waitForPush(from, [](const Dict& list) { return list.value("count", -1) == 1; });
        ASSERT_TRUE(push.is_object()) << "no filled list pushed: " << probe();
        EXPECT_EQ(names(push["list"]), std::vector<std::string>{"Desk"});
        EXPECT_EQ(push["shown"], Dict::array({"Default input", "Desk (default)"}));
    }
    // Every list above came without the page asking for one.
    Dict after = probe();
    EXPECT_EQ(after["asked"], 1);
}

}  // namespace
}  // namespace klv
