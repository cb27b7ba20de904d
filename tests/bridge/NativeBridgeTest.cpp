/*
 * Drives the bridge the way the console page does: a message dictionary goes into the dispatcher,
 * and the JavaScript statement that would settle the page's promise lands in `evaluated`. Tests
 * then compare that reply with what the vault, the server, the Art-Net sender or the settings file
 * now holds. A nonzero id asks for a reply, while id 0 runs the method silently. Some replies come
 * on a later turn of the main loop, so a test must wait for them before it reads `evaluated`. Rig
 * changes are signalled separately and pile up in `rigChanges` over a whole test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/MainThread.h"
#include "support/RawClient.h"
#include "CoreRig.h"

namespace klv {
namespace {

class NativeBridgeTest : public test::CoreRig {
protected:
    // Fetches the state over a real loopback connection, so it shows what a remote client would
    // get. The body starts after the first blank line, and the 4 skips its two CRLF pairs.
    std::string remoteState() {
        std::string answer =
            test::exchange(server->port(), "GET /__klv_remote_state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return answer.substr(answer.find("\r\n\r\n") + 4);
    }
};

TEST_F(NativeBridgeTest, MalformedMessagesGetNoReply) {
    // One defect per row: not an object at all, an id given as text, no id, and no method. Without
    // a usable id there is no promise to settle, and a missing method is dropped just as quietly.
    for (const Dict& body : {Dict("text"), Dict{{"id", "7"}, {"method", "getRigStatus"}},
                             Dict{{"method", "getRigStatus"}}, Dict{{"id", 1}}}) {
        receive(body);
    }
    EXPECT_TRUE(evaluated.empty());
}

TEST_F(NativeBridgeTest, FireAndForgetRunsWithoutReply) {
    // Id 0 means the page holds no promise for this call, yet the setting must still change.
    receive({{"id", 0}, {"method", "setOfflineMode"}, {"params", {{"offlineMode", true}}}});
    EXPECT_TRUE(evaluated.empty());
    EXPECT_TRUE(vault->settings().offlineMode());
}

TEST_F(NativeBridgeTest, UnknownMethodIsRejectedByName) {
    receive({{"id", 7}, {"method", "openTheDoor"}});
    // The assertion must stop the test here, because the next line reads the first element.
    ASSERT_EQ(evaluated.size(), 1u);
    // The id comes back as the first argument, null stands in the result's place, and the error
    // object comes third, so the page can reject promise 7.
    EXPECT_EQ(evaluated[0],
              R"(window.__klvBridgeResolve && window.__klvBridgeResolve(7, null, {"message":"Unknown method: openTheDoor"});)");
}

TEST_F(NativeBridgeTest, MethodNamesAreCaseSensitive) {
    receive({{"id", 2}, {"method", "GetRigStatus"}});
    ASSERT_EQ(evaluated.size(), 1u);
    EXPECT_NE(evaluated[0].find("Unknown method: GetRigStatus"), std::string::npos);
}

TEST_F(NativeBridgeTest, SetOfflineModeReadsABooleanStrictly) {
    struct Row {
        const char* name;
        Dict value;
        bool stored;
    } rows[] = {{"true", true, true}, {"one", 1, true}, {"string true", "true", false}, {"missing", nullptr, false}};
    // The rows run in order on one vault. The string row follows two that stored true, so its
    // false shows that the value was overwritten and not merely left alone.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A null value stands for a request without the key, so the params become an empty object
        // instead of carrying a null.
        Dict params = row.value.is_null() ? Dict::object() : Dict{{"offlineMode", row.value}};
        Dict reply = replyTo({{"id", 1}, {"method", "setOfflineMode"}, {"params", params}});
        EXPECT_EQ(vault->settings().offlineMode(), row.stored);
        EXPECT_EQ(reply["offlineMode"], row.stored);
    }
    // Four requests give four signals, even though the second and fourth rows store the value that
    // was already there. Each request waits for its reply, so the signals do not merge into one
    // turn.
    EXPECT_EQ(settledRigChanges(), std::vector<RigState::PageRefresh>(4, RigState::PageRefresh::no))
        << "the page that made each change has the new state in its answer";
    // Wait for pending writes before reading the file, or the read could find an older state. The
    // last row stored false.
    vault->settings().waitUntilWritten();
    EXPECT_EQ(Dict::parse(test::readFile(vault->settingsPath()))["offlineMode"], false);
}

// A save the disk refuses is refused on the page with the reason, and the
// copy already on disk stays as it was.
TEST_F(NativeBridgeTest, FailedWritesAreRefusedWithTheReason) {
    struct Row {
        const char* name;
        std::filesystem::path blocked;  // made a directory, so nothing can replace it
        Dict request;
        Dict reply;  // the keys the reply must have
    } rows[] = {
        {"show", vault->showsDir() / "blocked.klvshow",
         {{"method", "saveVaultShow"}, {"params", {{"jsonString", R"({"id":"Blocked"})"}}}},
         {{"ok", false}, {"slug", ""}, {"error", "The vault could not store the show: Is a directory"}}},
        {"clip", vault->mediaDir() / "blocked.webm",
         {{"method", "saveMediaClip"}, {"params", {{"filename", "blocked.webm"}, {"dataBase64", "aGVsbG8="}}}},
         {{"ok", false}, {"filename", ""}, {"url", ""}, {"error", "The vault could not store the clip: Is a directory"}}},
        {"settings", vault->settingsPath(), {{"method", "setOfflineMode"}, {"params", {{"offlineMode", true}}}},
         {{"offlineMode", true}, {"error", "The settings could not be saved: Is a directory"}}},
        {"sACN settings", vault->settingsPath(), {{"method", "setSacnConfig"}, {"params", {{"universe", 9}}}},
         {{"universe", 9}, {"error", "The settings could not be saved: Is a directory"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This also creates missing parent folders. The two settings rows share one path, so the
        // second finds its directory already in place.
        std::filesystem::create_directories(row.blocked);
        Dict request = row.request;
        // The rows leave the id out, and the request needs a nonzero one to be answered.
        request["id"] = 5;
        const Dict reply = replyTo(request);
        // Just the listed keys are compared, so a reply may carry more. A refused settings write
        // still reports the new value next to the error, whereas a refused show or clip comes back
        // with empty names.
        for (const auto& [key, value] : row.reply.items()) EXPECT_EQ(reply[key], value) << key;
        EXPECT_TRUE(std::filesystem::is_directory(row.blocked));
    }
    // Writable again: the same requests succeed and carry no error.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " once writable");
        // This removes the empty directory that blocked the path. For the sACN row it removes the
        // settings file that the row before has just written, so that row too must create the file
        // anew.
        std::filesystem::remove(row.blocked);
        Dict request = row.request;
        request["id"] = 6;
        const Dict reply = replyTo(request);
        EXPECT_FALSE(reply.contains("error")) << reply.dump();
        EXPECT_TRUE(std::filesystem::is_regular_file(row.blocked));
    }
}

TEST_F(NativeBridgeTest, SavedShowIsListed) {
    const std::string show = R"({"id":"My Show #1","cues":[1, 2]})";
    Dict saved = replyTo({{"id", 3}, {"method", "saveVaultShow"}, {"params", {{"jsonString", show}}}});
    // The slug is the id in lower case with each run of other characters turned into one hyphen:
    // "My Show #1" becomes "my-show-1".
    EXPECT_EQ(saved, (Dict{{"ok", true}, {"slug", "my-show-1"}}));
    // The file keeps the page's text byte for byte. The space in "[1, 2]" would be lost if the
    // show were parsed and written out again.
    EXPECT_EQ(test::readFile(vault->showsDir() / "my-show-1.klvshow"), show);
    Dict listed = replyTo({{"id", 4}, {"method", "listVaultShows"}});
    EXPECT_EQ(listed["packages"], Dict::array({Dict::parse(show)}));
    // An array is valid JSON but not a show. Comparing the whole reply also proves that this
    // refusal has no error key, unlike a failed write.
    EXPECT_EQ(replyTo({{"id", 5}, {"method", "saveVaultShow"}, {"params", {{"jsonString", "[1,2]"}}}}),
              (Dict{{"ok", false}, {"slug", ""}}));
}

TEST_F(NativeBridgeTest, PushRemoteStateChangesWhatTheServerServes) {
    // The state may arrive as text, which is served unchanged, or as an object, which is served as
    // compact JSON.
    receive({{"id", 0}, {"method", "pushRemoteState"}, {"params", {{"state", R"({"seq":1})"}}}});
    EXPECT_EQ(remoteState(), R"({"seq":1})");
    receive({{"id", 0}, {"method", "pushRemoteState"}, {"params", {{"state", {{"seq", 2}}}}}});
    EXPECT_EQ(remoteState(), R"({"seq":2})");
    // A number and an empty string are both ignored, so the server goes on serving the last good
    // state, seq 2.
    receive({{"id", 0}, {"method", "pushRemoteState"}, {"params", {{"state", 3}}}});
    receive({{"id", 0}, {"method", "pushRemoteState"}, {"params", {{"state", ""}}}});
    EXPECT_EQ(remoteState(), R"({"seq":2})");
    EXPECT_TRUE(evaluated.empty());
    EXPECT_EQ(replyTo({{"id", 9}, {"method", "pushRemoteState"}, {"params", {{"state", "{}"}}}}),
              (Dict{{"ok", true}}));
}

TEST_F(NativeBridgeTest, SaveMediaClipFromADataUrl) {
    Dict reply = replyTo({{"id", 6},
                          {"method", "saveMediaClip"},
                          {"params", {{"filename", "My Clip.MOV"}, {"dataBase64", "data:video/quicktime;base64,aGVsbG8="}}}});
    // The name is put in lower case and its space becomes a hyphen, and the url is built from that
    // stored name, not from the one sent. The data URL's header is dropped before decoding.
    EXPECT_EQ(reply, (Dict{{"ok", true}, {"filename", "my-clip.mov"}, {"url", "/__klv_media/my-clip.mov"}}));
    EXPECT_EQ(test::readFile(vault->mediaDir() / "my-clip.mov"), "hello");
    // With no data the clip is refused, and the reply keeps its shape with empty strings.
    EXPECT_EQ(replyTo({{"id", 7}, {"method", "saveMediaClip"}, {"params", {{"filename", "x.webm"}}}}),
              (Dict{{"ok", false}, {"filename", ""}, {"url", ""}}));
}

// Each report reads the rig as it is now: the windowing facts, the vault's
// settings and files, the server and the sender.
TEST_F(NativeBridgeTest, RigStatusReportsTheLiveRig) {
    const std::vector<std::string> keys{"version",         "offlineMode",       "cachedAudioCount", "totalAudioCount",
                                        "vaultShowsCount", "displayCount",      "externalProjector",
                                        "preferredDisplayId", "projectorOpen",  "sleepLocked",      "midiCount",
                                        "midiInputs",      "audioInputsCount",  "lanRemote",        "artNet",
                                        "vaultPath"};
    Dict status = replyTo({{"id", 1}, {"method", "getRigStatus"}});
    std::vector<std::string> reported;
    for (const auto& [key, value] : status.items()) reported.push_back(key);
    std::sort(reported.begin(), reported.end());
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted first, so key order does not matter, but a key added to the status
    // fails the test just as a missing one does. Update the list above when the status changes.
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(status["externalProjector"], false);
    EXPECT_EQ(status["preferredDisplayId"], 0) << "no preference stored";
    EXPECT_EQ(status["midiCount"], 0);
    EXPECT_EQ(status["lanRemote"], (Dict{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}}));
    EXPECT_EQ(status["vaultShowsCount"], 0);

    displays.count = 2;
    displays.projector = true;
    // The fake MIDI service keeps a reference to this vector, so the new names are picked up by
    // the refresh that follows, without building the rig again.
    midiNames = {"Pad", "Keys"};
    midi->refreshSources();
    vault->settings().setPreferredDisplayId(77);
    ASSERT_TRUE(vault->shows().saveVaultShow(R"({"id":"Counted"})"));
    artNet->updateConfig({{"enabled", true}, {"universe", 3}});
    status = replyTo({{"id", 2}, {"method", "getRigStatus"}});
    EXPECT_EQ(status["displayCount"], 2);
    EXPECT_EQ(status["externalProjector"], true);
    EXPECT_EQ(status["preferredDisplayId"], 77);
    EXPECT_EQ(status["midiCount"], 2);
    // Names are listed in source order: handles 1 and 2 map to the first and second entries.
    EXPECT_EQ(status["midiInputs"], Dict::array({"Pad", "Keys"}));
    EXPECT_EQ(status["vaultShowsCount"], 1);
    EXPECT_EQ(status["artNet"]["universe"], 3);
    EXPECT_EQ(status["artNet"]["enabled"], true);
    EXPECT_EQ(status["projectorOpen"], true);
}

TEST_F(NativeBridgeTest, SetLanRemoteSwitchesStoresAndReports) {
    const Dict on = replyTo({{"id", 3}, {"method", "setLanRemote"}, {"params", {{"enabled", true}}}});
    ASSERT_EQ(on["enabled"], true) << on.dump();
    EXPECT_NE(on["url"].get<std::string>().find("/remote?k="), std::string::npos);
    EXPECT_TRUE(vault->settings().lanRemoteEnabled());
    // Signals accumulate and are not cleared between calls, so 1 here and 2 further down mean one
    // per switch. The status requests in between add none.
    EXPECT_EQ(settledRigChanges().size(), 1u);
    EXPECT_EQ(replyTo({{"id", 4}, {"method", "getLanRemoteStatus"}}), on);
    EXPECT_EQ(replyTo({{"id", 5}, {"method", "getRigStatus"}})["lanRemote"], on);
    // A connection to the reported port shows that the listener is really open, not just marked as
    // enabled.
    EXPECT_TRUE(test::isListening(on["port"].get<std::uint16_t>()));

    const Dict off{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}};
    // Anything but a boolean true switches off.
    EXPECT_EQ(replyTo({{"id", 6}, {"method", "setLanRemote"}, {"params", {{"enabled", "true"}}}}), off);
    EXPECT_FALSE(vault->settings().lanRemoteEnabled());
    EXPECT_EQ(settledRigChanges().size(), 2u);
    EXPECT_EQ(replyTo({{"id", 7}, {"method", "getLanRemoteStatus"}}), off);
}

TEST_F(NativeBridgeTest, SelfTestNeverOpensTheLanRemote) {
    // SetUp has already built a normal rig. This replaces it with one in self-test mode, in the
    // same sandbox, before any request is made.
    build(true);
    EXPECT_EQ(replyTo({{"id", 1}, {"method", "setLanRemote"}, {"params", {{"enabled", true}}}}),
              (Dict{{"enabled", false}, {"url", ""}, {"ip", ""}, {"port", 0}}));
    EXPECT_FALSE(vault->settings().lanRemoteEnabled());
    EXPECT_EQ(server->lanRemoteStatus()["enabled"], false);
}

TEST_F(NativeBridgeTest, SetArtNetConfigIsSanitisedAndStored) {
    Dict status = replyTo({{"id", 1},
                           {"method", "setArtNetConfig"},
                           {"params", {{"universe", 99}, {"mode", "par6"}, {"host", " 10.0.0.7\n"}}}});
    // Universe 99 is brought down to 15, mode par6 gives 24 channels, and the blanks and newline
    // around the host are trimmed.
    EXPECT_EQ(status["universe"], 15);
    EXPECT_EQ(status["channelCount"], 24);
    EXPECT_EQ(status["host"], "10.0.0.7");
    EXPECT_EQ(artNet->config().mode, "par6");
    vault->settings().waitUntilWritten();
    EXPECT_EQ(Dict::parse(test::readFile(vault->settingsPath()))["artNetConfig"]["universe"], 15);
    // The vault and the sender each hold a copy of the configuration, and both must have the
    // cleaned values.
    EXPECT_EQ(vault->settings().artNetConfig(), artNet->config());
    EXPECT_EQ(settledRigChanges(), std::vector<RigState::PageRefresh>{RigState::PageRefresh::no});
    EXPECT_EQ(replyTo({{"id", 2}, {"method", "getArtNetStatus"}}), status);
}

TEST_F(NativeBridgeTest, SetSacnConfigIsSanitisedAndStored) {
    const Dict stored = replyTo({{"id", 1},
                                 {"method", "setSacnConfig"},
                                 {"params", {{"enabled", true}, {"universe", 0}, {"priority", 250}, {"host", "rig"}}}});
    // Whatever is not set here must come back as the default: universe 0 is replaced, and the host
    // changes nothing. Priority 250 is capped at 200.
    SacnConfig expected;
    expected.enabled = true;
    expected.priority = 200;
    EXPECT_EQ(stored, expected.toDict());
    vault->settings().waitUntilWritten();
    EXPECT_EQ(Dict::parse(test::readFile(vault->settingsPath()))["sacnConfig"], stored);
    EXPECT_EQ(replyTo({{"id", 2}, {"method", "getSacnConfig"}}), stored);
    EXPECT_EQ(settledRigChanges(), std::vector<RigState::PageRefresh>{RigState::PageRefresh::no});
    // The subtitle shows the universe that replaced 0, which is 1. The single display comes from
    // the stub's default count.
    EXPECT_EQ(rig->windowSubtitle(), "Cloud Crate Online \u00b7 1 Display \u00b7 0/0 Audio \u00b7 No MIDI \u00b7 sACN U1");
    const Dict status = replyTo({{"id", 3}, {"method", "getRigStatus"}});
    EXPECT_FALSE(status.contains("sacn")) << "the rig status keeps its keys";
}

TEST_F(NativeBridgeTest, TestFlashAndFramesReply) {
    Dict flashed = replyTo({{"id", 3}, {"method", "testArtNetFlash"}});
    EXPECT_EQ(flashed["flashed"], true);
    EXPECT_EQ(flashed["ready"], true);
    EXPECT_EQ(replyTo({{"id", 4}, {"method", "sendArtNetFrame"}, {"params", {{"r1", 255}}}}), (Dict{{"ok", true}}));
    receive({{"id", 0}, {"method", "sendArtNetFrame"}, {"params", {{"r1", 255}}}});
    // The plain receive does not clear the list, so the one entry is still the reply to request 4.
    EXPECT_EQ(evaluated.size(), 1u) << "a fire-and-forget frame gets no reply";
}

}  // namespace
}  // namespace klv

namespace klv {
namespace {

// The web service methods answer later, on the main thread; in offline mode
// they answer from local data without any request.
TEST_F(NativeBridgeTest, WebServiceMethodsReplyWhenTheirCompletionRuns) {
    // Offline mode must be set before any request below, as it keeps these methods off the
    // network.
    vault->settings().setOfflineMode(true);
    struct Row {
        const char* method;
        Dict params;
        std::function<void(const Dict&)> check;
    } rows[] = {
        {"checkCloudCrate", Dict::object(),
         [](const Dict& reply) {
             EXPECT_EQ(reply["shows"], Dict::array());
             EXPECT_EQ(reply["fromNetwork"], false);
             EXPECT_EQ(reply["rigStatus"]["offlineMode"], true);
         }},
        {"pullCloudShow", {{"id", "Late Set"}},
         [](const Dict& reply) {
             EXPECT_EQ(reply["ok"], false);
             EXPECT_EQ(reply["packageJson"], "");
             EXPECT_TRUE(reply["rigStatus"].is_object());
         }},
        {"syncAudioVault", Dict::object(),
         [](const Dict& reply) {
             EXPECT_EQ(reply["synced"], true);
             EXPECT_EQ(reply["cached"], 0);
             EXPECT_EQ(reply["total"], 0);
             EXPECT_EQ(reply["version"], "2.4.0");
         }},
        {"checkAppUpdate", Dict::object(),
         [](const Dict& reply) {
             EXPECT_EQ(reply["offline"], true);
             EXPECT_EQ(reply["currentVersion"], "2.4.0");
             EXPECT_EQ(reply["message"], "Venue Offline Mode active \u2014 update check skipped");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        evaluated.clear();
        // replyTo would hide the moment between request and reply, so the message is sent by hand
        // and the list is checked at once.
        receive({{"id", 11}, {"method", row.method}, {"params", row.params}});
        EXPECT_TRUE(evaluated.empty()) << "no reply before the completion runs";
        ASSERT_TRUE(test::waitFor([&] { return !evaluated.empty(); }));
        const std::string& script = evaluated.front();
        // The first ", " ends the id and the last ", null);" ends the result, so the same
        // characters inside the JSON do no harm.
        std::size_t start = script.find(", ") + 2;
        row.check(Dict::parse(script.substr(start, script.rfind(", null);") - start)));
    }
}

TEST_F(NativeBridgeTest, CompletionAfterThePageIsGoneDoesNothing) {
    vault->settings().setOfflineMode(true);
    receive({{"id", 12}, {"method", "checkAppUpdate"}});
    // Closed while the completion is still pending, so its reply has nowhere to go.
    page->close();
    bool settled = false;
    // Silence cannot be waited for, so a marker is posted behind the request and the list is
    // judged once it has run.
    postToMainThread([&] { settled = true; });
    ASSERT_TRUE(test::waitFor([&] { return settled; }));
    EXPECT_TRUE(evaluated.empty());
}

TEST_F(NativeBridgeTest, CompletionAfterTheBridgeIsGoneRejectsThePromise) {
    vault->settings().setOfflineMode(true);
    receive({{"id", 13}, {"method", "checkCloudCrate"}});
    // The completion is still pending and the page is still open. Its promise would hang for good
    // if nobody answered, so it must be rejected.
    bridge.reset();
    ASSERT_TRUE(test::waitFor([&] { return !evaluated.empty(); }));
    EXPECT_EQ(evaluated.front(),
              R"(window.__klvBridgeResolve && window.__klvBridgeResolve(13, null, {"message":"Bridge error"});)");
}

}  // namespace
}  // namespace klv
