#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/Dict.h"

namespace klv {

// The console page as the bridge reaches it: every reply and every call into
// the page is evaluated there, whichever page posted the request. Lives on
// the main thread; replies in flight hold it weakly.
class PageChannel {
public:
    using Evaluate = std::function<void(const std::string& script)>;

    PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    // Set once the console web view exists; until then, and after an empty
    // attach when it is gone, scripts are dropped.
    void attach(Evaluate evaluate);
    // Fire-and-forget: the script's result and errors are ignored.
    void evaluate(const std::string& script) const;
    bool isOwnerThread() const { return std::this_thread::get_id() == ownerThread; }

private:
    Evaluate evaluate_;
    const std::thread::id ownerThread;
};

// The answer to one request, handed to an asynchronous handler. Copies share
// one reply: the first resolve or reject settles the page's promise and later
// ones are ignored; when the last copy goes away unsettled, the promise is
// rejected with "Bridge error". A reply settled off the main thread is
// delivered on it.
class BridgeReply {
public:
    BridgeReply(std::int64_t id, std::weak_ptr<PageChannel> page);

    std::int64_t id() const;
    void resolve(const Dict& result) const;
    void reject(const std::string& message) const;

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace klv
