#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace klv {

// One web view's page as the host reaches it: statements are evaluated in
// that view, and each request's answer goes back to the page load that sent
// it. The view's owner counts the loads as they commit; an answer for a load
// that has since gone is dropped, so it cannot settle a call of the next page
// that happens to carry the same number. Lives on the main thread; answers in
// flight hold it weakly.
class PageChannel {
public:
    using Evaluate = std::function<void(const std::string& script)>;

    // No evaluate: statements are dropped (no view yet, or a test's page).
    explicit PageChannel(Evaluate evaluate = {});
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    // A new document replaced the view's page.
    void loadCommitted() { ++load_; }
    // The view is gone: nothing more is evaluated.
    void close() { evaluate_ = {}; }

    std::uint64_t load() const { return load_; }
    // Fire-and-forget, in whatever page the view shows now.
    void evaluate(const std::string& script) const;
    // Only while the view still shows page load `load`.
    void evaluateInLoad(std::uint64_t load, const std::string& script) const;
    bool isOwnerThread() const { return std::this_thread::get_id() == ownerThread; }

private:
    Evaluate evaluate_;
    std::uint64_t load_ = 0;
    const std::thread::id ownerThread;
};

}  // namespace klv
