/*
 * Forwards a GET to the HTTP client and wraps the handler, so that it receives the body of an ok
 * result and otherwise none.
 */
#include "vault/WebServiceClient.h"

namespace klv {

void WebServiceClient::get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                           AnswerHandler onAnswer) {
    http.get(std::move(url), timeout, maxBodyBytes, [onAnswer = std::move(onAnswer)](HttpResult result) {
        std::optional<std::string> body;
        if (result.isOk()) body = std::move(result.body);
        return onAnswer(std::move(body));
    });
}

}  // namespace klv
