/*
 * Takes an idle inhibitor over the session bus, or through the supplied fallback when the bus or
 * the service gives no answer. While locked is true, cookie is the hold to give back and
 * connection tells who issued it: set for the bus, null for the fallback. The destructor releases
 * a hold that is still active.
 */
#include "devices/SleepAssertion.h"

namespace klv {
namespace {

constexpr const char* serviceName = "org.freedesktop.ScreenSaver";
constexpr const char* objectPath = "/org/freedesktop/ScreenSaver";
constexpr int callTimeoutMs = 2000;

}  // namespace

SleepAssertion::SleepAssertion(Fallback fallback) : fallback(std::move(fallback)) {}

SleepAssertion::~SleepAssertion() { release(); }

void SleepAssertion::setEnabled(bool enabled) {
    if (!enabled) {
        release();
        return;
    }
    // Asking again while a hold is active would overwrite its cookie, and the first hold could no
    // longer be released.
    if (locked) return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
        // The call blocks this thread for up to two seconds and does not start an absent service.
        // Every failure shows only as a null reply.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, serviceName, objectPath, serviceName, "Inhibit",
            g_variant_new("(ss)", "KLV Varar", "KLV Varar Live Performance"), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr);
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &cookie);
            g_variant_unref(reply);
            // The reference from g_bus_get_sync moves into connection, and release drops it.
            connection = bus;
            locked = true;
            return;
        }
        g_object_unref(bus);
    }
    if (fallback.inhibit) {
        if (std::optional<std::uint32_t> held = fallback.inhibit(); held && *held != 0) {
            cookie = *held;
            locked = true;
        }
    }
}

void SleepAssertion::release() {
    if (!locked) return;
    if (connection != nullptr) {
        GVariant* reply = g_dbus_connection_call_sync(connection, serviceName, objectPath, serviceName, "UnInhibit",
                                                      g_variant_new("(u)", cookie), nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr);
        // The reply is not examined: the state below is cleared even when the call fails, so a
        // later enable starts afresh.
        if (reply != nullptr) g_variant_unref(reply);
        g_object_unref(connection);
        connection = nullptr;
    } else if (fallback.uninhibit) {
        fallback.uninhibit(cookie);
    }
    cookie = 0;
    locked = false;
}

}  // namespace klv
