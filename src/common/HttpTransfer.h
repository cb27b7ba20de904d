#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/HttpClient.h"
#include "common/PartFile.h"

namespace klv {

// One GET of an HttpClient, from sending it to its handler: the answer's
// head, then its body read chunk by chunk into memory or into a PartFile,
// with a stall timer that any arriving byte resets. Every pending step holds
// the transfer; once its client is gone (abandon) a step only lets go.
class HttpClient::Transfer : public std::enable_shared_from_this<HttpClient::Transfer> {
public:
    Transfer(HttpClient& client, std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
             AnswerHandler onAnswer);
    Transfer(HttpClient& client, std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
             std::filesystem::path destination, DownloadHandler onDone);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sends the request; a non-empty `refusal` fails it instead, from the main loop.
    void start(SoupSession* session, const std::string& refusal);
    // The client is going away: pending steps end without reporting.
    void abandon();

private:
    // Holds the transfer across one asynchronous step.
    std::shared_ptr<Transfer>* hold() { return new std::shared_ptr<Transfer>(shared_from_this()); }

    static void onSent(GObject* session, GAsyncResult* result, gpointer held);
    static void onRead(GObject* stream, GAsyncResult* result, gpointer held);
    static void onRestarted(SoupMessage* message, gpointer self);
    static gboolean onStalled(gpointer self);

    void answered(GInputStream* stream, GError* error);
    void readMore();
    void received(GBytes* chunk, GError* error);
    void stored(int error);
    void bodyEnded();
    void restarted();

    // Starts the stall timer again from now.
    void touch();
    std::string describe(const GError* error) const;
    void fail(std::string why, int writeError = 0);
    void complete(DownloadResult result);

    HttpClient* client;
    const std::string url;
    const std::chrono::milliseconds timeout;
    const std::size_t maxBodyBytes;
    AnswerHandler onAnswer;
    DownloadHandler onDone;
    std::optional<PartFile> file;

    SoupMessage* message = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GInputStream* body = nullptr;
    std::string bodyText;
    std::size_t receivedBytes = 0;
    // The Content-Length of a body that arrives as it was sent.
    std::optional<std::uint64_t> announcedBytes;
    std::optional<long> status;
    bool startedSecure = false;
    int redirects = 0;
    // Why the transfer was cancelled by this side; empty otherwise.
    std::string cancelReason;
    guint stallTimer = 0;
    gint64 deadline = 0;  // monotonic microseconds
    bool finished = false;
};

}  // namespace klv
