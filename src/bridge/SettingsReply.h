#pragma once

#include <functional>
#include <memory>

#include "bridge/BridgeReply.h"
#include "common/Dict.h"

namespace klv {

class VaultSettings;

// Answers `reply` with what `status` reads once every setting assigned so far
// is on disk; when the last write failed, the answer carries why in "error",
// so that a setting lost for the next start is not reported as kept.
// `status` runs on the main thread, and only while `owner` lives.
void replyWhenSettingsWritten(VaultSettings& settings, BridgeReply reply, std::weak_ptr<const void> owner,
                              std::function<Dict()> status);

}  // namespace klv
