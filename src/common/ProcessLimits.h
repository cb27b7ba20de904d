#pragma once

#include <sys/resource.h>

namespace klv {

// Raises the soft limit on open descriptors to the hard limit, so that many
// connections at once (every idle socket holds one) do not starve the
// server's accept. Returns the soft limit in force afterwards.
rlim_t raiseDescriptorLimit();

}  // namespace klv
