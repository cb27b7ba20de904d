/*
 * Writes a file piece by piece in GIO's thread pool and puts it in place with a rename. Each
 * append or commit becomes a Step carried by a GTask: the pool thread works on the shared State,
 * then the callback passes the errno value to the caller's done. The Step shares ownership of the
 * State, so the PartFile may go away during a step; whichever owner is last closes the descriptor
 * and removes an uncommitted temporary.
 */
#include "common/PartFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "common/Files.h"

namespace klv {

// Touched by one step at a time, in a pool thread; GTask orders the steps
// with the main loop.
struct PartFile::State {
    explicit State(std::filesystem::path target) : target(std::move(target)) {}
    ~State() {
        if (fd >= 0) ::close(fd);
        if (!temporary.empty() && !committed) ::unlink(temporary.c_str());
    }

    int append(GBytes* bytes) {
        if (fd < 0) {
            fd = createTemporaryBeside(target, temporary);
            if (fd < 0) return errno;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        return writeAll(fd, std::string_view(data, size)) ? 0 : errno;
    }

    // Gives ENOENT when no chunk has created the temporary. The flush comes before the rename, so
    // that the target's name does not come to stand for data not yet on disk. The first error is
    // kept, and the descriptor is closed either way; after a failure committed stays false and the
    // destructor removes the temporary.
    int commit() {
        if (fd < 0) return ENOENT;
        int error = ::fsync(fd) == 0 ? 0 : errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        fd = -1;
        if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
        committed = error == 0;
        return error;
    }

    const std::filesystem::path target;
    std::filesystem::path temporary;
    int fd = -1;
    bool committed = false;
};

struct PartFile::Step {
    std::shared_ptr<State> state;
    GBytes* bytes;  // none: the commit
    Done done;
    // GTask's locks order the step's hand-over to the pool thread and back,
    // but GLib is not built with ThreadSanitizer, which cannot see that
    // order; the stage states it in the language's own terms.
    std::atomic<int> stage{0};

    ~Step() {
        if (bytes != nullptr) g_bytes_unref(bytes);
    }
};

PartFile::PartFile(std::filesystem::path target) : state(std::make_shared<State>(std::move(target))) {}

PartFile::~PartFile() = default;

// The step takes its own reference, which ~Step drops, so the caller may release its bytes at
// once.
void PartFile::append(GBytes* bytes, Done done) { run(g_bytes_ref(bytes), std::move(done)); }

void PartFile::commit(Done done) { run(nullptr, std::move(done)); }

void PartFile::run(GBytes* bytes, Done done) {
    GTask* task = g_task_new(nullptr, nullptr,
                             [](GObject*, GAsyncResult* result, gpointer) {
                                 auto* step = static_cast<Step*>(g_task_get_task_data(G_TASK(result)));
                                 step->stage.load(std::memory_order_acquire);
                                 const int error = static_cast<int>(g_task_propagate_int(G_TASK(result), nullptr));
                                 step->done(error);
                             },
                             nullptr);
    auto* step = new Step{state, bytes, std::move(done)};
    step->stage.store(1, std::memory_order_release);
    g_task_set_task_data(task, step, [](gpointer step) { delete static_cast<Step*>(step); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* step = static_cast<Step*>(data);
        step->stage.load(std::memory_order_acquire);
        const int error = step->bytes != nullptr ? step->state->append(step->bytes) : step->state->commit();
        step->stage.store(2, std::memory_order_release);
        g_task_return_int(task, error);
    });
    // The running task holds a reference of its own; when the last one goes, the Step is deleted
    // with it.
    g_object_unref(task);
}

}  // namespace klv
