#pragma once

#include <lo/lo.h>

#include <optional>
#include <string>
#include <vector>

#include "osc/OscCommand.h"
#include "osc/OscPacket.h"

namespace klv {

struct OscMessage {
    std::string path;
    std::vector<OscArgument> arguments;
};

// One message element of a packet, parsed by liblo; nothing when liblo finds
// it malformed.
std::optional<OscMessage> parseOscMessage(OscElement element);

// A message's arguments as liblo parsed them, as plain values.
std::vector<OscArgument> oscArguments(const char* types, lo_arg** argv, int argc);

}  // namespace klv
