/*
 * Queues GET requests and downloads and runs a bounded number of them on one shared libsoup
 * session. Both kinds become a Transfer that passes through the waiting line into the running
 * list, where it stays until it reports back through finished, which frees its place for the next.
 * A certificate file that cannot be read does not stop construction: the reason is kept and handed
 * to each transfer as it starts, which then fails with it.
 */
#include "common/HttpClient.h"

#include <algorithm>

#include "common/HttpTransfer.h"

namespace klv {

HttpClient::HttpClient(Options options)
    : options(std::move(options)),
      // Each transfer times its own stalls to the millisecond; libsoup's own
      // time-outs (a minute) only back them up. The session's proxy resolver
      // is GIO's default: the desktop's proxy settings, else the environment's.
      session(soup_session_new_with_options(
          "user-agent", this->options.userAgent.c_str(), "max-conns",
          static_cast<int>(std::max<std::size_t>(this->options.maxConcurrentTransfers, 10)), "max-conns-per-host",
          static_cast<int>(this->options.maxConcurrentTransfers), nullptr)) {
    if (this->options.caFile.empty()) return;
    GError* error = nullptr;
    GTlsDatabase* authorities = g_tls_file_database_new(this->options.caFile.c_str(), &error);
    if (authorities == nullptr) {
        setupFailure = "the certificate authorities in " + this->options.caFile.string() +
                       " could not be read: " + error->message;
        g_error_free(error);
        return;
    }
    soup_session_set_tls_database(session, authorities);
    g_object_unref(authorities);
}

HttpClient::~HttpClient() {
    waiting.clear();
    // Pending steps hold references of their own, so a running transfer can outlive the client;
    // abandon clears its pointer back before that pointer dangles.
    for (const std::shared_ptr<Transfer>& transfer : running) transfer->abandon();
    running.clear();
    g_object_unref(session);
}

void HttpClient::get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                     AnswerHandler onAnswer) {
    enqueue(std::make_shared<Transfer>(*this, std::move(url), timeout, maxBodyBytes, std::move(onAnswer)));
}

void HttpClient::download(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                          std::filesystem::path destination, DownloadHandler onDone) {
    enqueue(std::make_shared<Transfer>(*this, std::move(url), timeout, maxBodyBytes, std::move(destination),
                                       std::move(onDone)));
}

void HttpClient::enqueue(std::shared_ptr<Transfer> transfer) {
    waiting.push_back(std::move(transfer));
    startWaiting();
}

void HttpClient::startWaiting() {
    while (!waiting.empty() && running.size() < options.maxConcurrentTransfers) {
        running.push_back(std::move(waiting.front()));
        waiting.pop_front();
        // Even a refusal is reported later from the main loop, so start never calls back into
        // finished while this loop is changing the lists.
        running.back()->start(session, setupFailure);
    }
}

void HttpClient::finished(const Transfer& transfer) {
    // This may drop the last reference but the caller's own; complete holds one for that reason.
    std::erase_if(running, [&](const std::shared_ptr<Transfer>& entry) { return entry.get() == &transfer; });
    startWaiting();
}

}  // namespace klv
