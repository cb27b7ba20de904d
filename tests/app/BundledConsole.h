#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/Dict.h"
#include "support/AccessibleControls.h"
#include "support/HostProcess.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"

namespace klv {

inline const std::filesystem::path bundledWebRoot = KLV_SOURCE_DIR "/web";

// Whether `state` holds every member of `expected` with the same value.
bool holds(const Dict& state, const Dict& expected);

// The real host on the bundled web root, in its own vault and its own web data
// (so the console starts as on a first launch), its window on a display of the
// test's own.
class BundledConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The web engine's helper processes outlive the host by a moment; the
    // sandbox goes only once they have ended, so that none writes into a
    // removed directory.
    void TearDown() override;

    std::map<std::string, std::string> hostEnvironment() const;

    // Starts the host in normal mode and waits until the console page has
    // published its first state.
    void startConsole();
    void launchHost();

    // The LAN remote left on by the previous run, so that the host opens its
    // LAN listener at launch.
    void switchOnLanRemote();
    void stopHost();

    // Every error notice the console shows within `period`, read from the
    // accessibility tree (notices go away by themselves after a few seconds).
    std::set<std::string> errorNoticesWithin(std::chrono::milliseconds period) const;

    std::filesystem::path vault() const { return sandbox.path() / "vault"; }

    Dict remoteState() const;
    Dict waitForState(const std::function<bool(const Dict&)>& reached) const;

    // The next state the page publishes: a higher "seq" than the last one seen
    // and every member of `expected`. Checks and remembers its "seq".
    Dict waitForNextState(const Dict& expected);

    std::optional<test::ScreenPoint> waitForControl(test::ControlRole role, const std::string& name) const;
    void clickControl(test::ControlRole role, const std::string& name);
    void postAction(const std::string& action);
    Dict waitForVaultShow(const std::string& fileName) const;

    test::TemporaryDirectory sandbox;
    // The web root the host serves; a case may set a copy of its own in its
    // constructor.
    std::filesystem::path webRoot = bundledWebRoot;
    std::filesystem::path binary;
    // Given to every host this fixture starts, on top of hostEnvironment().
    std::map<std::string, std::string> extraEnvironment;
    std::unique_ptr<test::PrivateDisplay> display;
    std::unique_ptr<test::HostProcess> host;
    std::unique_ptr<test::AccessibleControls> controls;
    std::uint16_t port = 0;
    std::uint16_t lanPort = 0;
    bool lanRemote = false;
    int seq = 0;
};

}  // namespace klv
