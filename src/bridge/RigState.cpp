/*
 * Reads the rig's values from their owners into a status Dict or a subtitle, and passes change
 * notices to listeners. Reports are computed on each call, so there is no cached copy to
 * invalidate. Notices are deferred: changed() queues one GLib idle callback, and onIdle hands the
 * merged refresh flag to the listeners. Until setDisplays is called, both reports count 0
 * displays.
 */
#include "bridge/RigState.h"

#include "artnet/ArtNetDMX.h"
#include "bridge/WindowSubtitle.h"
#include "devices/AudioInputList.h"
#include "devices/CoreMIDIBridge.h"
#include "devices/SleepAssertion.h"
#include "server/LocalVararServer.h"
#include "vault/VararVault.h"

namespace klv {

RigState::RigState(std::string appVersion, Owners owners) : appVersion_(std::move(appVersion)), owners(owners) {}

RigState::~RigState() {
    // The idle source holds a raw pointer to this object, so it must not outlive it.
    if (pendingSource != 0) g_source_remove(pendingSource);
}

Dict RigState::rigStatusDict() const {
    // One count serves both display keys.
    const int displayCount = displays != nullptr ? displays->displayCount() : 0;
    const std::vector<std::string>& midiInputs = owners.midi.inputNames();
    Dict status = Dict::object();
    status["version"] = appVersion_;
    status["offlineMode"] = owners.vault.settings().offlineMode();
    status["cachedAudioCount"] = owners.vault.audioMedia().cachedAudioCount();
    status["totalAudioCount"] = owners.vault.audioMedia().totalAudioCount();
    status["vaultShowsCount"] = owners.vault.shows().vaultShowCount();
    status["displayCount"] = displayCount;
    status["externalProjector"] = displayCount > 1;
    // 0 stands for no preferred display in this report.
    status["preferredDisplayId"] = owners.vault.settings().preferredDisplayId().value_or(0);
    status["projectorOpen"] = displays != nullptr && displays->projectorOpen();
    status["sleepLocked"] = owners.sleepLock.isLocked();
    status["midiCount"] = midiInputs.size();
    status["midiInputs"] = midiInputs;
    status["audioInputsCount"] = owners.audioInputs.listInputDevices().size();
    status["lanRemote"] = owners.server.lanRemoteStatus();
    status["artNet"] = owners.artNet.statusDict();
    status["vaultPath"] = owners.vault.vaultRoot().string();
    return status;
}

std::string RigState::windowSubtitle() const {
    SubtitleFacts facts;
    facts.offlineMode = owners.vault.settings().offlineMode();
    facts.displayCount = displays != nullptr ? displays->displayCount() : 0;
    facts.cachedAudioCount = owners.vault.audioMedia().cachedAudioCount();
    facts.totalAudioCount = owners.vault.audioMedia().totalAudioCount();
    facts.midiInputCount = static_cast<int>(owners.midi.inputNames().size());
    facts.lanRemoteEnabled = owners.server.lanRemoteStatus().value("enabled", false);
    const ArtNetConfig lighting = owners.artNet.config();
    // The universe stays unset while output is off, which leaves its part out of the subtitle.
    if (lighting.enabled) facts.dmxUniverse = lighting.universe;
    const SacnConfig sacn = owners.artNet.sacnConfig();
    if (sacn.enabled) facts.sacnUniverse = sacn.universe;
    // The qualifier is needed: inside this class the plain name finds the member function, which
    // takes no arguments.
    return klv::windowSubtitle(facts);
}

// A yes sticks until the callback runs. Calls with no, yes and no in one turn lead to a single
// notice carrying yes.
void RigState::changed(PageRefresh refresh) {
    if (refresh == PageRefresh::yes) pendingRefresh = PageRefresh::yes;
    if (pendingSource == 0) pendingSource = g_idle_add(onIdle, this);
}

void RigState::connect(Listener listener) { listeners.push_back(std::move(listener)); }

gboolean RigState::onIdle(gpointer self) {
    auto* rig = static_cast<RigState*>(self);
    // Both fields are reset before the listeners run, so a listener that calls changed() queues a
    // new callback instead of having its notice lost.
    rig->pendingSource = 0;
    const PageRefresh refresh = rig->pendingRefresh;
    rig->pendingRefresh = PageRefresh::no;
    // Listeners must not call connect() from here, since growing the vector can invalidate the
    // loop's iterators.
    for (const Listener& listener : rig->listeners) listener(refresh);
    return G_SOURCE_REMOVE;
}

}  // namespace klv
