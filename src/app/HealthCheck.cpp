/*
 * Performs one blocking libcurl GET per call on its own detached thread and hands the outcome to
 * the caller's completion there. Calls share nothing but the one-time global setup, so a
 * completion that touches main-thread state has to post itself over.
 */
#include "app/HealthCheck.h"

#include <curl/curl.h>

#include <mutex>
#include <thread>

namespace klv {
namespace {

// libcurl may call this several times per answer; a return value other than the chunk's size would
// abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

}  // namespace

void fetchOnBackgroundThread(const std::string& url,
                             std::function<void(std::optional<std::string> body, std::string error)> completion) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::thread([url, completion = std::move(completion)] {
        CURL* request = curl_easy_init();
        std::string body;
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(request, CURLOPT_URL, url.c_str());
        // Keeps libcurl's timeout handling from using signals, which act on the whole process
        // rather than this thread.
        curl_easy_setopt(request, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(request, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(request, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(request, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(request, CURLOPT_TIMEOUT, 60L);
        CURLcode result = curl_easy_perform(request);
        curl_easy_cleanup(request);
        if (result != CURLE_OK) {
            // The buffer starts zeroed and can stay empty on failure, so the generic text for the
            // code fills in.
            completion(std::nullopt, errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
            return;
        }
        completion(std::move(body), "");
    }).detach();
}

}  // namespace klv
