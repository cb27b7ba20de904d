#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "artnet/ArtNetDMX.h"
#include "artnet/ArtNetReceiver.h"

namespace klv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Output on, to the test's own receiver on loopback.
ArtNetConfig loopbackRig() {
    ArtNetConfig config;
    config.enabled = true;
    config.host = "127.0.0.1";
    return config;
}

// 512 data bytes, zero but for the listed 1-based channels.
Bytes channels(const std::map<int, std::uint8_t>& values) {
    Bytes data(512, 0);
    for (const auto& [channel, value] : values) data[channel - 1] = value;
    return data;
}

const Bytes darkness(512, 0);

// The look of a flash on the default wash4 rig at master 0.85.
const Bytes wash4Flash = channels({{1, 255}, {2, 240}, {3, 214}, {4, 217}, {5, 56}, {6, 189}, {7, 248}, {8, 217},
                                   {9, 255}, {10, 240}, {11, 214}, {12, 217}, {13, 56}, {14, 189}, {15, 248},
                                   {16, 217}});

class ArtNetSender : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(receiver.bound()) << "127.0.0.1:6454 is taken"; }

    // Waits for the sender's queue, then reports whether that work sent more.
    bool sentSomething(ArtNetDMX& sender) {
        sender.statusDict();
        return receiver.hasPending();
    }

    // Repeats the frame until the frame gate lets one through.
    std::optional<Bytes> sendUntilPacket(ArtNetDMX& sender, const Dict& frame) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            sender.updateFrame(frame);
            if (std::optional<Bytes> packet = receiver.receive(20ms)) return packet;
        }
        return std::nullopt;
    }

    test::ArtNetReceiver receiver;
};

TEST_F(ArtNetSender, FirstFrameIsOnePacketWithEveryHeaderByte) {
    ArtNetConfig config = loopbackRig();
    config.universe = 3;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    sender.updateFrame(Dict::object());

    std::optional<Bytes> packet = receiver.receive();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->size(), 530u);
    const Bytes header(packet->begin(), packet->begin() + 18);
    const Bytes expectedHeader{
        'A', 'r', 't', '-', 'N', 'e', 't', 0x00,  // ID
        0x00, 0x50,                               // OpDmx, low byte first
        0x00, 0x0E,                               // protocol version 14
        0x01,                                     // sequence of the first packet
        0x00,                                     // physical
        0x03,                                     // SubUni: universe 3
        0x00,                                     // Net
        0x02, 0x00,                               // 512 data bytes, high byte first
    };
    EXPECT_EQ(header, expectedHeader);
    // The default frame's dimmers (109.242, 106.2075, 106.2075, 103.173), 36 % of the way up.
    EXPECT_EQ(test::dmxData(*packet), channels({{4, 39}, {8, 38}, {12, 38}, {16, 37}}));
    EXPECT_EQ(sender.packetsSent(), 1);
    EXPECT_EQ(sender.statusDict()["lastError"], "");
}

TEST_F(ArtNetSender, UniverseBytesFollowTheConfiguration) {
    struct Row {
        std::string name;
        std::int64_t universe;
        std::uint8_t subUni;
    };
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig()});
    for (const Row& row : {Row{"zero", 0, 0x00}, Row{"three", 3, 0x03}, Row{"fifteen", 15, 0x0F},
                           Row{"clamped", 99, 0x0F}}) {
        SCOPED_TRACE(row.name);
        sender.updateConfig({{"universe", row.universe}});
        sender.testFlash();
        std::optional<Bytes> packet = receiver.receive();
        ASSERT_TRUE(packet);
        EXPECT_EQ((*packet)[14], row.subUni);  // SubUni
        EXPECT_EQ((*packet)[15], 0x00);        // Net
    }
}

TEST_F(ArtNetSender, SequenceWrapsFrom255To1) {
    ArtNetConfig config = loopbackRig();
    config.enabled = false;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    // Each flash sends at once, past the frame gate.
    for (int expected = 1; expected <= 257; ++expected) {
        sender.testFlash();
        std::optional<Bytes> packet = receiver.receive();
        ASSERT_TRUE(packet) << "flash " << expected;
        const int sequence = expected <= 255 ? expected : expected - 255;
        ASSERT_EQ((*packet)[12], sequence) << "packet " << expected;
    }
    EXPECT_EQ(sender.packetsSent(), 257);
}

TEST_F(ArtNetSender, GateLetsAboutThirtyPacketsASecondThroughAtOneHundredTwentyFrames) {
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig()});
    const Dict frame{{"r1", 255}};
    const auto start = Clock::now();
    for (int i = 0; i < 120; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / 120));
        sender.updateFrame(frame);
    }
    sender.statusDict();
    int received = 0;
    while (receiver.hasPending() && receiver.receive()) ++received;
    // 120 frames over 119/120 s: one packet per 1/30 s makes 30. A last frame
    // held up by the scheduler can stretch the span past a second (31); more
    // means the gate leaks, far fewer that it holds frames back too long.
    EXPECT_LE(received, 31);
    EXPECT_GE(received, 20);
    EXPECT_EQ(sender.packetsSent(), received);
}

TEST_F(ArtNetSender, SecondFrameRightAfterAPacketIsDropped) {
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig()});
    sender.updateFrame({{"r1", 255}});
    sender.updateFrame({{"r1", 0}, {"b1", 255}});
    ASSERT_TRUE(receiver.receive());
    EXPECT_FALSE(sentSomething(sender));
    EXPECT_EQ(sender.packetsSent(), 1);
}

TEST_F(ArtNetSender, FirstBlackoutFrameGoesAtOnceAndFadesFaster) {
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig()});
    sender.updateFrame({{"r1", 255}});
    sender.updateFrame({{"r1", 255}, {"blackout", true}});
    sender.updateFrame({{"r1", 255}, {"blackout", true}});

    std::optional<Bytes> lit = receiver.receive();
    std::optional<Bytes> blackout = receiver.receive();
    ASSERT_TRUE(lit && blackout);
    // Colour 1 alone lights every fixture.
    EXPECT_EQ(test::dmxData(*lit),
              channels({{1, 92}, {4, 39}, {5, 92}, {8, 38}, {9, 92}, {12, 38}, {13, 92}, {16, 37}}));
    // 52 % of the way to darkness: 0.48 x 91.8, 0.48 x 39.3, 0.48 x 38.2, 0.48 x 37.1.
    EXPECT_EQ(test::dmxData(*blackout),
              channels({{1, 44}, {4, 19}, {5, 44}, {8, 18}, {9, 44}, {12, 18}, {13, 44}, {16, 18}}));
    EXPECT_FALSE(sentSomething(sender)) << "only the first frame of a blackout skips the gate";
}

TEST_F(ArtNetSender, SwitchingOutputOffSendsOneAllZeroPacket) {
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig()});
    sender.updateFrame({{"r1", 255}});
    ASSERT_TRUE(receiver.receive());

    EXPECT_EQ(sender.updateConfig(Dict::object()), sender.config()) << "an empty change changes nothing";
    EXPECT_FALSE(sentSomething(sender));

    const ArtNetConfig off = sender.updateConfig({{"enabled", false}});
    EXPECT_FALSE(off.enabled);
    std::optional<Bytes> packet = receiver.receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(test::dmxData(*packet), darkness);
    EXPECT_FALSE(sentSomething(sender));

    sender.updateFrame({{"r1", 255}});
    EXPECT_FALSE(sentSomething(sender)) << "frames with output off";
    sender.updateConfig({{"enabled", true}});
    EXPECT_FALSE(sentSomething(sender)) << "switching on waits for the next frame";
    packet = sendUntilPacket(sender, {{"r1", 255}});
    ASSERT_TRUE(packet);
    EXPECT_EQ((*packet)[18], 92) << "the fade starts again from darkness";
}

TEST_F(ArtNetSender, FlashWithOutputOffEndsInOneAllZeroPacket) {
    ArtNetConfig config = loopbackRig();
    config.enabled = false;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    const auto flashed = Clock::now();
    sender.testFlash();
    std::optional<Bytes> pattern = receiver.receive();
    ASSERT_TRUE(pattern);
    EXPECT_EQ(test::dmxData(*pattern), wash4Flash);

    std::optional<Bytes> end = receiver.receive();
    const auto ended = Clock::now();
    ASSERT_TRUE(end);
    EXPECT_EQ(test::dmxData(*end), darkness);
    EXPECT_GE(ended - flashed, 400ms);
    EXPECT_FALSE(receiver.receive(300ms));
}

TEST_F(ArtNetSender, TwoFlashesRestoreTheLiveLookOnce) {
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig()});
    sender.updateFrame({{"r1", 255}, {"intensity", 1}});
    ASSERT_TRUE(receiver.receive());

    sender.testFlash();
    ASSERT_TRUE(receiver.receive());
    std::this_thread::sleep_for(200ms);
    const auto secondFlash = Clock::now();
    sender.testFlash();
    std::optional<Bytes> pattern = receiver.receive();
    ASSERT_TRUE(pattern);
    EXPECT_EQ(test::dmxData(*pattern), wash4Flash);

    // Frames during the flash only become the live look.
    sender.updateFrame({{"b1", 255}, {"intensity", 1}});
    EXPECT_FALSE(sentSomething(sender));

    std::optional<Bytes> restore = receiver.receive();
    const auto restored = Clock::now();
    ASSERT_TRUE(restore);
    EXPECT_GE(restored - secondFlash, 400ms) << "the first flash's end must not restore";
    // The fade continues from before the flash (red at 91.8, dimmers at 36 %
    // of 156.06, 151.725, 151.725, 147.39) toward the blue frame that came in
    // during it.
    EXPECT_EQ(test::dmxData(*restore), channels({{1, 59}, {3, 92}, {4, 92}, {5, 59}, {7, 92}, {8, 90},
                                                 {9, 59}, {11, 92}, {12, 90}, {13, 59}, {15, 92}, {16, 87}}));
    EXPECT_FALSE(receiver.receive(600ms)) << "a single restore";
}

TEST_F(ArtNetSender, ShutdownLeavesTheRigDarkAndCancelsTheFlashEnd) {
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig()});
    sender.updateFrame({{"r1", 255}});
    ASSERT_TRUE(receiver.receive());
    sender.testFlash();
    ASSERT_TRUE(receiver.receive());

    sender.shutdown();
    std::optional<Bytes> last = receiver.receive();
    ASSERT_TRUE(last);
    EXPECT_EQ(test::dmxData(*last), darkness);
    EXPECT_EQ(sender.statusDict()["ready"], false) << "the socket is closed";
    EXPECT_FALSE(receiver.receive(600ms)) << "the pending flash end does nothing";

    // A later frame opens a new socket and fades up from darkness.
    sender.updateFrame({{"r1", 255}});
    std::optional<Bytes> reopened = receiver.receive();
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)[18], 92);
    EXPECT_EQ(sender.statusDict()["ready"], true);
}

TEST_F(ArtNetSender, ShutdownWithOutputOffSendsNothing) {
    ArtNetConfig config = loopbackRig();
    config.enabled = false;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    sender.shutdown();
    EXPECT_FALSE(receiver.hasPending());
    EXPECT_EQ(sender.statusDict()["ready"], false);
}

TEST_F(ArtNetSender, Par6AtChannel480FlashesInsideTheUniverse) {
    ArtNetConfig config = loopbackRig();
    config.mode = "par6";
    config.startChannel = 480;
    config.masterDimmer = 0.3;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    sender.testFlash();
    std::optional<Bytes> packet = receiver.receive();
    ASSERT_TRUE(packet);
    // Flash level 0.55: dim 140.
    EXPECT_EQ(test::dmxData(*packet),
              channels({{480, 140}, {481, 255}, {482, 240}, {483, 214}, {484, 255},
                        {486, 140}, {487, 56}, {488, 189}, {489, 248}, {490, 80},
                        {492, 140}, {493, 255}, {494, 240}, {495, 214}, {496, 255},
                        {498, 140}, {499, 56}, {500, 189}, {501, 248}, {502, 80}}));
}

TEST_F(ArtNetSender, DryRunSendsNothing) {
    ArtNetDMX sender(ArtNetDMX::Options{.config = loopbackRig(), .dryRun = true});
    sender.updateFrame({{"r1", 255}});
    sender.testFlash();
    sender.updateConfig({{"enabled", false}});
    sender.updateConfig({{"enabled", true}});
    sender.shutdown();
    EXPECT_TRUE(sender.isReady());
    const Dict status = sender.statusDict();
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["packetsSent"], 0);
    EXPECT_FALSE(receiver.receive(600ms)) << "not even a flash end";
}

TEST_F(ArtNetSender, StatusReportsConfigurationAndCounters) {
    ArtNetConfig config = loopbackRig();
    config.mode = "par6";
    config.universe = 4;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    sender.testFlash();
    ASSERT_TRUE(receiver.receive());
    const Dict expected{{"enabled", true},    {"host", "127.0.0.1"}, {"universe", 4},     {"startChannel", 1},
                        {"mode", "par6"},     {"masterDimmer", 0.85}, {"packetsSent", 1}, {"channelCount", 24},
                        {"port", 6454},       {"ready", true},       {"lastError", ""}};
    EXPECT_EQ(sender.statusDict(), expected);
}

TEST_F(ArtNetSender, ConfigurationIsSanitised) {
    ArtNetConfig config = loopbackRig();
    config.host = " 127.0.0.1\n";
    config.startChannel = 900;
    ArtNetDMX sender(ArtNetDMX::Options{.config = config});
    EXPECT_EQ(sender.config().host, "127.0.0.1");
    EXPECT_EQ(sender.config().startChannel, 480);
    const ArtNetConfig changed = sender.updateConfig({{"mode", "Wash4"}, {"masterDimmer", "0.5"}, {"host", 7}});
    EXPECT_EQ(changed.mode, "wash4");
    EXPECT_EQ(changed.masterDimmer, 0.5);
    EXPECT_EQ(changed.host, "127.0.0.1");
    EXPECT_EQ(sender.config(), changed);
}

}  // namespace
}  // namespace klv
