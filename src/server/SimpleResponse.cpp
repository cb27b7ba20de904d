/*
 * Builds a whole HTTP/1.1 response as one string, ready to be sent over a connection that closes
 * afterwards.
 */
#include "server/SimpleResponse.h"

namespace klv {

std::string buildSimpleResponse(std::string_view status, std::string_view body, std::string_view mime,
                                std::optional<std::int64_t> contentLengthOverride, bool cors) {
    std::string response;
    response.reserve(256 + body.size());
    response.append("HTTP/1.1 ").append(status).append("\r\n");
    response.append("Content-Type: ").append(mime).append("\r\n");
    // The override changes only the announced length: with an empty body and an override of 500,
    // the header says 500 and no body bytes follow, as HEAD requires.
    response.append("Content-Length: ")
        .append(std::to_string(contentLengthOverride.value_or(static_cast<std::int64_t>(body.size()))))
        .append("\r\n");
    response.append("Cache-Control: no-store\r\n");
    if (cors) {
        response.append("Access-Control-Allow-Origin: *\r\n");
        response.append("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n");
        response.append("Access-Control-Allow-Headers: Content-Type, X-KLV-Remote-Key\r\n");
    }
    response.append("Connection: close\r\n\r\n");
    response.append(body);
    return response;
}

}  // namespace klv
