#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace klv {

// How the page sends a request: a call waits for the host's reply; a post
// goes out with id 0 and resolves at once.
enum class PageSend { call, post };

// How the page's bridge function turns its arguments into `params`.
enum class PageParams {
    none,           // {}
    named,          // { a: a, b: b }
    flag,           // { a: !!a }
    objectOrNamed,  // the first argument when it is an object, else { a: a, b: b }
    objectOrFlag,   // the first argument when it is an object, else { a: !!a }
    objectOrEmpty,  // the first argument when it is an object, else {}
    namedOrEmptyObject,  // { a: a || {} }
};

// One method of the bridge as the page sees it.
struct BridgeMethodSpec {
    std::string_view name;
    PageSend send = PageSend::call;
    PageParams params = PageParams::none;
    std::array<std::string_view, 2> arguments{};
};

// Every method of the bridge, in the order of the page's bridge object.
const std::vector<BridgeMethodSpec>& bridgeMethodSpecs();

// The text of the page's `window.KLVNativeBridge` object literal: one
// function per method, built from the table, calling the user script's
// private `call` and `fireAndForget` and its `isObject` test.
std::string pageBridgeObjectScript(const std::vector<BridgeMethodSpec>& specs);

}  // namespace klv
