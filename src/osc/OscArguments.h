#pragma once

#include <lo/lo.h>

#include <vector>

#include "osc/OscCommand.h"

namespace klv {

// A message's arguments as liblo parsed them, as plain values.
std::vector<OscArgument> oscArguments(const char* types, lo_arg** argv, int argc);

}  // namespace klv
