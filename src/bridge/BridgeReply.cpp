/*
 * Carries the answer to one request back to the page, whichever thread produces it. Copies of a
 * reply share one State, whose atomic flag lets a single settlement through. Scripts then go
 * straight to the channel on its owner thread, or are posted to the main thread.
 */
#include "bridge/BridgeReply.h"

#include <atomic>

#include "bridge/BridgeProtocol.h"
#include "common/MainThread.h"

namespace klv {

struct BridgeReply::State {
    // `page->load()` uses the constructor's parameter, which must not be null; the member only
    // holds the channel weakly.
    State(std::int64_t id, const std::shared_ptr<PageChannel>& page) : id(id), page(page), load(page->load()) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        // Runs on whichever thread drops the last copy, so a handler that forgets to answer still
        // settles the promise.
        if (!settled.exchange(true)) send(rejectScript(id, "Bridge error"));
    }

    // Only the first settlement reaches the page.
    void settle(std::string script) {
        if (!settled.exchange(true)) send(std::move(script));
    }

    // Settlements for ids below 1 are dropped here; progress reports call deliver directly and
    // skip this test.
    void send(std::string script) const {
        if (id >= 1) deliver(std::move(script));
    }

    void deliver(std::string script) const {
        std::shared_ptr<PageChannel> channel = page.lock();
        if (!channel) return;
        if (channel->isOwnerThread()) {
            channel->evaluateInLoad(load, script);
            return;
        }
        // The closure copies the weak pointer and load number instead of capturing `this`, because
        // the State may be gone before it runs, as when the destructor sends.
        postToMainThread([page = page, load = load, script = std::move(script)] {
            if (auto channel = page.lock()) channel->evaluateInLoad(load, script);
        });
    }

    const std::int64_t id;
    const std::weak_ptr<PageChannel> page;
    const std::uint64_t load;
    std::atomic<bool> settled{false};
};

BridgeReply::BridgeReply(std::int64_t id, const std::shared_ptr<PageChannel>& page)
    : state(std::make_shared<State>(id, page)) {}

void BridgeReply::resolve(const Dict& result) const {
    // Spares encoding a result that can no longer be sent; the exchange in settle still decides
    // between competing threads.
    if (!state->settled.load()) state->settle(resolveScript(state->id, result));
}

void BridgeReply::reject(const std::string& message) const { state->settle(rejectScript(state->id, message)); }

void BridgeReply::report(const std::string& script) const {
    if (!state->settled.load()) state->deliver(script);
}

}  // namespace klv
