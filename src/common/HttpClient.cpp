#include "common/HttpClient.h"

// Only the types and constants of libcurl are used here; its functions are
// looked up at run time.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <glib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/MainThread.h"
#include "common/SharedLibrary.h"

namespace klv {
namespace {

using Clock = std::chrono::steady_clock;

// Longest wait of an idle worker; a new request wakes it at once anyway.
constexpr int idlePollMilliseconds = 60'000;

// The libcurl functions this client calls, from the library loaded on first
// use. Loading it lazily keeps it and its TLS stack out of the start-up path.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
};

// The library, initialised once for the whole process; null when it cannot
// be loaded. It stays loaded until the process ends.
const CurlLibrary* curlLibrary() {
    static const CurlLibrary* const library = []() -> const CurlLibrary* {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static CurlLibrary functions;
        const bool complete =
            lookUpSymbol(handle, "curl_global_init", functions.globalInit) &&
            lookUpSymbol(handle, "curl_easy_init", functions.easyInit) &&
            lookUpSymbol(handle, "curl_easy_setopt", functions.easySetopt) &&
            lookUpSymbol(handle, "curl_easy_getinfo", functions.easyGetinfo) &&
            lookUpSymbol(handle, "curl_easy_cleanup", functions.easyCleanup) &&
            lookUpSymbol(handle, "curl_easy_strerror", functions.easyStrerror) &&
            lookUpSymbol(handle, "curl_multi_init", functions.multiInit) &&
            lookUpSymbol(handle, "curl_multi_add_handle", functions.multiAddHandle) &&
            lookUpSymbol(handle, "curl_multi_remove_handle", functions.multiRemoveHandle) &&
            lookUpSymbol(handle, "curl_multi_perform", functions.multiPerform) &&
            lookUpSymbol(handle, "curl_multi_info_read", functions.multiInfoRead) &&
            lookUpSymbol(handle, "curl_multi_poll", functions.multiPoll) &&
            lookUpSymbol(handle, "curl_multi_cleanup", functions.multiCleanup);
        if (!complete || functions.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &functions;
    }();
    return library;
}

// Descriptors of the process that are open now.
std::set<int> openDescriptors() {
    std::set<int> descriptors;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        descriptors.insert(std::atoi(entry->path().filename().c_str()));
    }
    return descriptors;
}

// Whether a descriptor is a socket, read from its /proc link: other threads
// may be opening that very descriptor now, and the link is read without
// touching the descriptor itself.
bool isSocket(int fd) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return !error && target.native().starts_with("socket:");
}

// libcurl opens the socket pair of a multi handle without close-on-exec; the
// sockets that appeared while it was created get the flag afterwards.
void markNewSocketsCloseOnExec(const std::set<int>& before) {
    for (int fd : openDescriptors()) {
        if (before.contains(fd) || !isSocket(fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

curl_socket_t openCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct Transfer {
    std::string url;
    std::chrono::milliseconds timeout;
    std::size_t maxBodyBytes = 0;
    bool bodyTooLarge = false;
    HttpClient::AnswerHandler onAnswer;
    CURL* easy = nullptr;
    std::string body;
    Clock::time_point lastActivity;
};

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    if (size * count > transfer->maxBodyBytes - transfer->body.size()) {
        transfer->bodyTooLarge = true;
        transfer->body.clear();
        return 0;  // fails the transfer
    }
    try {
        transfer->body.append(data, size * count);
    } catch (const std::bad_alloc&) {
        return 0;  // fails the transfer
    }
    transfer->lastActivity = Clock::now();
    return size * count;
}

size_t receiveHeader(char*, size_t size, size_t count, void* context) {
    static_cast<Transfer*>(context)->lastActivity = Clock::now();
    return size * count;
}

HttpResult failure(std::string error) { return HttpResult{.status = std::nullopt, .body = {}, .error = std::move(error)}; }

// Runs on the main thread unless the client is gone by then.
void postWork(const std::weak_ptr<const bool>& alive, std::function<void()> work) {
    if (!work) return;
    postToMainThread([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// The handler's main-thread work; an exception counts as no work.
std::function<void()> handle(Transfer& transfer, HttpResult result) {
    try {
        return transfer.onAnswer(std::move(result));
    } catch (const std::exception& error) {
        g_warning("An HTTP answer handler failed: %s", error.what());
    } catch (...) {
        g_warning("An HTTP answer handler failed");
    }
    return {};
}

}  // namespace

class HttpClient::Worker {
public:
    Worker(const Options& options, const CurlLibrary& curl, std::weak_ptr<const bool> alive)
        : options(options), curl(curl), alive(std::move(alive)) {
        const std::set<int> before = openDescriptors();
        multi = curl.multiInit();
        markNewSocketsCloseOnExec(before);
        wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (multi == nullptr || wakeup < 0) {
            if (multi != nullptr) curl.multiCleanup(multi);
            if (wakeup >= 0) ::close(wakeup);
            throw std::system_error(errno, std::generic_category(), "HTTP worker");
        }
        thread = std::thread([this] { run(); });
    }

    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake();
        thread.join();
        for (auto& [easy, transfer] : running) release(*transfer);
        running.clear();
        curl.multiCleanup(multi);
        ::close(wakeup);
    }

    void enqueue(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            waiting.push_back(std::move(transfer));
        }
        wake();
    }

private:
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeup, &one, sizeof one);
    }

    void drainWakeups() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeup, &count, sizeof count);
    }

    void run() {
        while (true) {
            if (!startWaitingTransfers()) return;
            int stillRunning = 0;
            curl.multiPerform(multi, &stillRunning);
            collectFinishedTransfers();
            abandonIdleTransfers();
            curl_waitfd extra{.fd = wakeup, .events = CURL_WAIT_POLLIN, .revents = 0};
            // A finished transfer may have made room for one waiting in line.
            const int wait = canStartMore() ? 0 : millisecondsUntilNextDeadline();
            curl.multiPoll(multi, &extra, 1, wait, nullptr);
            if (extra.revents != 0) drainWakeups();
        }
    }

    bool canStartMore() {
        std::lock_guard lock(mutex);
        return !waiting.empty() && running.size() < options.maxConcurrentTransfers;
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
            if (!configure(*transfer) || curl.multiAddHandle(multi, transfer->easy) != CURLM_OK) {
                finish(std::move(transfer), failure("the request could not be started"));
                continue;
            }
            CURL* easy = transfer->easy;
            running.emplace(easy, std::move(transfer));
        }
        return true;
    }

    bool configure(Transfer& transfer) {
        transfer.easy = curl.easyInit();
        CURL* easy = transfer.easy;
        if (easy == nullptr) return false;
        const bool secure = transfer.url.rfind("https:", 0) == 0 || transfer.url.rfind("HTTPS:", 0) == 0;
        bool ok = curl.easySetopt(easy, CURLOPT_URL, transfer.url.c_str()) == CURLE_OK;
        curl.easySetopt(easy, CURLOPT_HTTPGET, 1L);
        curl.easySetopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
        curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl.easySetopt(easy, CURLOPT_MAXREDIRS, 5L);
        // A redirect never takes an HTTPS request to plain HTTP.
        curl.easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl.easySetopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl.easySetopt(easy, CURLOPT_OPENSOCKETFUNCTION, openCloseOnExecSocket);
        curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
        curl.easySetopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl.easySetopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
        curl.easySetopt(easy, CURLOPT_HEADERDATA, &transfer);
        if (!options.caFile.empty()) curl.easySetopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
        // Refuses an announced length past the cap before any of the body comes.
        const auto largest = static_cast<curl_off_t>(
            std::min<std::size_t>(transfer.maxBodyBytes, std::numeric_limits<curl_off_t>::max()));
        curl.easySetopt(easy, CURLOPT_MAXFILESIZE_LARGE, largest);
        // libcurl keeps no response cache, so every answer comes from the server.
        transfer.lastActivity = Clock::now();
        return ok;
    }

    void collectFinishedTransfers() {
        int queued = 0;
        while (CURLMsg* message = curl.multiInfoRead(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto found = running.find(message->easy_handle);
            if (found == running.end()) continue;
            const CURLcode code = message->data.result;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            running.erase(found);
            HttpResult result;
            if (code == CURLE_OK) {
                long status = 0;
                curl.easyGetinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
                result.status = status;
                result.body = std::move(transfer->body);
            } else if (transfer->bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
                result.error = "the answer is larger than " + std::to_string(transfer->maxBodyBytes) + " bytes";
            } else {
                result.error = curl.easyStrerror(code);
            }
            release(*transfer);
            finish(std::move(transfer), std::move(result));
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
            release(*transfer);
            finish(std::move(transfer), failure("the server did not answer in time"));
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

    void release(Transfer& transfer) {
        if (transfer.easy == nullptr) return;
        curl.multiRemoveHandle(multi, transfer.easy);
        curl.easyCleanup(transfer.easy);
        transfer.easy = nullptr;
    }

    void finish(std::unique_ptr<Transfer> transfer, HttpResult result) {
        release(*transfer);
        std::function<void()> work = handle(*transfer, std::move(result));
        transfer.reset();
        // The work may touch the client's owner: once the client is gone it is dropped.
        postWork(alive, std::move(work));
    }

    const Options& options;
    const CurlLibrary& curl;
    const std::weak_ptr<const bool> alive;
    CURLM* multi = nullptr;
    int wakeup = -1;
    std::thread thread;

    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> waiting;  // guarded by mutex
    bool stopping = false;                          // guarded by mutex

    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;  // worker thread only
};

HttpClient::HttpClient(Options options) : options(std::move(options)) {}

HttpClient::~HttpClient() {
    // Pending work posted by the worker is dropped from here on.
    alive.reset();
    worker.reset();
}

void HttpClient::get(std::string url, std::chrono::milliseconds timeout, AnswerHandler onAnswer) {
    get(std::move(url), timeout, defaultMaxBodyBytes, std::move(onAnswer));
}

void HttpClient::get(std::string url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
                     AnswerHandler onAnswer) {
    auto transfer = std::make_unique<Transfer>();
    transfer->url = std::move(url);
    transfer->timeout = timeout;
    transfer->maxBodyBytes = maxBodyBytes;
    transfer->onAnswer = std::move(onAnswer);
    std::lock_guard lock(workerMutex);
    if (!worker) {
        const CurlLibrary* curl = curlLibrary();
        if (curl == nullptr) {
            postWork(alive, handle(*transfer, failure("libcurl could not be loaded")));
            return;
        }
        try {
            worker = std::make_unique<Worker>(options, *curl, alive);
        } catch (const std::exception& error) {
            postWork(alive, handle(*transfer, failure(error.what())));
            return;
        }
    }
    worker->enqueue(std::move(transfer));
}

}  // namespace klv
