#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/PageChannel.h"
#include "common/Dict.h"

namespace klv {

// The answer to one request, handed to an asynchronous handler. It goes to
// the page load that sent the request, and to no other. Copies share one
// reply: the first resolve or reject settles the page's promise and later
// ones are ignored; when the last copy goes away unsettled, the promise is
// rejected with "Bridge error". A reply settled off the main thread is
// delivered on it.
class BridgeReply {
public:
    BridgeReply(std::int64_t id, const std::shared_ptr<PageChannel>& page);

    void resolve(const Dict& result) const;
    void reject(const std::string& message) const;
    // A statement for the page that asked, before the answer (progress).
    void report(const std::string& script) const;

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace klv
