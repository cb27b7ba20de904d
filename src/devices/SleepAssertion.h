#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace klv {

// The display-sleep guard, here an idle inhibitor. Keeps the display awake
// while enabled, through the session's ScreenSaver service; where that
// service is missing, through a fallback the application supplies (GTK's idle
// inhibition), so this library needs no GTK.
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
    void release();

    Fallback fallback;
    std::uint32_t cookie = 0;
    bool locked = false;
    // The connection the cookie belongs to, kept open while it is held; none
    // while the fallback holds it.
    GDBusConnection* connection = nullptr;
};

}  // namespace klv
