#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Dict.h"

struct pa_context;
struct pa_glib_mainloop;

namespace klv {

struct AudioInputListOptions {
    // How long to wait after a failed connection, or a lost one, before the
    // next attempt: a server may start or come back at any time.
    std::chrono::milliseconds retryInterval{std::chrono::seconds(2)};
    // A server that accepts and never answers is given up on after this.
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(5)};
};

// The audio inputs of the machine, kept current; the console's
// `AudioDevices.listInputDevices` reads it.
//
// One PulseAudio context on the default GLib main context follows the
// server's source and server events and lists the inputs again after each.
// Everything, the callback included, runs on the main thread, and the object
// is made, used and destroyed there. Reading the list never waits on the
// server: without one, or with one that does not answer, it is empty.
class AudioInputList {
public:
    // The first connection waits for the main loop to be idle, so making the
    // list during start-up adds nothing to it.
    explicit AudioInputList(AudioInputListOptions options = {});
    ~AudioInputList();
    AudioInputList(const AudioInputList&) = delete;
    AudioInputList& operator=(const AudioInputList&) = delete;

    // One entry per source that is not the monitor of an output, {"id",
    // "uid", "name", "channels", "isDefault"}, the default first, then by
    // name ignoring case in the user's language, ties in the server's order.
    std::vector<Dict> listInputDevices() const { return devices; }

    // Called after the list changed: an input came or went, was renamed, or
    // another became the default. Not to destroy this object from.
    void setOnChanged(std::function<void()> onChanged) { this->onChanged = std::move(onChanged); }

    // Loads the sound server's client library, which the first connection
    // would otherwise load on the main thread. Any thread.
    static void loadClientLibrary();

private:
    void connect();
    void disconnect();
    void cancelTimeout();
    void scheduleRetry();
    void subscribe();
    void refresh();
    void finishRefresh();
    void replaceDevices(std::vector<Dict> listed);

    // The GLib and libpulse callbacks, which call the methods above.
    struct Callbacks;

    AudioInputListOptions options;
    std::function<void()> onChanged;
    std::vector<Dict> devices;

    pa_glib_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    guint connectSource = 0;
    guint timeoutSource = 0;

    // One listing at a time; events during it ask for another after it.
    bool refreshing = false;
    bool refreshAgain = false;
    bool serverInfoDone = false;
    bool sourcesDone = false;
    std::optional<std::string> defaultSource;
    std::vector<Dict> listed;
};

}  // namespace klv
