#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/PageChannel.h"
#include "common/Dict.h"

namespace klv {

class AudioInputList;
class CoreMIDIBridge;

// The console page: the only way from the host into the console's page. It
// knows when the page is ready (its first completed load, never undone), runs
// what waits for that in order, and writes every statement the host sends
// there. Statements go to the console's view once it exists; those that need
// the page's functions wait for, or are dropped before, its readiness as each
// says. Main thread only.
class ConsolePage {
public:
    ConsolePage(const CoreMIDIBridge& midi, const AudioInputList& audioInputs);
    ConsolePage(const ConsolePage&) = delete;
    ConsolePage& operator=(const ConsolePage&) = delete;

    // The console's view, once it is made.
    void attach(std::shared_ptr<PageChannel> page);
    // A load of the console's page completed: it learns the MIDI inputs, and
    // the first such load makes it ready.
    void loadFinished();
    // Runs `action` at once when the page is ready, else once it is, in the
    // order of the calls (links opened before the page was there).
    void whenReady(std::function<void()> action);

    void midiInputsChanged(const std::vector<std::string>& names);
    // What performers send, before readiness dropped: MIDI bytes, the stage
    // remote's actions and OSC actions go through one queue in the order they
    // arrive, so none overtakes an earlier one from another source. MIDI
    // bytes wait there until their batch ends, and the batch reaches the page
    // in one evaluation: a burst of notes costs the page one script run
    // instead of one per note. An action goes at once, after what waits.
    void midiReceived(const std::vector<std::uint8_t>& bytes);
    void midiBatchDelivered();
    void remoteAction(const std::string& action);
    // One OSC packet's actions (a bundle's, in order), in one evaluation.
    void oscActions(const std::vector<std::string>& actions);
    void displayDetected(const Dict& display);
    // The audio inputs as they are now, when the page defines the receiver.
    // Ready only.
    void audioInputsChanged();
    // The page re-reads the rig. Ready only.
    void refreshRig();

    // The menu's statements and the shell's show files: whenever the view exists.
    void checkCrate();
    void exportShow();
    void blackout();
    void tour();
    void toggleJamMode();
    void openDeepLink(const std::string& url);
    void importShowPackage(const std::string& content);

private:
    void evaluate(const std::string& script) const;
    void evaluateIfReady(const std::string& script) const;
    void deliverInput();

    const CoreMIDIBridge& midi;
    const AudioInputList& audioInputs;
    std::shared_ptr<PageChannel> page;
    bool consoleReady = false;
    // The links received before consoleReady, and the self-test's probe.
    std::vector<std::function<void()>> pendingUrls;
    std::string pendingInput;
};

}  // namespace klv
