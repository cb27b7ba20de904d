/*
 * Checks that the guard holds at most one inhibition against sleep and takes it from the first
 * source that answers: the screen saver service, then the portal, then the application's own
 * fallback. The fakes sit on a private session bus and record the calls they get as text, which
 * the tests compare in order. A test chooses the source by which fakes it creates, since a service
 * without a fake is absent from the bus.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/SleepAssertion.h"
#include "support/DeviceDaemons.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

using test::FakePortal;
using test::FakeScreenSaver;
using test::SessionBus;
using Calls = std::vector<std::string>;

// One private session bus for the whole suite: GLib keeps one session
// connection per process.
class SleepAssertionTest : public testing::Test {
protected:
    static void SetUpTestSuite() { bus = new SessionBus(); }
    static void TearDownTestSuite() {
        // The bus goes away with the suite; this process must not end with it.
        if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            // GLib turns exit-on-close on for the shared connection and would raise SIGTERM once
            // the bus disappears, so this has to come before the bus is deleted. The unref gives
            // back only the reference taken here.
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            g_object_unref(connection);
        }
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (!bus->isRunning()) KLV_SKIP_OR_FAIL("dbus-daemon did not start here");
    }

    static SessionBus* bus;
};

// A plain pointer, so that the suite's teardown, not static destruction, decides when the bus
// ends.
SessionBus* SleepAssertionTest::bus = nullptr;

// The Request object named in a recorded "Inhibit ... -> <path>" call.
std::string requestOf(const std::string& inhibitCall) {
    // The separator is four characters long, so the path starts at arrow + 4. A call recorded
    // without one gives an empty string.
    const std::size_t arrow = inhibitCall.find(" -> ");
    return arrow == std::string::npos ? std::string() : inhibitCall.substr(arrow + 4);
}

TEST_F(SleepAssertionTest, HoldsOneInhibitionUntilDisabled) {
    FakeScreenSaver screenSaver(*bus);
    ASSERT_TRUE(screenSaver.isRunning());
    {
        SleepAssertion guard;
        EXPECT_FALSE(guard.isLocked());
        guard.setEnabled(true);
        // Enabling twice must not take a second inhibition: the list below still holds one
        // Inhibit, and a single UnInhibit is enough to release it.
        guard.setEnabled(true);
        EXPECT_TRUE(guard.isLocked());
        EXPECT_EQ(screenSaver.calls(), (Calls{"Inhibit KLV Varar|KLV Varar Live Performance -> 42"}));
        guard.setEnabled(false);
        guard.setEnabled(false);
        EXPECT_FALSE(guard.isLocked());
        EXPECT_EQ(screenSaver.calls().back(), "UnInhibit 42");
        // Held again, and released when the guard goes away.
        guard.setEnabled(true);
    }
    // Each UnInhibit carries the cookie of the Inhibit before it, 42 and then 43. The list is read
    // after the inner scope, so it includes the release by the guard's destructor.
    EXPECT_EQ(screenSaver.calls(), (Calls{"Inhibit KLV Varar|KLV Varar Live Performance -> 42", "UnInhibit 42",
                                          "Inhibit KLV Varar|KLV Varar Live Performance -> 43", "UnInhibit 43"}));
}

TEST_F(SleepAssertionTest, WithoutTheServiceUsesTheFallbackOrStaysUnlockedAndTriesAgain) {
    std::vector<std::string> fallbackCalls;
    // Captured by reference, so the test can let the fallback succeed later without making a new
    // guard.
    bool fallbackWorks = false;
    SleepAssertion guard(SleepAssertion::Fallback{
        .inhibit =
            [&]() -> std::optional<std::uint32_t> {
                fallbackCalls.push_back("inhibit");
                // An empty result means the fallback got no inhibition: the guard stays unlocked
                // and asks again at the next setEnabled(true).
                if (!fallbackWorks) return std::nullopt;
                return 7u;
            },
        .uninhibit = [&](std::uint32_t cookie) { fallbackCalls.push_back("uninhibit " + std::to_string(cookie)); },
    });
    guard.setEnabled(true);
    EXPECT_FALSE(guard.isLocked());

    fallbackWorks = true;
    guard.setEnabled(true);
    EXPECT_TRUE(guard.isLocked());
    guard.setEnabled(false);
    EXPECT_FALSE(guard.isLocked());
    // Two attempts but one release: the failed attempt has no cookie to give back.
    EXPECT_EQ(fallbackCalls, (std::vector<std::string>{"inhibit", "inhibit", "uninhibit 7"}));

    // The service appears later: the next enable finds it.
    FakeScreenSaver screenSaver(*bus);
    ASSERT_TRUE(screenSaver.isRunning());
    guard.setEnabled(true);
    EXPECT_TRUE(guard.isLocked());
    // The screen saver got the one new call and the fallback list stays at three, so the source is
    // chosen afresh at each enable.
    EXPECT_EQ(screenSaver.calls().size(), 1u);
    EXPECT_EQ(fallbackCalls.size(), 3u);
}

TEST_F(SleepAssertionTest, WithoutTheScreenSaverThePortalInhibitsIdleUntilItsRequestIsClosed) {
    FakePortal portal(*bus);
    ASSERT_TRUE(portal.isRunning());
    std::vector<std::string> fallbackCalls;
    // No window, the idle flag (8), and the reason.
    const std::string inhibit = "Inhibit |8|KLV Varar Live Performance -> ";
    {
        SleepAssertion guard(SleepAssertion::Fallback{
            .inhibit =
                [&]() -> std::optional<std::uint32_t> {
                    fallbackCalls.push_back("inhibit");
                    return 7u;
                },
            .uninhibit = [&](std::uint32_t) { fallbackCalls.push_back("uninhibit"); },
        });
        guard.setEnabled(true);
        guard.setEnabled(true);
        EXPECT_TRUE(guard.isLocked());
        Calls calls = portal.calls();
        ASSERT_EQ(calls.size(), 1u);
        // Only the part up to the arrow is fixed; the Request path after it is read from the
        // record and used in the checks below.
        EXPECT_EQ(calls[0].substr(0, inhibit.size()), inhibit);
        guard.setEnabled(false);
        guard.setEnabled(false);
        EXPECT_FALSE(guard.isLocked());
        // The portal has no cookie: its inhibition ends when the Request object named in the reply
        // is closed, so Close must carry that same path.
        EXPECT_EQ(portal.calls(), (Calls{calls[0], "Close " + requestOf(calls[0])}));
        // Held again, and released when the guard goes away.
        guard.setEnabled(true);
    }
    const Calls calls = portal.calls();
    // Inhibit and Close, twice over; the second Close comes from the guard's destructor.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].substr(0, inhibit.size()), inhibit);
    EXPECT_NE(requestOf(calls[2]), requestOf(calls[0]));
    EXPECT_EQ(calls[3], "Close " + requestOf(calls[2]));
    EXPECT_EQ(fallbackCalls, std::vector<std::string>{}) << "the portal comes before the application's fallback";
}

TEST_F(SleepAssertionTest, TheScreenSaverComesBeforeThePortal) {
    FakeScreenSaver screenSaver(*bus);
    FakePortal portal(*bus);
    ASSERT_TRUE(screenSaver.isRunning() && portal.isRunning());
    SleepAssertion guard;
    guard.setEnabled(true);
    guard.setEnabled(false);
    EXPECT_EQ(screenSaver.calls(), (Calls{"Inhibit KLV Varar|KLV Varar Live Performance -> 42", "UnInhibit 42"}));
    // With both services present, the portal must not be asked at all, neither to inhibit nor to
    // close.
    EXPECT_EQ(portal.calls(), Calls{});
}

}  // namespace
}  // namespace klv
