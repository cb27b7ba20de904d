#include "common/MainThread.h"

#include <glib.h>

#include <atomic>
#include <exception>
#include <memory>

namespace klv {
namespace {

// A task on its way to the main loop. GLib's own locks order the hand-over,
// but GLib is not built with ThreadSanitizer, which therefore cannot see that
// order; the flag states it in the language's own terms.
struct PostedTask {
    explicit PostedTask(std::function<void()> work) : work(std::move(work)) {
        published.store(true, std::memory_order_release);
    }
    std::function<void()> work;
    std::atomic<bool> published{false};
};

gboolean runTaskOnce(gpointer data) {
    auto* task = static_cast<PostedTask*>(data);
    task->published.load(std::memory_order_acquire);
    // An exception must not unwind through GLib's C frames.
    try {
        task->work();
    } catch (const std::exception& error) {
        g_warning("A main-thread task failed: %s", error.what());
    } catch (...) {
        g_warning("A main-thread task failed");
    }
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) { delete static_cast<PostedTask*>(data); }

void attachToMainContext(GSource* source, std::function<void()> task) {
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTaskOnce, new PostedTask(std::move(task)), destroyTask);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace

void postToMainThread(std::function<void()> task) {
    attachToMainContext(g_idle_source_new(), std::move(task));
}

void postToMainThreadAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    attachToMainContext(g_timeout_source_new(static_cast<guint>(delay.count())), std::move(task));
}

}  // namespace klv
