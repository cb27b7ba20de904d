#include "osc/OscArguments.h"

#include <cstring>

namespace klv {
namespace {

// liblo points into the packet, where an argument is aligned to 4 bytes only,
// while lo_arg wants 8: each value is copied out of its bytes.
template <typename T>
T valueAt(const lo_arg* argument) {
    T value;
    std::memcpy(&value, argument, sizeof value);
    return value;
}

}  // namespace

std::vector<OscArgument> oscArguments(const char* types, lo_arg** argv, int argc) {
    std::vector<OscArgument> arguments;
    if (types == nullptr || argv == nullptr || argc <= 0) return arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int index = 0; index < argc && types[index] != '\0'; ++index) {
        switch (types[index]) {
            case LO_INT32:
                arguments.emplace_back(valueAt<std::int32_t>(argv[index]));
                break;
            case LO_FLOAT:
                arguments.emplace_back(valueAt<float>(argv[index]));
                break;
            case LO_STRING:
                arguments.emplace_back(std::string(reinterpret_cast<const char*>(argv[index])));
                break;
            default:
                arguments.emplace_back(OscOtherType{types[index]});
                break;
        }
    }
    return arguments;
}

std::optional<OscMessage> parseOscMessage(OscElement element) {
    // liblo copies what it parses, but takes its input as writable.
    std::vector<std::uint8_t> bytes(element.begin(), element.end());
    int result = 0;
    lo_message message = lo_message_deserialise(bytes.data(), bytes.size(), &result);
    if (message == nullptr) return std::nullopt;
    // liblo found the address terminated within the element.
    OscMessage parsed{std::string(reinterpret_cast<const char*>(bytes.data()), ::strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                      oscArguments(lo_message_get_types(message), lo_message_get_argv(message),
                                   lo_message_get_argc(message))};
    lo_message_free(message);
    return parsed;
}

}  // namespace klv
