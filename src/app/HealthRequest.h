#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <string>

#include "common/HttpClient.h"

namespace klv {

// One GET of the host's own health route through libsoup. The web engine has
// already mapped libsoup into the process, so the self-test asks its own
// server without loading a second HTTP stack and its TLS libraries.
// The answer arrives on the main thread, once, unless the request is
// destroyed first.
class HealthRequest {
public:
    using Completion = std::function<void(HttpResult result)>;

    HealthRequest(const std::string& url, const std::string& userAgent, std::chrono::seconds timeout,
                  Completion completion);
    ~HealthRequest();
    HealthRequest(const HealthRequest&) = delete;
    HealthRequest& operator=(const HealthRequest&) = delete;

private:
    static void onAnswered(GObject* session, GAsyncResult* result, gpointer self);

    SoupSession* session;
    SoupMessage* message;
    GCancellable* cancellable;
    Completion completion;
    guint pendingFailure = 0;  // the idle source that reports an address libsoup refused
};

}  // namespace klv
