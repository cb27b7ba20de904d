#pragma once

#include <webkit2/webkit2.h>

namespace klv {

// The web context and website data store shared by the console and the
// projector views, so both pages see the same local storage. Persistent
// under the user data directory, or in memory for a self-test run.
class WebEngine {
public:
    explicit WebEngine(bool ephemeral);
    ~WebEngine();
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    WebKitWebContext* context() const { return context_; }

    // Settings every host web view uses: media from script without a
    // gesture, media capture allowed.
    WebKitSettings* newViewSettings() const;

private:
    WebKitWebsiteDataManager* webDataStore = nullptr;
    WebKitWebContext* context_ = nullptr;
};

}  // namespace klv
