// The OSC input on a real UDP socket in a network of the test's own, with
// liblo as the sender on the loopback.
#include <gtest/gtest.h>

#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "osc/OscArguments.h"
#include "osc/OscServer.h"
#include "server/RemotePairing.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// One received "/klv/state" message as text.
struct StateMessages {
    std::vector<std::string> received;
};

int onState(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* messages) {
    std::string text = std::string(path) + " " + types;
    for (const OscArgument& argument : oscArguments(types, argv, argc)) {
        if (const auto* word = std::get_if<std::string>(&argument)) text += " " + *word;
        if (const auto* number = std::get_if<std::int32_t>(&argument)) text += " " + std::to_string(*number);
        if (const auto* number = std::get_if<float>(&argument)) text += " " + std::to_string(*number);
    }
    static_cast<StateMessages*>(messages)->received.push_back(text);
    return 0;
}

// A control surface on the loopback: it sends from its own port and reads
// what comes back there.
class Surface {
public:
    Surface() : server(lo_server_new_with_proto(nullptr, LO_UDP, nullptr)), console(lo_address_new("127.0.0.1", "9000")) {
        lo_server_add_method(server, nullptr, nullptr, onState, &states);
    }
    ~Surface() {
        lo_address_free(console);
        lo_server_free(server);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void send(lo_message message, const char* path) {
        lo_send_message_from(console, server, path, message);
        lo_message_free(message);
    }
    void sendBundle(lo_bundle bundle) {
        lo_send_bundle_from(console, server, bundle);
        lo_bundle_free_recursive(bundle);
    }
    void sendRaw(const std::string& bytes) const {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(9000);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(lo_server_get_socket_fd(server), bytes.data(), bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    const std::vector<std::string>& read() {
        while (lo_server_recv_noblock(server, 0) > 0) {
        }
        return states.received;
    }

private:
    lo_server server;
    lo_address console;
    StateMessages states;
};

lo_message intMessage(int value) {
    lo_message message = lo_message_new();
    lo_message_add_int32(message, value);
    return message;
}

class OscServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::enterPrivateNetwork()) {
            KLV_SKIP_OR_FAIL("needs CAP_SYS_ADMIN (root) for a private network namespace, "
                            "where the OSC port is the test's own");
        }
        osc.configure({.enabled = true, .port = 9000});
        ASSERT_EQ(osc.status().value("listening", false), true) << osc.status();
    }

    bool receivedBatches(std::size_t count) {
        return test::waitFor([&] { return batches.size() >= count; }, 10s);
    }

    RemotePairing pairing;
    std::vector<std::vector<std::string>> batches;
    OscServer osc{pairing, [this](const std::vector<std::string>& actions) { batches.push_back(actions); }};
};

TEST_F(OscServerTest, LoopbackMessagesAndBundlesReachThePageInOrder) {
    Surface surface;
    surface.send(intMessage(3), "/klv/scene");
    ASSERT_TRUE(receivedBatches(1));
    EXPECT_EQ(batches[0], std::vector<std::string>{"scene-number:3"});

    // A bundle due in an hour is carried out now, its messages in order, the
    // ones the console ignores left out; garbage and a wrong type act nothing.
    surface.sendRaw("not an OSC packet");
    surface.send(intMessage(99), "/klv/scene");
    lo_timetag later{};
    lo_timetag_now(&later);
    later.sec += 3600;
    lo_bundle bundle = lo_bundle_new(later);
    lo_bundle_add_message(bundle, "/klv/blackout", intMessage(1));
    lo_bundle_add_message(bundle, "/klv/nothing", lo_message_new());
    lo_bundle_add_message(bundle, "/klv/cue", intMessage(2));
    lo_bundle_add_message(bundle, "/klv/next", lo_message_new());
    surface.sendBundle(bundle);
    ASSERT_TRUE(receivedBatches(2));
    EXPECT_EQ(batches[1], (std::vector<std::string>{"blackout:on", "cue:2", "next"}));

    const Dict status = osc.status();
    EXPECT_EQ(status, (Dict{{"enabled", true}, {"port", 9000}, {"listening", true}, {"paired", 0}, {"dropped", 0}}));
}

TEST_F(OscServerTest, AdmittedSendersGetTheStateAtThePortOfTheirLastMessage) {
    Surface surface;
    surface.send(lo_message_new(), "/klv/burst");
    ASSERT_TRUE(receivedBatches(1));
    const Dict live{{"ready", true},      {"scene", "rings"}, {"blackout", true}, {"jamMode", false},
                    {"intensity", 0.5},   {"bpm", 128},       {"cue", {{"index", 1}, {"count", 3}, {"name", "Drop"}}},
                    {"colorA", "#112233"}};
    osc.consoleStateChanged(live);
    ASSERT_TRUE(test::waitFor([&] { return !surface.read().empty(); }, 10s));
    EXPECT_EQ(surface.read(), std::vector<std::string>{"/klv/state siiffi rings 1 0 0.500000 128.000000 2"});

    // A change the surface does not show (a colour) sends nothing: the next
    // message it gets is the next change it shows.
    Dict recoloured = live;
    recoloured["colorA"] = "#445566";
    osc.consoleStateChanged(recoloured);
    Dict dark = recoloured;
    dark["blackout"] = false;
    dark["cue"] = nullptr;
    dark.erase("bpm");
    osc.consoleStateChanged(dark);
    ASSERT_TRUE(test::waitFor([&] { return surface.read().size() >= 2; }, 10s));
    EXPECT_EQ(surface.read().at(1), "/klv/state siiffi rings 0 0 0.500000 0.000000 0");

    // Numbers out of any range a surface can show are brought into it.
    Dict wild = dark;
    wild["intensity"] = 1e300;
    wild["bpm"] = -5;
    wild["cue"] = {{"index", 9223372036854775807LL}};
    osc.consoleStateChanged(wild);
    ASSERT_TRUE(test::waitFor([&] { return surface.read().size() >= 3; }, 10s));
    EXPECT_EQ(surface.read().at(2), "/klv/state siiffi rings 0 0 1.000000 0.000000 2147483647");
}

TEST_F(OscServerTest, ATakenPortLeavesItClosedAndSwitchingOffFreesThePort) {
    OscServer second{pairing, [](const std::vector<std::string>&) {}};
    second.configure({.enabled = true, .port = 9000});
    EXPECT_EQ(second.status().value("listening", true), false);

    osc.configure({.enabled = false, .port = 9000});
    EXPECT_EQ(osc.status().value("listening", true), false);
    second.configure({.enabled = true, .port = 9000});
    EXPECT_EQ(second.status().value("listening", false), true) << "the port was given back";

    // Moving to another port reopens there.
    osc.configure({.enabled = true, .port = 9001});
    EXPECT_EQ(osc.status(),
              (Dict{{"enabled", true}, {"port", 9001}, {"listening", true}, {"paired", 0}, {"dropped", 0}}));
}

}  // namespace
}  // namespace klv
