#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Dict.h"

namespace klv {

class ArtNetDMX;
class AudioInputList;
class CoreMIDIBridge;
class LocalVararServer;
class SleepAssertion;
class VararVault;

// The windowing side of the rig: how many displays the desktop has, and the
// projector window on one of them.
class DisplayRig {
public:
    virtual int displayCount() const = 0;
    virtual bool projectorOpen() const = 0;
    virtual void openProjectorWindow() = 0;

protected:
    ~DisplayRig() = default;
};

// The rig as the console and the window's subtitle see it: built on demand
// from the owners of its values, each read at the moment of the report. Who
// changes one of those values says so here, and on a later turn, once for
// all the changes of a turn, every listener learns of it. Main thread only.
class RigState {
public:
    struct Owners {
        VararVault& vault;
        LocalVararServer& server;
        ArtNetDMX& artNet;
        const CoreMIDIBridge& midi;
        const SleepAssertion& sleepLock;
        const AudioInputList& audioInputs;
    };
    // Whether the console page must re-read the rig: not when the page made
    // the change itself, and has the new state in its answer.
    enum class PageRefresh { no, yes };
    using Listener = std::function<void(PageRefresh refresh)>;

    RigState(std::string appVersion, Owners owners);
    ~RigState();
    RigState(const RigState&) = delete;
    RigState& operator=(const RigState&) = delete;

    // The displays, once the windowing side exists; none until then.
    void setDisplays(const DisplayRig* displays) { this->displays = displays; }

    // The host's version, which the rig reports and the update check compares.
    const std::string& appVersion() const { return appVersion_; }
    // The console's one summary of the whole rig.
    Dict rigStatusDict() const;
    // The console window's one-line summary.
    std::string windowSubtitle() const;

    void changed(PageRefresh refresh);
    void connect(Listener listener);

private:
    static gboolean onIdle(gpointer self);

    const std::string appVersion_;
    const Owners owners;
    const DisplayRig* displays = nullptr;
    std::vector<Listener> listeners;
    guint pendingSource = 0;
    PageRefresh pendingRefresh = PageRefresh::no;
};

}  // namespace klv
