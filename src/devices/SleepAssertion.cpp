/*
 * Holds an idle inhibition through the first of three means that answers: the ScreenSaver D-Bus
 * service, the desktop portal, then the caller's fallback. The members record which one it was, so
 * that release can undo it: a non-null connection means D-Bus, and a non-empty portalRequest then
 * means the portal. If none answers, locked stays false and a later setEnabled(true) tries them
 * again.
 */
#include "devices/SleepAssertion.h"

namespace klv {
namespace {

constexpr const char* screenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* screenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* portalRequestInterface = "org.freedesktop.portal.Request";
constexpr guint32 portalIdleFlag = 8;
constexpr const char* reason = "KLV Varar Live Performance";
// Applies to each call, and the calls block the caller: if neither service replies, enabling waits
// 2000 ms twice before it reaches the fallback.
constexpr int callTimeoutMs = 2000;

}  // namespace

SleepAssertion::SleepAssertion(Fallback fallback) : fallback(std::move(fallback)) {}

// May call fallback.uninhibit, so whatever that function uses must outlive this object.
SleepAssertion::~SleepAssertion() { release(); }

void SleepAssertion::setEnabled(bool enabled) {
    if (!enabled) {
        release();
        return;
    }
    // A second inhibition would overwrite the cookie or request path of the first, which could
    // then no longer be released.
    if (locked) return;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        if (inhibitThroughScreenSaver(bus) || inhibitThroughPortal(bus)) {
            // The reference from g_bus_get_sync is kept here until release drops it; when both
            // attempts fail it is dropped at once.
            connection = bus;
            locked = true;
            return;
        }
        g_object_unref(bus);
    }
    if (fallback.inhibit) {
        // A cookie of 0 counts as a refusal, just like an empty result.
        if (std::optional<std::uint32_t> held = fallback.inhibit(); held && *held != 0) {
            cookie = *held;
            locked = true;
        }
    }
}

// Only a running service counts: it belongs to the desktop of this session,
// and starting one from another desktop's files would not help this one.
bool SleepAssertion::inhibitThroughScreenSaver(GDBusConnection* bus) {
    // A reply of any type other than "(u)" makes the call fail with null, so the cookie is read
    // only from a matching reply.
    GVariant* reply = g_dbus_connection_call_sync(bus, screenSaverName, screenSaverPath, screenSaverName, "Inhibit",
                                                  g_variant_new("(ss)", "KLV Varar", reason), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return true;
}

// The portal is normally started by the bus on first use, so the call may
// start it. No window is named: the guard is taken before any window exists.
bool SleepAssertion::inhibitThroughPortal(GDBusConnection* bus) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason));
    // g_variant_new consumes the options builder, so it needs no clearing, even when the call
    // fails.
    GVariant* reply = g_dbus_connection_call_sync(bus, portalName, portalPath, portalInhibit, "Inhibit",
                                                  g_variant_new("(sua{sv})", "", portalIdleFlag, &options),
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                  nullptr, nullptr);
    if (reply == nullptr) return false;
    const gchar* handle = nullptr;
    // "&o" borrows the path from the reply, so it has to be copied into portalRequest before the
    // unref.
    g_variant_get(reply, "(&o)", &handle);
    portalRequest = handle;
    g_variant_unref(reply);
    return true;
}

void SleepAssertion::release() {
    if (!locked) return;
    if (connection != nullptr) {
        GVariant* reply =
            portalRequest.empty()
                ? g_dbus_connection_call_sync(connection, screenSaverName, screenSaverPath, screenSaverName,
                                              "UnInhibit", g_variant_new("(u)", cookie), nullptr,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr)
                : g_dbus_connection_call_sync(connection, portalName, portalRequest.c_str(), portalRequestInterface,
                                              "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              callTimeoutMs, nullptr, nullptr);
        // A null reply means the call failed; the state is cleared all the same, so the next
        // setEnabled(true) starts afresh.
        if (reply != nullptr) g_variant_unref(reply);
        g_object_unref(connection);
        connection = nullptr;
    } else if (fallback.uninhibit) {
        fallback.uninhibit(cookie);
    }
    cookie = 0;
    portalRequest.clear();
    locked = false;
}

}  // namespace klv
