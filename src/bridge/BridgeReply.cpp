#include "bridge/BridgeReply.h"

#include <atomic>

#include "bridge/BridgeProtocol.h"
#include "common/MainThread.h"

namespace klv {

PageChannel::PageChannel() : ownerThread(std::this_thread::get_id()) {}

void PageChannel::attach(Evaluate evaluate) { evaluate_ = std::move(evaluate); }

void PageChannel::evaluate(const std::string& script) const {
    if (evaluate_) evaluate_(script);
}

namespace {

void deliver(const std::weak_ptr<PageChannel>& page, std::string script) {
    std::shared_ptr<PageChannel> channel = page.lock();
    if (!channel) return;
    if (channel->isOwnerThread()) {
        channel->evaluate(script);
        return;
    }
    postToMainThread([page, script = std::move(script)] {
        if (auto channel = page.lock()) channel->evaluate(script);
    });
}

}  // namespace

struct BridgeReply::State {
    State(std::int64_t id, std::weak_ptr<PageChannel> page) : id(id), page(std::move(page)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (!settled.exchange(true)) send(rejectScript(id, "Bridge error"));
    }

    // Only the first settlement reaches the page.
    void settle(std::string script) {
        if (!settled.exchange(true)) send(std::move(script));
    }

    void send(std::string script) const {
        if (id >= 1) deliver(page, std::move(script));
    }

    const std::int64_t id;
    const std::weak_ptr<PageChannel> page;
    std::atomic<bool> settled{false};
};

BridgeReply::BridgeReply(std::int64_t id, std::weak_ptr<PageChannel> page)
    : state(std::make_shared<State>(id, std::move(page))) {}

std::int64_t BridgeReply::id() const { return state->id; }

void BridgeReply::resolve(const Dict& result) const {
    if (!state->settled.load()) state->settle(resolveScript(state->id, result));
}

void BridgeReply::reject(const std::string& message) const { state->settle(rejectScript(state->id, message)); }

}  // namespace klv
