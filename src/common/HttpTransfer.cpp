/*
 * Carries one GET through a chain of asynchronous steps on the main loop: start sends it, answered
 * checks the head, then readMore and received alternate until an empty chunk leads to bodyEnded. A
 * download puts a disk write between two reads, with stored asking for the next one. Each outcome
 * that is reported ends in complete, which sets the finished flag that later callbacks test before
 * doing anything. The stall timer and the redirect check do not report by themselves: they record
 * a reason and cancel, and the step then pending fails with that reason.
 */
#include "common/HttpTransfer.h"

#include <cstring>
#include <exception>
#include <utility>

namespace klv {
namespace {

// Big enough that a fast answer costs few steps, small enough that six
// downloads hold little memory between the socket and the disk.
constexpr gsize chunkBytes = 64 << 10;
// Five redirects are followed; the sixth cancels the transfer.
constexpr int mostRedirects = 5;

std::string tooLarge(std::size_t maxBodyBytes) {
    return "the answer is larger than " + std::to_string(maxBodyBytes) + " bytes";
}

// Why GIO refused the server's certificate, in words.
std::string certificateProblems(GTlsCertificateFlags flags) {
    static constexpr std::pair<GTlsCertificateFlags, const char*> problems[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "issued by an authority that is not trusted"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "made out to another server"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "expired"},
        {G_TLS_CERTIFICATE_REVOKED, "revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "insecure"},
    };
    std::string text;
    // Several flags can be set at once, and their words are joined in table order: an expired
    // certificate from an unknown authority reads "issued by an authority that is not trusted,
    // expired". A flag missing from the table falls through to the general wording below.
    for (const auto& [flag, words] : problems) {
        if ((flags & flag) == 0) continue;
        text += (text.empty() ? "" : ", ") + std::string(words);
    }
    return text.empty() ? "not acceptable" : text;
}

bool isHttp(GUri* address) {
    const char* scheme = g_uri_get_scheme(address);
    return g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
}

bool isHttps(GUri* address) { return g_ascii_strcasecmp(g_uri_get_scheme(address), "https") == 0; }

// Handlers are called from inside GLib's C callbacks, through which a C++ exception must not
// unwind, so whatever they throw ends here as a warning.
template <typename Handler, typename Result>
void report(Handler& handler, Result result) {
    try {
        handler(std::move(result));
    } catch (const std::exception& error) {
        g_warning("An HTTP answer handler failed: %s", error.what());
    } catch (...) {
        g_warning("An HTTP answer handler failed");
    }
}

}  // namespace

HttpClient::Transfer::Transfer(HttpClient& client, std::string url, std::chrono::milliseconds timeout,
                               std::size_t maxBodyBytes, AnswerHandler onAnswer)
    : client(&client), url(std::move(url)), timeout(timeout), maxBodyBytes(maxBodyBytes), onAnswer(std::move(onAnswer)) {}

// Having a file marks the transfer as a download while it runs. complete chooses the handler by
// onDone instead, because it may already have reset the file.
HttpClient::Transfer::Transfer(HttpClient& client, std::string url, std::chrono::milliseconds timeout,
                               std::size_t maxBodyBytes, std::filesystem::path destination, DownloadHandler onDone)
    : client(&client),
      url(std::move(url)),
      timeout(timeout),
      maxBodyBytes(maxBodyBytes),
      onDone(std::move(onDone)),
      file(std::in_place, std::move(destination)) {}

HttpClient::Transfer::~Transfer() {
    if (stallTimer != 0) g_source_remove(stallTimer);
    if (message != nullptr) {
        // The signal was connected with a bare pointer to this object, and libsoup may keep the
        // message longer than the transfer does.
        g_signal_handlers_disconnect_by_data(message, this);
        g_object_unref(message);
    }
    if (body != nullptr) g_object_unref(body);
    g_object_unref(cancellable);
}

void HttpClient::Transfer::start(SoupSession* session, const std::string& refusal) {
    std::string why = refusal;
    if (why.empty()) {
        message = soup_message_new(SOUP_METHOD_GET, url.c_str());
        // A URL that cannot be parsed gives no message at all, so that is tested before its scheme
        // is read.
        if (message == nullptr || !isHttp(soup_message_get_uri(message))) why = "the address is not an HTTP or HTTPS URL";
    }
    if (!why.empty()) {
        // Reported from the main loop, as every other outcome is.
        cancelReason = std::move(why);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer held) {
                Transfer& self = **static_cast<std::shared_ptr<Transfer>*>(held);
                // abandon may have run between queuing this callback and its turn on the loop.
                if (!self.finished) self.fail(self.cancelReason);
                return G_SOURCE_REMOVE;
            },
            hold(), [](gpointer held) { delete static_cast<std::shared_ptr<Transfer>*>(held); });
        return;
    }
    startedSecure = isHttps(soup_message_get_uri(message));
    g_signal_connect(message, "restarted", G_CALLBACK(onRestarted), this);
    // The timer starts before sending, so time spent connecting counts towards the stall limit.
    touch();
    soup_session_send_async(session, message, G_PRIORITY_DEFAULT, cancellable, onSent, hold());
}

void HttpClient::Transfer::abandon() {
    client = nullptr;
    // Set before cancelling, so that the steps which end because of it find the transfer finished
    // and only release their references.
    finished = true;
    if (stallTimer != 0) g_source_remove(stallTimer);
    stallTimer = 0;
    g_cancellable_cancel(cancellable);
}

void HttpClient::Transfer::onSent(GObject* session, GAsyncResult* result, gpointer held) {
    // Takes over the reference made by hold and frees it on return, after the step has queued its
    // successor with a reference of its own.
    const std::unique_ptr<std::shared_ptr<Transfer>> self(static_cast<std::shared_ptr<Transfer>*>(held));
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(session), result, &error);
    (*self)->answered(stream, error);
    if (error != nullptr) g_error_free(error);
}

void HttpClient::Transfer::onRead(GObject* stream, GAsyncResult* result, gpointer held) {
    const std::unique_ptr<std::shared_ptr<Transfer>> self(static_cast<std::shared_ptr<Transfer>*>(held));
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error);
    (*self)->received(chunk, error);
    if (chunk != nullptr) g_bytes_unref(chunk);
    if (error != nullptr) g_error_free(error);
}

void HttpClient::Transfer::onRestarted(SoupMessage*, gpointer self) { static_cast<Transfer*>(self)->restarted(); }

gboolean HttpClient::Transfer::onStalled(gpointer self) {
    auto* transfer = static_cast<Transfer*>(self);
    // The timer is not moved for each chunk; it fires and looks at the deadline. With a 30 s limit
    // and a last byte at 20 s, it fires at 30 s, finds 20 s left and is set again for those.
    // Remaining microseconds are rounded up to whole milliseconds, so 1 µs left waits 1 ms instead
    // of firing at once.
    const gint64 left = transfer->deadline - g_get_monotonic_time();
    // A byte arrived since the timer was set: wait for the rest of the new time.
    transfer->stallTimer = left > 0 ? g_timeout_add(static_cast<guint>((left + 999) / 1000), onStalled, self) : 0;
    if (left <= 0) {
        // The reason must be in place before the cancel, since describe prefers it to GIO's plain
        // cancellation error.
        transfer->cancelReason = "the server did not answer in time";
        g_cancellable_cancel(transfer->cancellable);
    }
    return G_SOURCE_REMOVE;
}

void HttpClient::Transfer::answered(GInputStream* stream, GError* error) {
    // The stream is owned from here on, even when the transfer has already finished, so that the
    // destructor releases it.
    if (stream != nullptr) body = stream;
    if (finished) return;
    if (stream == nullptr) return fail(describe(error));
    status = soup_message_get_status(message);
    touch();
    // The body of any other status is no file to store, and is never read.
    if (file && status != 200) return complete(DownloadResult{.status = status});
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    // An announced length over the cap is refused before any of the body is read; a body without
    // one is measured chunk by chunk in received.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        const auto length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
        if (length > maxBodyBytes) return fail(tooLarge(maxBodyBytes));
        // A decoded body has a length of its own.
        const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
        if (coding == nullptr || g_ascii_strcasecmp(coding, "identity") == 0) announcedBytes = length;
    }
    readMore();
}

void HttpClient::Transfer::readMore() {
    // Only one read is pending at a time: the next is requested after the previous chunk has been
    // kept in memory or written out.
    g_input_stream_read_bytes_async(body, chunkBytes, G_PRIORITY_DEFAULT, cancellable, onRead, hold());
}

void HttpClient::Transfer::received(GBytes* chunk, GError* error) {
    if (finished) return;
    if (chunk == nullptr) return fail(describe(error));
    const gsize size = g_bytes_get_size(chunk);
    if (size == 0) return bodyEnded();
    // Subtracting from the cap avoids an overflowing sum, and cannot wrap because receivedBytes
    // never passes the cap. With a cap of 100 and 90 bytes received, a chunk of 10 is accepted and
    // one of 11 fails.
    if (size > maxBodyBytes - receivedBytes) return fail(tooLarge(maxBodyBytes));
    receivedBytes += size;
    touch();
    if (!file) {
        bodyText.append(static_cast<const char*>(g_bytes_get_data(chunk, nullptr)), size);
        return readMore();
    }
    // The callback's reference keeps the transfer alive during the write. No read is requested
    // until it is done, so a slow disk holds back the network instead of filling memory.
    file->append(chunk, [self = shared_from_this()](int writeError) { self->stored(writeError); });
}

void HttpClient::Transfer::stored(int writeError) {
    if (finished) return;
    // The stall timer keeps running during a write, when no read is pending that could fail with
    // its reason, so a cancellation made meanwhile is picked up here.
    if (!cancelReason.empty()) return fail(cancelReason);
    if (writeError != 0) return fail(std::strerror(writeError), writeError);
    // The server gets its full time again, without the time the disk took.
    touch();
    readMore();
}

void HttpClient::Transfer::bodyEnded() {
    // libsoup ends a body whose connection closed early as if it were whole.
    if (announcedBytes && receivedBytes != *announcedBytes) {
        return fail("the answer was cut off after " + std::to_string(receivedBytes) + " of " +
                    std::to_string(*announcedBytes) + " bytes");
    }
    if (!file) return complete(DownloadResult{.status = status});
    // An empty body stores nothing.
    if (receivedBytes == 0) return complete(DownloadResult{.status = status});
    // Nothing more arrives: the disk takes the time it takes.
    if (stallTimer != 0) g_source_remove(stallTimer);
    stallTimer = 0;
    // The client may be destroyed while the commit runs; the callback then finds the transfer
    // finished and reports nothing.
    file->commit([self = shared_from_this()](int writeError) {
        if (self->finished) return;
        if (writeError != 0) return self->fail(std::strerror(writeError), writeError);
        self->complete(DownloadResult{.status = self->status, .stored = true});
    });
}

void HttpClient::Transfer::restarted() {
    GUri* address = soup_message_get_uri(message);
    const bool leavesHttps = startedSecure && !isHttps(address);
    // A redirect that leaves HTTPS is refused whatever the count. One from HTTP to HTTPS is
    // allowed and counts like the others.
    if (!leavesHttps && ++redirects <= mostRedirects) return;
    cancelReason = leavesHttps ? "a redirect would leave HTTPS" : "too many redirects";
    g_cancellable_cancel(cancellable);
}

void HttpClient::Transfer::touch() {
    deadline = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    // A timer already running is left alone, as onStalled reads the new deadline when it fires.
    // This keeps the cost of each chunk to one assignment.
    if (stallTimer == 0) stallTimer = g_timeout_add(static_cast<guint>(timeout.count()), onStalled, this);
}

std::string HttpClient::Transfer::describe(const GError* error) const {
    // A cancellation from this side reaches GIO's caller as a generic error, so the recorded
    // reason comes first.
    if (!cancelReason.empty()) return cancelReason;
    if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
        return "the server's TLS certificate is " +
               certificateProblems(soup_message_get_tls_peer_certificate_errors(message));
    }
    return error != nullptr ? error->message : "no answer";
}

void HttpClient::Transfer::fail(std::string why, int writeError) {
    // A body cut off or refused makes it no answer, whatever its status said.
    complete(DownloadResult{.status = std::nullopt, .error = std::move(why), .writeError = writeError});
}

void HttpClient::Transfer::complete(DownloadResult result) {
    // Set first, so that the steps cancelled below cannot report a second outcome.
    finished = true;
    if (stallTimer != 0) g_source_remove(stallTimer);
    stallTimer = 0;
    g_cancellable_cancel(cancellable);
    // A part that was not stored goes now (or when its running step ends).
    if (!result.stored) file.reset();
    const std::shared_ptr<Transfer> self = shared_from_this();
    // The next request in line starts before the handler runs, which may destroy the client.
    std::exchange(client, nullptr)->finished(*this);
    if (onDone) return report(onDone, std::move(result));
    // Members are initialised in order, so the error is tested for the body before it is moved
    // out. A failed request thus drops the text gathered so far.
    report(onAnswer, HttpResult{.status = result.status,
                                .body = result.error.empty() ? std::move(bodyText) : std::string(),
                                .error = std::move(result.error)});
}

}  // namespace klv
