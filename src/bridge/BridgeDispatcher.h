#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/BridgeMethods.h"
#include "bridge/BridgeProtocol.h"
#include "bridge/BridgeReply.h"
#include "common/Dict.h"

namespace klv {

// A synchronous handler's refusal: the page's promise rejects with `message`.
struct BridgeError {
    std::string message;
};
// A result written as a script literal ahead of time (jsonLiteral): for
// answers encoded once and asked for far more often than they change.
struct EncodedResult {
    std::shared_ptr<const std::string> literal;
};
using BridgeResult = std::variant<Dict, BridgeError, EncodedResult>;

// The bridge's one method table: every method of the page's bridge object,
// each with the handler of the service that answers it, where this host has
// one. Messages are validated once, then dispatched on the main thread.
class BridgeDispatcher {
public:
    // Answers at once with its result.
    using SyncHandler = std::function<BridgeResult(const Dict& params)>;
    // Answers later through the reply, which travels with the request.
    using AsyncHandler = std::function<void(const Dict& params, BridgeReply reply)>;

    BridgeDispatcher();
    BridgeDispatcher(const BridgeDispatcher&) = delete;
    BridgeDispatcher& operator=(const BridgeDispatcher&) = delete;

    // Binds the handler of one method of the table; each method has at most
    // one owner, and a name outside the table is a programming error.
    void handle(std::string_view method, SyncHandler handler);
    void handleAsync(std::string_view method, AsyncHandler handler);

    // A message posted by the page of `from`, which gets the answer;
    // malformed ones are dropped silently.
    void receive(const Dict& body, const std::shared_ptr<PageChannel>& from);
    void dispatch(const BridgeMessage& message, const std::shared_ptr<PageChannel>& from);

    // The methods with a handler, in table order.
    std::vector<std::string> answeredMethods() const;

private:
    struct Row {
        BridgeMethodSpec spec;
        std::variant<std::monostate, SyncHandler, AsyncHandler> handler;
    };
    Row& row(std::string_view method);

    std::vector<Row> table;
};

}  // namespace klv
