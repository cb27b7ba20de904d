/*
 * Feeds requests to a dispatcher as a page would and compares the exact JavaScript statements that
 * come back. A request carries an id, a method and parameters; a handler either returns its result
 * or is given a reply object to complete later, and both ways answer through the page's resolve
 * function, with the id, the result and the error as arguments. The last tests leave the
 * dispatcher aside and check the method table and the page functions generated from it.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "bridge/BridgeDispatcher.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

// Start of each answer. The test before && makes the statement do nothing in a page that has not
// defined the function.
constexpr const char* resolvePrefix = "window.__klvBridgeResolve && window.__klvBridgeResolve(";

// A table with a few handlers of the test's own; the page is the list of
// statements the host would evaluate in it, and the threads it did so on.
class BridgeDispatcherTest : public ::testing::Test {
protected:
    void call(std::int64_t id, const std::string& method, Dict params = Dict::object()) {
        dispatcher.receive({{"id", id}, {"method", method}, {"params", std::move(params)}}, page);
    }

    std::vector<std::string> evaluated;
    // Grows in step with `evaluated`, but the tests that clear that list leave this one alone, so
    // an index fits both only where nothing was cleared.
    std::vector<std::thread::id> evaluatedOn;
    std::shared_ptr<PageChannel> page = std::make_shared<PageChannel>([this](const std::string& script) {
        evaluated.push_back(script);
        evaluatedOn.push_back(std::this_thread::get_id());
    });
    // Declared last and so destroyed first: the page and the lists its callback writes to are
    // still there while the dispatcher goes.
    BridgeDispatcher dispatcher;
};

TEST_F(BridgeDispatcherTest, SyncHandlerAnswersWithItsResultOrError) {
    dispatcher.handle("getRigStatus", [](const Dict& params) -> BridgeResult { return Dict{{"echo", params}}; });
    dispatcher.handle("getDisplays", [](const Dict&) -> BridgeResult { return BridgeError{"No displays here"}; });
    // Already JSON text: it has to appear in the statement as it stands, not quoted once more as a
    // string.
    const auto encoded = std::make_shared<const std::string>(R"({"ready":true})");
    dispatcher.handle("getArtNetStatus", [encoded](const Dict&) -> BridgeResult { return EncodedResult{encoded}; });
    call(4, "getRigStatus", {{"a", 1}});
    call(5, "getDisplays");
    // Id 0 asks for no answer, so four calls leave three statements.
    call(0, "getRigStatus");
    call(6, "getArtNetStatus");
    ASSERT_EQ(evaluated.size(), 3u) << "a fire-and-forget request is executed without reply";
    EXPECT_EQ(evaluated[0], std::string(resolvePrefix) + R"(4, {"echo":{"a":1}}, null);)");
    EXPECT_EQ(evaluated[1], std::string(resolvePrefix) + R"(5, null, {"message":"No displays here"});)");
    EXPECT_EQ(evaluated[2], std::string(resolvePrefix) + R"(6, {"ready":true}, null);)");
}

TEST_F(BridgeDispatcherTest, MethodsWithoutHandlerAnswerUnknownMethod) {
    dispatcher.handle("getRigStatus", [](const Dict&) -> BridgeResult { return Dict::object(); });
    // The three names fail for different reasons and get the same message, with the name as the
    // page sent it.
    struct Row {
        const char* name;
        const char* method;
    } rows[] = {{"in the table, no handler", "openProjector"},
                {"outside the table", "openTheDoor"},
                {"other letter case", "GetRigStatus"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        evaluated.clear();
        call(7, row.method);
        ASSERT_EQ(evaluated.size(), 1u);
        EXPECT_EQ(evaluated[0],
                  std::string(resolvePrefix) + "7, null, {\"message\":\"Unknown method: " + row.method + "\"});");
    }
}

TEST_F(BridgeDispatcherTest, AsyncReplyIsSettledOnce) {
    std::vector<BridgeReply> held;
    dispatcher.handleAsync("checkCloudCrate", [&](const Dict&, BridgeReply reply) { held.push_back(reply); });
    call(8, "checkCloudCrate");
    EXPECT_TRUE(evaluated.empty()) << "no reply before the handler completes it";
    // The first completion settles the request. The three steps after it, another resolve, a
    // reject and dropping the reply, must add nothing.
    held[0].resolve({{"shows", Dict::array()}});
    held[0].resolve({{"shows", 2}});
    held[0].reject("too late");
    held.clear();
    ASSERT_EQ(evaluated.size(), 1u) << "a second completion, and dropping a settled reply, change nothing";
    EXPECT_EQ(evaluated[0], std::string(resolvePrefix) + R"(8, {"shows":[]}, null);)");
}

TEST_F(BridgeDispatcherTest, DroppedOrThrowingHandlersRejectWithBridgeError) {
    std::vector<BridgeReply> held;
    dispatcher.handleAsync("checkCloudCrate", [&](const Dict&, BridgeReply reply) { held.push_back(reply); });
    // The throw also drops the reply it was given, and still one statement is expected. The
    // exception's own text does not reach the page.
    dispatcher.handleAsync("pullCloudShow", [](const Dict&, BridgeReply) { throw std::runtime_error("async"); });
    dispatcher.handle("getRigStatus", [](const Dict&) -> BridgeResult { throw std::runtime_error("sync"); });
    // Returning destroys the only copy of an unsettled reply, which rejects the request.
    dispatcher.handleAsync("syncAudioVault", [](const Dict&, BridgeReply) {});
    struct Row {
        const char* name;
        const char* method;
        std::int64_t id;
    } rows[] = {{"async handler throws", "pullCloudShow", 21},
                {"sync handler throws", "getRigStatus", 22},
                {"handler forgets to reply", "syncAudioVault", 23}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        evaluated.clear();
        call(row.id, row.method);
        ASSERT_EQ(evaluated.size(), 1u);
        EXPECT_EQ(evaluated[0],
                  std::string(resolvePrefix) + std::to_string(row.id) + R"(, null, {"message":"Bridge error"});)");
    }
    evaluated.clear();
    call(24, "checkCloudCrate");
    // Copies of a reply share one request: it is rejected when the last unsettled copy goes, not
    // the first.
    BridgeReply copy = held.front();
    held.clear();
    EXPECT_TRUE(evaluated.empty()) << "a copy still in flight keeps the request open";
    { BridgeReply last = std::move(copy); }
    // The move left `copy` empty, so the end of `last` was the end of the request, although `copy`
    // itself is still in scope.
    ASSERT_EQ(evaluated.size(), 1u);
    EXPECT_NE(evaluated[0].find("24, null, {\"message\":\"Bridge error\"}"), std::string::npos);
}

TEST_F(BridgeDispatcherTest, ReplyCompletedOnAnotherThreadReachesThePageOnTheMainThread) {
    std::vector<BridgeReply> held;
    dispatcher.handleAsync("checkAppUpdate", [&](const Dict&, BridgeReply reply) { held.push_back(reply); });
    call(9, "checkAppUpdate");
    const std::thread::id mainThread = std::this_thread::get_id();
    // The worker owns a copy of the reply, so clearing the list below cannot reject the request
    // before it is resolved.
    std::thread worker([reply = held.front()] { reply.resolve({{"ok", true}}); });
    held.clear();
    worker.join();
    // The join shows only that resolve was called. The statement runs on this thread, so it can
    // arrive only while this thread waits here.
    ASSERT_TRUE(test::waitFor([&] { return !evaluated.empty(); }));
    EXPECT_EQ(evaluatedOn[0], mainThread);
    EXPECT_EQ(evaluated[0], std::string(resolvePrefix) + R"(9, {"ok":true}, null);)");
}

// Every page numbers its calls from 1: the console and a sheet can have the
// same number in flight, and each answer must reach the page that asked.
TEST_F(BridgeDispatcherTest, EachAnswerReachesThePageThatAsked) {
    std::vector<std::string> sheetEvaluated;
    const auto sheet =
        std::make_shared<PageChannel>([&](const std::string& script) { sheetEvaluated.push_back(script); });
    std::vector<std::pair<Dict, BridgeReply>> held;
    dispatcher.handleAsync("checkCloudCrate",
                           [&](const Dict& params, BridgeReply reply) { held.emplace_back(params, reply); });
    dispatcher.handle("getRigStatus", [](const Dict& params) -> BridgeResult { return Dict{{"from", params}}; });
    call(1, "checkCloudCrate", {{"page", "console"}});
    dispatcher.receive({{"id", 1}, {"method", "checkCloudCrate"}, {"params", {{"page", "sheet"}}}}, sheet);
    // Answered at once by a synchronous handler, so it stands first in the sheet's list, ahead of
    // the answer to the earlier id 1.
    dispatcher.receive({{"id", 2}, {"method", "getRigStatus"}, {"params", {{"page", "sheet"}}}}, sheet);
    ASSERT_EQ(held.size(), 2u);
    // The later request settles first.
    held[1].second.resolve({{"answer", held[1].first["page"]}});
    held[0].second.resolve({{"answer", held[0].first["page"]}});
    EXPECT_EQ(evaluated, (std::vector<std::string>{std::string(resolvePrefix) + R"(1, {"answer":"console"}, null);)"}));
    EXPECT_EQ(sheetEvaluated, (std::vector<std::string>{
                                  std::string(resolvePrefix) + R"(2, {"from":{"page":"sheet"}}, null);)",
                                  std::string(resolvePrefix) + R"(1, {"answer":"sheet"}, null);)",
                              }));
}

// A page that navigated has a new set of calls under the same numbers: an
// answer, or a progress report, for the page that went is dropped.
TEST_F(BridgeDispatcherTest, AnswersForAPageThatHasGoneAreDropped) {
    std::vector<BridgeReply> held;
    dispatcher.handleAsync("syncAudioVault", [&](const Dict&, BridgeReply reply) { held.push_back(reply); });
    call(3, "syncAudioVault");
    held[0].report("progress(1);");
    // From here on the first reply is void, although id 3 comes back at once: a reply is bound to
    // the page load it was asked in, not only to the number.
    page->loadCommitted();
    call(3, "syncAudioVault");
    held[0].report("progress(2);");
    held[0].resolve({{"page", "first"}});
    held[1].report("progress(3);");
    held[1].resolve({{"page", "second"}});
    held.clear();
    EXPECT_EQ(evaluated, (std::vector<std::string>{
                             "progress(1);",
                             "progress(3);",
                             std::string(resolvePrefix) + R"(3, {"page":"second"}, null);)",
                         }));
}

TEST_F(BridgeDispatcherTest, AnsweredMethodsFollowTheTable) {
    EXPECT_TRUE(dispatcher.answeredMethods().empty());
    dispatcher.handle("getArtNetStatus", [](const Dict&) -> BridgeResult { return Dict::object(); });
    dispatcher.handleAsync("checkCloudCrate", [](const Dict&, BridgeReply) {});
    // Handlers of both kinds count, and the order is not that of registration.
    EXPECT_EQ(dispatcher.answeredMethods(), (std::vector<std::string>{"checkCloudCrate", "getArtNetStatus"}));
}

// The page's bridge functions are generated from the table: each row's
// parameter shape becomes the expression the function sends.
TEST(PageBridgeObjectScript, ParameterShapes) {
    // A posted method goes through fireAndForget instead of call. The shapes differ in what they
    // do with an odd argument: setOfflineMode(1) sends { offlineMode: true }, setLanRemote passes
    // an object through and wraps anything else as a flag, sendArtNetFrame replaces a non-object
    // with {}, and pushRemoteState() sends { state: {} }.
    struct Row {
        const char* name;
        BridgeMethodSpec spec;
        const char* function;
    } rows[] = {
        {"none", {"getRigStatus"}, "getRigStatus: function () { return call('getRigStatus', {}); }"},
        {"named", {"exportShowFile", PageSend::call, PageParams::named, {"filename", "content"}},
         "exportShowFile: function (filename, content) { return call('exportShowFile', "
         "{ filename: filename, content: content }); }"},
        {"flag", {"setOfflineMode", PageSend::call, PageParams::flag, {"offlineMode"}},
         "setOfflineMode: function (offlineMode) { return call('setOfflineMode', { offlineMode: !!offlineMode }); }"},
        {"object or flag", {"setLanRemote", PageSend::call, PageParams::objectOrFlag, {"enabled"}},
         "setLanRemote: function (enabled) { return call('setLanRemote', "
         "isObject(enabled) ? enabled : { enabled: !!enabled }); }"},
        {"object or empty, posted", {"sendArtNetFrame", PageSend::post, PageParams::objectOrEmpty, {"frame"}},
         "sendArtNetFrame: function (frame) { return fireAndForget('sendArtNetFrame', "
         "isObject(frame) ? frame : {}); }"},
        {"named or empty object", {"pushRemoteState", PageSend::post, PageParams::namedOrEmptyObject, {"state"}},
         "pushRemoteState: function (state) { return fireAndForget('pushRemoteState', { state: state || {} }); }"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string script = pageBridgeObjectScript({row.spec});
        EXPECT_EQ(script, std::string("{\n    ") + row.function + "\n  }");
    }
}

TEST(BridgeMethodSpecs, TheTableNamesEachMethodOnce) {
    std::set<std::string_view> names;
    // The insert reports false for a name already there, so a duplicate is named in the failure.
    for (const BridgeMethodSpec& spec : bridgeMethodSpecs()) EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // Has to change with each method added to or removed from the table.
    EXPECT_EQ(names.size(), 29u);
}

}  // namespace
}  // namespace klv
