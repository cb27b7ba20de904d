/*
 * Sends one asynchronous libsoup GET and turns its outcome into a single HttpResult for the
 * completion. The constructor starts the request, and either an idle callback (for a refused
 * address) or onAnswered delivers the result from the main loop. Both hold a raw pointer to the
 * object, so the destructor has to disarm whichever is pending.
 */
#include "app/HealthRequest.h"

namespace klv {

HealthRequest::HealthRequest(const std::string& url, const std::string& userAgent, std::chrono::seconds timeout,
                             Completion completion)
    // The host's own address never goes through a proxy the environment names.
    : session(soup_session_new_with_options("user-agent", userAgent.c_str(), "timeout",
                                            static_cast<guint>(timeout.count()), "proxy-resolver", nullptr,
                                            nullptr)),
      message(soup_message_new(SOUP_METHOD_GET, url.c_str())),
      cancellable(g_cancellable_new()),
      completion(std::move(completion)) {
    // soup_message_new returns null for an address it cannot parse, and then there is nothing to
    // send.
    if (message == nullptr) {
        // Reported from the main loop, as every other answer is.
        pendingFailure = g_idle_add_once(
            [](gpointer self) {
                auto* request = static_cast<HealthRequest*>(self);
                // The source is finished after this one run, so its id is cleared before the
                // destructor could try to remove it.
                request->pendingFailure = 0;
                HttpResult refused;
                refused.error = "Invalid address";
                request->completion(std::move(refused));
            },
            this);
        return;
    }
    soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, cancellable, onAnswered, this);
}

HealthRequest::~HealthRequest() {
    if (pendingFailure != 0) g_source_remove(pendingFailure);
    // Cancelling does not stop the callback: onAnswered still runs later, with a cancelled error
    // and a pointer to a destroyed object.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (message != nullptr) g_object_unref(message);
    g_object_unref(session);
}

void HealthRequest::onAnswered(GObject* session, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(session), result, &error);
    // A cancelled request belongs to a HealthRequest that is gone.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    // The pointer is used only after the cancellation check above, because until then the object
    // may no longer exist.
    auto* request = static_cast<HealthRequest*>(self);
    HttpResult answer;
    if (body != nullptr) {
        // An HTTP error such as 404 also arrives with a body and lands here, leaving the error
        // text empty.
        answer.status = soup_message_get_status(request->message);
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
        answer.body.assign(bytes != nullptr ? bytes : "", size);
        g_bytes_unref(body);
    } else {
        answer.error = error != nullptr ? error->message : "No answer";
    }
    if (error != nullptr) g_error_free(error);
    request->completion(std::move(answer));
}

}  // namespace klv
