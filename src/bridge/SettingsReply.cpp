/*
 * Delays a bridge answer until the settings write has reported back, then moves to the main thread
 * to build and send it.
 */
#include "bridge/SettingsReply.h"

#include "common/MainThread.h"
#include "vault/VaultSettings.h"

namespace klv {

void replyWhenSettingsWritten(VaultSettings& settings, BridgeReply reply, std::weak_ptr<const void> owner,
                              std::function<Dict()> status) {
    settings.whenWritten([owner = std::move(owner), reply = std::move(reply),
                          status = std::move(status)](std::string failure) {
        postToMainThread([owner, reply, status, failure = std::move(failure)] {
            // Tested right before status runs, since the owner may go while the task waits.
            if (owner.expired()) return;
            Dict answer = status();
            if (!failure.empty()) answer["error"] = "The settings could not be saved: " + failure;
            reply.resolve(answer);
        });
    });
}

}  // namespace klv
