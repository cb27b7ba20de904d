#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace klv {

// The display-sleep guard, here an idle inhibitor. Keeps the display awake
// while enabled, through the session's ScreenSaver service; where that
// service is missing (as on GNOME), through the desktop portal's idle
// inhibition; where both are missing, through a fallback the application
// supplies (GTK's, which also knows the session managers), so this library
// needs no GTK.
class SleepAssertion {
public:
    struct Fallback {
        // A non-zero cookie on success.
        std::function<std::optional<std::uint32_t>()> inhibit;
        std::function<void(std::uint32_t cookie)> uninhibit;
    };

    SleepAssertion() = default;
    explicit SleepAssertion(Fallback fallback);
    ~SleepAssertion();
    SleepAssertion(const SleepAssertion&) = delete;
    SleepAssertion& operator=(const SleepAssertion&) = delete;

    // At most one assertion is held; a failed request is silent and is tried
    // again at the next enable.
    void setEnabled(bool enabled);

    bool isLocked() const { return locked; }

private:
    bool inhibitThroughScreenSaver(GDBusConnection* bus);
    bool inhibitThroughPortal(GDBusConnection* bus);
    void release();

    Fallback fallback;
    std::uint32_t cookie = 0;
    // The portal's Request object while the portal holds the inhibition;
    // closing it ends the inhibition.
    std::string portalRequest;
    bool locked = false;
    // The connection the inhibition belongs to, kept open while it is held
    // (both services end an inhibition whose caller has gone); none while the
    // fallback holds it.
    GDBusConnection* connection = nullptr;
};

}  // namespace klv
