/*
 * Narrows the HTTP client's results to what callers act on: a body or none for a request, a
 * storage error or none for a download.
 */
#include "vault/WebServiceClient.h"

namespace klv {

void WebServiceClient::get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                           AnswerHandler onAnswer) {
    http.get(std::move(url), timeout, maxBodyBytes, [onAnswer = std::move(onAnswer)](HttpResult result) {
        std::optional<std::string> body;
        // An empty body with status 200 still yields a value, so callers can tell it from a
        // failure.
        if (result.isOk()) body = std::move(result.body);
        onAnswer(std::move(body));
    });
}

void WebServiceClient::download(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                                std::filesystem::path destination, DownloadHandler onDone) {
    http.download(std::move(url), timeout, maxBodyBytes, std::move(destination),
                  [onDone = std::move(onDone)](DownloadResult result) {
                      // writeError is an errno value; 0 becomes an error_code that tests false.
                      onDone(std::error_code(result.writeError, std::generic_category()));
                  });
}

}  // namespace klv
