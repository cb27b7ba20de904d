#include "common/MainThread.h"

#include <glib.h>

#include <exception>
#include <memory>

namespace klv {
namespace {

gboolean runTaskOnce(gpointer data) {
    // An exception must not unwind through GLib's C frames.
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (const std::exception& error) {
        g_warning("A main-thread task failed: %s", error.what());
    } catch (...) {
        g_warning("A main-thread task failed");
    }
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void attachToMainContext(GSource* source, std::function<void()> task) {
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTaskOnce, new std::function<void()>(std::move(task)), destroyTask);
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
