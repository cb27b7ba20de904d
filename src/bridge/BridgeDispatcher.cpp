#include "bridge/BridgeDispatcher.h"

#include <cassert>
#include <exception>

namespace klv {

namespace {

// A synchronous answer reaches the page at once, while it still shows the
// load that asked.
void reply(PageChannel& page, std::int64_t id, const BridgeResult& result) {
    if (id < 1) return;
    if (const auto* error = std::get_if<BridgeError>(&result)) {
        page.evaluate(rejectScript(id, error->message));
    } else if (const auto* encoded = std::get_if<EncodedResult>(&result)) {
        page.evaluate(resolveLiteralScript(id, *encoded->literal));
    } else {
        page.evaluate(resolveScript(id, std::get<Dict>(result)));
    }
}

}  // namespace

BridgeDispatcher::BridgeDispatcher() {
    for (const BridgeMethodSpec& spec : bridgeMethodSpecs()) table.push_back(Row{spec, {}});
}

BridgeDispatcher::Row& BridgeDispatcher::row(std::string_view method) {
    for (Row& candidate : table) {
        if (candidate.spec.name == method) {
            assert(std::holds_alternative<std::monostate>(candidate.handler) && "a method has one owner");
            return candidate;
        }
    }
    assert(false && "the method is not in the bridge table");
    std::terminate();
}

void BridgeDispatcher::handle(std::string_view method, SyncHandler handler) { row(method).handler = std::move(handler); }

void BridgeDispatcher::handleAsync(std::string_view method, AsyncHandler handler) {
    row(method).handler = std::move(handler);
}

void BridgeDispatcher::receive(const Dict& body, const std::shared_ptr<PageChannel>& from) {
    if (std::optional<BridgeMessage> message = parseBridgeMessage(body)) dispatch(*message, from);
}

void BridgeDispatcher::dispatch(const BridgeMessage& message, const std::shared_ptr<PageChannel>& from) {
    const Row* found = nullptr;
    for (const Row& candidate : table) {
        if (candidate.spec.name == message.method) {
            found = &candidate;
            break;
        }
    }
    if (found == nullptr || std::holds_alternative<std::monostate>(found->handler)) {
        reply(*from, message.id, BridgeError{"Unknown method: " + message.method});
        return;
    }
    // A handler that throws is a fault of the host, not of the page: the page
    // gets "Bridge error" instead of a promise that never settles.
    if (const auto* sync = std::get_if<SyncHandler>(&found->handler)) {
        BridgeResult result = BridgeError{"Bridge error"};
        try {
            result = (*sync)(message.params);
        } catch (...) {
        }
        reply(*from, message.id, result);
        return;
    }
    // An asynchronous handler that throws drops its reply, which rejects.
    try {
        std::get<AsyncHandler>(found->handler)(message.params, BridgeReply(message.id, from));
    } catch (...) {
    }
}

std::vector<std::string> BridgeDispatcher::answeredMethods() const {
    std::vector<std::string> names;
    for (const Row& candidate : table) {
        if (!std::holds_alternative<std::monostate>(candidate.handler)) names.emplace_back(candidate.spec.name);
    }
    return names;
}

}  // namespace klv
