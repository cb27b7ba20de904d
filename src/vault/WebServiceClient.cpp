#include "vault/WebServiceClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <new>
#include <thread>
#include <unordered_map>

#include "common/MainThread.h"

namespace klv {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// Longest wait of an idle worker; a new request wakes it at once anyway.
constexpr int idlePollMilliseconds = 60'000;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string url;
    std::chrono::milliseconds timeout;
    WebServiceClient::AnswerHandler onAnswer;
    CurlEasy easy;
    std::string body;
    Clock::time_point lastActivity;
};

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->body.append(data, size * count);
    transfer->lastActivity = Clock::now();
    return size * count;
}

size_t receiveHeader(char*, size_t size, size_t count, void* context) {
    static_cast<Transfer*>(context)->lastActivity = Clock::now();
    return size * count;
}

}  // namespace

class WebServiceClient::Worker {
public:
    explicit Worker(const Options& options) : options(options), multi(curl_multi_init()) {
        if (multi == nullptr) throw std::bad_alloc();
        thread = std::thread([this] { run(); });
    }

    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi, easy);
        running.clear();
        curl_multi_cleanup(multi);
    }

    void enqueue(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            waiting.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

private:
    void run() {
        while (true) {
            if (!startWaitingTransfers()) return;
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            collectFinishedTransfers();
            abandonIdleTransfers();
            curl_multi_poll(multi, nullptr, 0, millisecondsUntilNextDeadline(), nullptr);
        }
    }

    // Moves waiting requests into the multi handle while there is room;
    // false once the client is shutting down.
    bool startWaitingTransfers() {
        std::vector<std::unique_ptr<Transfer>> starting;
        {
            std::lock_guard lock(mutex);
            if (stopping) return false;
            while (!waiting.empty() && running.size() + starting.size() < options.maxConcurrentTransfers) {
                starting.push_back(std::move(waiting.front()));
                waiting.pop_front();
            }
        }
        for (auto& transfer : starting) {
            if (!configure(*transfer) || curl_multi_add_handle(multi, transfer->easy.get()) != CURLM_OK) {
                finish(std::move(transfer), std::nullopt);
                continue;
            }
            CURL* easy = transfer->easy.get();
            running.emplace(easy, std::move(transfer));
        }
        return true;
    }

    bool configure(Transfer& transfer) {
        transfer.easy.reset(curl_easy_init());
        CURL* easy = transfer.easy.get();
        if (easy == nullptr) return false;
        const bool secure = transfer.url.rfind("https:", 0) == 0 || transfer.url.rfind("HTTPS:", 0) == 0;
        bool ok = curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str()) == CURLE_OK;
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        // A redirect never takes an HTTPS request to plain HTTP.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        if (!options.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
        // libcurl keeps no response cache, so every answer comes from the service.
        transfer.lastActivity = Clock::now();
        return ok;
    }

    void collectFinishedTransfers() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto found = running.find(message->easy_handle);
            if (found == running.end()) continue;
            const CURLcode result = message->data.result;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            running.erase(found);
            curl_multi_remove_handle(multi, transfer->easy.get());
            long status = 0;
            curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
            std::optional<std::string> body;
            if (result == CURLE_OK && status == 200) body = std::move(transfer->body);
            finish(std::move(transfer), std::move(body));
        }
    }

    void abandonIdleTransfers() {
        const Clock::time_point now = Clock::now();
        for (auto entry = running.begin(); entry != running.end();) {
            if (now - entry->second->lastActivity < entry->second->timeout) {
                ++entry;
                continue;
            }
            std::unique_ptr<Transfer> transfer = std::move(entry->second);
            entry = running.erase(entry);
            curl_multi_remove_handle(multi, transfer->easy.get());
            finish(std::move(transfer), std::nullopt);
        }
    }

    // How long the worker may wait before an idle deadline passes; libcurl
    // shortens the wait further for its own timers.
    int millisecondsUntilNextDeadline() const {
        if (running.empty()) return idlePollMilliseconds;
        const Clock::time_point now = Clock::now();
        Clock::duration shortest = std::chrono::milliseconds(idlePollMilliseconds);
        for (const auto& [easy, transfer] : running) {
            shortest = std::min(shortest, transfer->lastActivity + transfer->timeout - now);
        }
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(shortest).count();
        return static_cast<int>(std::max<std::int64_t>(milliseconds, 0));
    }

    void finish(std::unique_ptr<Transfer> transfer, std::optional<std::string> body) {
        std::function<void()> mainThreadWork = transfer->onAnswer(std::move(body));
        transfer.reset();
        if (!mainThreadWork) return;
        // The work may touch the client's owner: once the client is gone it is dropped.
        postToMainThread([alive = std::weak_ptr<const bool>(alive), work = std::move(mainThreadWork)] {
            if (alive.lock()) work();
        });
    }

    const Options& options;
    const std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    CURLM* const multi;
    std::thread thread;

    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> waiting;  // guarded by mutex
    bool stopping = false;                          // guarded by mutex

    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;  // worker thread only
};

WebServiceClient::WebServiceClient(Options options) : options(std::move(options)) {}

WebServiceClient::~WebServiceClient() = default;

void WebServiceClient::get(std::string url, std::chrono::milliseconds timeout, AnswerHandler onAnswer) {
    auto transfer = std::make_unique<Transfer>();
    transfer->url = std::move(url);
    transfer->timeout = timeout;
    transfer->onAnswer = std::move(onAnswer);
    std::lock_guard lock(workerMutex);
    if (!worker) {
        initialiseCurlOnce();
        worker = std::make_unique<Worker>(options);
    }
    worker->enqueue(std::move(transfer));
}

}  // namespace klv
