// Who may act over OSC: messages from senders outside loopback as plain
// values, before and after pairing with the remote's key.
#include <gtest/gtest.h>

#include "osc/OscSenders.h"
#include "server/RemotePairing.h"

namespace klv {
namespace {

using Admission = OscSenders::Admission;

class OscSendersTest : public ::testing::Test {
protected:
    Admission send(const std::string& host, const std::string& port, const std::string& path,
                   std::vector<OscArgument> arguments = {}) {
        return senders.admit({host, port}, path, arguments);
    }
    Admission pair(const std::string& host, const std::string& port, const std::string& key) {
        return send(host, port, "/klv/pair", {key});
    }

    RemotePairing pairing;
    OscSenders senders{pairing};
};

TEST_F(OscSendersTest, AnUnpairedSenderIsDroppedAndCountedUntilItPairsWithTheKey) {
    EXPECT_EQ(send("10.0.0.2", "50001", "/klv/scene", {3}), Admission::dropped);
    EXPECT_EQ(pair("10.0.0.2", "50002", "x" + pairing.key()), Admission::dropped);
    EXPECT_EQ(pair("10.0.0.2", "50003", pairing.key().substr(1)), Admission::dropped);
    EXPECT_EQ(send("10.0.0.2", "50004", "/klv/pair", {42}), Admission::dropped);
    EXPECT_EQ(senders.droppedCount(), 4u);
    EXPECT_EQ(senders.pairedCount(), 0u);
    EXPECT_TRUE(senders.feedbackTargets().empty()) << "an unpaired sender gets nothing";

    EXPECT_EQ(pair("10.0.0.2", "50005", pairing.key()), Admission::paired);
    EXPECT_EQ(senders.pairedCount(), 1u);
    // Any port of the paired host: simple senders use a new one per message.
    EXPECT_EQ(send("10.0.0.2", "50006", "/klv/scene", {3}), Admission::admitted);
    EXPECT_EQ(send("10.0.0.2", "50007", "/klv/next"), Admission::admitted);
    EXPECT_EQ(senders.feedbackTargets(), (std::vector<OscSource>{{"10.0.0.2", "50007"}}))
        << "the state goes to the port of the last message";
    // Another host is not paired by the first one's pairing.
    EXPECT_EQ(send("10.0.0.3", "50006", "/klv/scene", {3}), Admission::dropped);
    EXPECT_EQ(senders.droppedCount(), 5u);
    // Pairing again changes nothing, a wrong key from a paired host unpairs nothing.
    EXPECT_EQ(pair("10.0.0.2", "50008", "wrong"), Admission::paired);
    EXPECT_EQ(send("10.0.0.2", "50009", "/klv/blackout"), Admission::admitted);
    EXPECT_EQ(senders.pairedCount(), 1u);
    EXPECT_EQ(senders.droppedCount(), 5u);
}

TEST_F(OscSendersTest, LoopbackSendersActWithoutPairing) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(send(host, "40000", "/klv/next"), Admission::admitted);
    }
    for (const char* host : {"128.0.0.1", "10.127.0.1", "::2", "::ffff:10.0.0.1", ""}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(send(host, "40000", "/klv/next"), Admission::dropped);
    }
    EXPECT_EQ(senders.pairedCount(), 0u);
    EXPECT_EQ(senders.droppedCount(), 5u);
}

}  // namespace
}  // namespace klv
